/* Helpers with which the procedure builds a table of its own from values in memory,
   and the printing of a result table the engine built in its table store. */
#ifndef VEK_OUTPUT_OUTPUT_TABLES_H
#define VEK_OUTPUT_OUTPUT_TABLES_H

#include "platform/host_kernel.h"
#include "platform/host_objects.h"
#include "platform/mod_gridstore.h"

/* Property identifiers of tables and columns. */
enum {
  PROP_COLUMN_TYPE = 103,
  PROP_VALUE_ADDRESS = 285,
  PROP_TEXT_LENGTH = 289,
  PROP_WIDTH = 272,
  PROP_DECIMALS = 270,
  PROP_FORMAT = 340,
  PROP_TEMPLATE = 339,
  PROP_DYNAMIC_NAME = 311,
  PROP_DYNAMIC_VALUE = 287,
  PROP_INSTANCE = 0,
  PROP_GRAPH_DATA_SLOT = 784,
  PROP_BIND_FLAG = 2640
};

/* Column types of OBJ_ADD_COLUMN. */
enum { OBJECT_COLUMN_INTEGER = 3, OBJECT_COLUMN_DOUBLE = 5, OBJECT_COLUMN_TEXT = 6 };

void begin_output_table(HostObject **manager, HostObject **data_object, int catalogue, int message_number,
                        const char *header, int header_length, const char *table_name);
void add_double_column(HostObject **data_object, int catalogue, int message_number, void *value,
                       const char *header, int header_length, const char *column_name);
void add_integer_column(HostObject **data_object, int catalogue, int message_number, void *value,
                        const char *header, int header_length, const char *column_name);
void add_table_column(HostObject **data_object, int catalogue, int message_number, int text_width, void *value,
                      const char *header, int header_length, const char *column_name, int group_flag);
void instantiate_output_table(HostObject **manager, HostObject **data_object, HostObject **table_instance,
                              const char *template_path);
void finish_output_table(HostObject **manager, HostObject **data_object, HostObject **table_instance);
/* Appends one row read from the columns' bound addresses. */
void append_output_row(HostObject *data_object);

/* 0 printed (or nothing to bind), 1 no memory for the row buffer, 2 bad arguments
   or an empty table. */
enum { kNoRowBuffer = 1 };
int output_result_table(OutputTable *table, HostObject *manager, HostPool *pool, HostString template_path,
                        HostObject **data_object, HostObject **table_instance, HostString label,
                        HostString contents_label, HostString title);

#endif
