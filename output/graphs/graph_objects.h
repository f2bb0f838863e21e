/* The output-object calls every graph shares: a graph data object made inside the
   naming context "DS", bound to its data template with a slot for the graph-data
   handle, closed and rendered; and the graph itself, issued over that handle with
   its dynamic variables. Method statuses are not examined: a graph that cannot be
   made leaves the rest of the report as it is. */
#ifndef VEK_OUTPUT_GRAPH_OBJECTS_H
#define VEK_OUTPUT_GRAPH_OBJECTS_H

#include "platform/host_objects.h"

enum {
  PROP_BOUND_DATA = 504,  /* the data object of a binding, in place of the second property 0 */
  PROP_NAME_CONTEXT = 451,
  PROP_GRAPH_DATA = 2829
};

struct GraphData {
  HostObject *manager;
  HostObject *data_object;
  HostObject *table_instance;
  HostObject *graph_data; /* filled by the binding */
};

/* Opens the naming context and creates the data object, labelled with its name. */
void begin_graph_data(HostObject *manager, HostString name, GraphData *out);
/* A column bound to address; type OBJECT_COLUMN_*; text_width for text columns;
   column_template may be null. */
void add_graph_column(GraphData *data, int type, void *address, HostString name, const char *column_template,
                      int text_width);
/* Ends the columns and binds to the data template; bind_flag adds 2640 = 1, and
   data_under_504 passes the data object under property 504. */
void bind_graph_data(GraphData *data, HostString template_path, bool bind_flag, bool data_under_504);
void append_graph_row(GraphData *data);
/* Closes and renders the data object and ends the naming context. */
void end_graph_data(GraphData *data);

/* A panel of item curves: its own arguments, 32 variables and a legend entry for
   each of up to 11 categories. */
enum { GRAPH_CALL_MAX_ARGS = 96 };

/* The arguments of one OBJ_RENDER_GRAPH call, filled in order. */
struct GraphCall {
  ObjectArg args[GRAPH_CALL_MAX_ARGS];
  int count;
  HostObject *handles[1];
};

/* name 138, label 296, the second label 310 when given, the template 339 and the
   handle list 2829 of one graph-data handle. */
void begin_graph_call(GraphCall *call, HostString name, HostString label, HostString second_label,
                      HostString template_path, HostObject *graph_data);
void graph_variable_string(GraphCall *call, const char *name, HostString value);
void graph_variable_int(GraphCall *call, const char *name, int value);
void graph_variable_double(GraphCall *call, const char *name, double value);
/* "name" followed by the digit index, e.g. "_level3". */
void graph_indexed_name(char *buffer, int capacity, const char *name, int index);
void issue_graph(HostObject *manager, GraphCall *call);

/* A host string of a NUL-terminated text, and of a format with one %d. */
HostString graph_text(const char *text);
HostString graph_numbered_text(const char *format, int value);

#endif
