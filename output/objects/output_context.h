/* The run's output context: the host's output root, the output manager (parent of
   every folder and table) and the handles of the table being built. */
#ifndef VEK_OUTPUT_OUTPUT_CONTEXT_H
#define VEK_OUTPUT_OUTPUT_CONTEXT_H

#include "platform/host_objects.h"

struct ProcState;

struct OutputContext {
  HostObject *root;
  HostObject *manager;
  HostObject *data_object;
  HostObject *table_instance;
  HostObject *eigen_data_object;
  HostObject *eigen_graph_data;
  ProcState *state;
};

/* Property identifiers used on the manager. */
enum {
  PROP_CLASS_FAMILY = 143,   /* "zdx" */
  PROP_OBJECT_KIND = 146,    /* "manager", "data", "matrix" */
  PROP_RECEIVES = 144,
  PROP_NAME = 138,
  PROP_LABEL = 296,
  PROP_SECOND_LABEL = 310,
  PROP_CATALOGUE = 383,
  PROP_GRAPHICS_AVAILABLE = 1334,
  PROP_FOLDER_FLAG = 435,
  PROP_DATA_ROLE = 148
};

int create_output_context(ProcState *state);
void check_method_status(int32_t status);

/* Opens a folder under the manager; null when it could not be made. */
HostObject *open_output_folder(OutputContext *context, const char *name, int label_message);
void close_output_folder(HostObject *folder);

#endif
