/* The host's numbered services: for each, its table T, routine N and the exact type
   of the routine in HostVector.service_tables[T][N]. Services that take any number
   of substitution arguments receive them as a va_list, in the order pushed. */
#ifndef VEK_HOST_SERVICES_H
#define VEK_HOST_SERVICES_H

#include <stdarg.h>
#include "platform/host_data.h"
#include "platform/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One list macro holds a row per host service, and expanding it turns each row into a function
   pointer type and two index constants. A caller uses the constants to pick an untyped HostRoutine
   from HostVector.service_tables, casts it to the generated type and calls it. That cast is
   unchecked, so a wrong parameter or result in a row still compiles and makes the call undefined.
   Handles link the services: host_create_reader hands out a HostReader through its last parameter,
   which the binding, setup, fetch and release services then take, and host_create_writer does the
   same with a HostWriter. */
typedef struct HostParseList HostParseList;

/* X(name, T, N, result, (parameters)) */
#define VEK_HOST_SERVICES(X)                                                                          \
  /* table 30: messages, step control, text and session services */                                  \
  X(host_message, 30, 70, void, (int catalogue, int number, va_list args))                             \
  X(host_set_rc, 30, 4, void, (int return_code, int zero))                                             \
  X(host_set_cleanup_handler, 30, 120, void, (void (*routine)(void)))                                  \
  X(host_message_text, 30, 74, int, (char *buffer, int capacity, int catalogue, int number, va_list args)) \
  X(host_numbered_name, 30, 191, int, (int mode, const char *prefix, int prefix_length, int number, int zero, char *field, int capacity)) \
  X(host_format_text, 30, 79, int, (char *buffer, int capacity, const char *format, va_list args))     \
  X(host_int_to_text, 30, 67, int, (int value, int width, char *buffer))                              \
  X(host_put_line, 30, 92, void, (int file, const char *format, va_list args))                         \
  X(host_page_break, 30, 105, void, (int file))                                                       \
  X(host_report_status, 30, 130, void, (int zero, int status))                                        \
  X(host_get_option_text, 30, 41, const char *, (const char *name, int *length))                     \
  X(host_get_format_handle, 30, 347, int, (void *task_handle, void *locale, HostDataSet *data_set, int kind, int *variable_number, int one, int zero, ExtModule *format_module)) \
  X(host_release_format_handle, 30, 25, void, (void *task_handle, void *release_handle))             \
  X(host_variable_list_op, 30, 3, void, (HostDataSet *data_set, int op, int *numbers, int count))    \
  X(host_env_begin, 30, 132, intptr_t, (void *task_handle))                                           \
  X(host_env_fill, 30, 118, void, (void *task_handle, void *session_block))                          \
  X(host_env_query_a, 30, 119, intptr_t, (int zero))                                                  \
  X(host_env_query_b, 30, 116, intptr_t, (int zero))                                                  \
  X(host_env_query_c, 30, 117, intptr_t, (int zero))                                                  \
  X(host_env_set, 30, 108, intptr_t, (int zero, int minus_two))                                       \
  /* table 31: statement parser */                                                                    \
  X(host_parse_statements, 31, 249, int, (void *grammar, void *context, int debug_flags, void *argument, int zero1, int zero2)) \
  X(host_parser_context, 31, 137, void *, (void))                                                     \
  X(host_parser_routine_a, 31, 236, intptr_t, (void *a, void *b, void *c, void *d))                  \
  X(host_parser_routine_b, 31, 121, intptr_t, (void *a, void *b, void *c, void *d))                  \
  X(host_name_list_item, 31, 243, const char *, (const HostParseList *list, int index, int *length)) \
  X(host_fit_decimals, 31, 299, int, (double value, int width))                                       \
  /* table 39: variable descriptions and input/output status */                                      \
  X(host_describe_variable, 39, 42, int, (HostDataSet *data_set, int variable_number, HostVarInfo **info)) \
  X(host_io_status, 39, 39, int, (void *frame, int status, int direction))                           \
  /* table 203: data sets */                                                                          \
  X(host_find_variable, 203, 60, int, (HostDataSet *data_set, const char *name, int name_length, int *variable_number, int zero)) \
  X(host_reposition, 203, 5, int, (HostDataSet *data_set, int mode))                                 \
  X(host_next_by_group, 203, 4, int, (HostDataSet *data_set))                                        \
  X(xbysync, 203, 6, int, (HostDataSet *first, HostDataSet *second))                                 \
  X(host_dataset_pair_query, 203, 47, int, (HostDataSet *data, HostDataSet *model))                  \
  X(host_create_reader, 203, 63, int, (HostDataSet *data_set, int variable_count, HostReader **reader)) \
  X(host_bind_variable, 203, 61, int, (HostReader *reader, int variable_number, int zero, void *value, int length, int width, int zero1, int zero2)) \
  X(host_ds_end_setup, 203, 72, int, (HostDataSet *data_set))                                        \
  X(host_ds_info, 203, 59, int, (HostDataSet *data_set, HostDataSetInfo *info))                      \
  X(host_reader_end_setup, 203, 62, int, (HostReader *reader))                                       \
  X(host_read_next, 203, 26, int, (HostReadFrame *frame))                                            \
  X(host_fetch_observation, 203, 27, int, (HostReader *reader, void *destination))                   \
  /* up to `wanted` observations of the current group, as host_read_next and a fetch into            \
     destination + k * stride each; *count of them; HOST_READ_OBSERVATION when all came */          \
  X(host_read_observations, 203, 29, int, (HostReadFrame *frame, void *destination, int stride, int wanted, int *count)) \
  /* up to `wanted` observations of the current group as codes, into column_count HostCodedColumns \
     that name bindings: HOST_READ_OBSERVATION with *count of them, or HOST_READ_NOT_CODED when     \
     they must be read by host_read_observations */                                                 \
  X(host_read_coded, 203, 30, int, (HostReadFrame *frame, HostCodedColumn *columns, int column_count, int wanted, int *count)) \
  X(host_release_reader, 203, 23, void, (HostReader *reader))                                        \
  X(host_ds_attribute, 203, 50, int, (HostDataSet *data_set, int code, void *result))                \
  X(host_create_writer, 203, 71, int, (HostDataSet *output, int variable_count, int flags, HostWriter **writer)) \
  X(host_copy_variable_defs, 203, 68, int, (HostWriter *writer, HostDataSet *input, const int *numbers, int count, int zero)) \
  X(host_init_variable_desc, 203, 66, void, (HostVarDesc *desc))                                     \
  X(host_define_variable, 203, 69, int, (HostWriter *writer, const HostVarDesc *desc, int zero, void *value, int character_length, int zero1, int zero2)) \
  X(host_end_variable_defs, 203, 70, int, (HostWriter *writer))                                      \
  X(host_write_observation, 203, 28, int, (HostWriter *writer, int zero))                            \
  X(host_dataset_query_five, 203, 65, intptr_t, (intptr_t v1, intptr_t v2, intptr_t v3, intptr_t v4, intptr_t v5, intptr_t v6, intptr_t v7, intptr_t v8, intptr_t v9)) \
  /* table 320: host string handles */                                                               \
  X(host_make_string, 320, 18, HostString, (const char *text, int length))                           \
  X(host_message_string, 320, 16, HostString, (int catalogue, int number))                           \
  X(host_message_string_args, 320, 17, HostString, (int catalogue, int number, va_list args))         \
  X(host_format_string, 320, 19, HostString, (const char *format, int format_length, int value))     \
  /* other tables */                                                                                  \
  X(host_register_routine, 0, 76, int, (void *routine, void **handle, void *task_handle, void *module_handle)) \
  X(host_text_to_number, 0, 320, int, (const char *text, int length, int zero, double *value, int *integer)) \
  X(host_session_locale, 0, 412, void *, (int zero))                                                  \
  X(host_upcase_mb, 0, 331, void, (char *buffer, int length))                                        \
  X(host_release, 1, 6, void, (void *handle))                                                         \
  X(host_compare_names_mb, 4, 65, int, (const char *text1, int length1, const char *text2, int length2, int zero)) \
  X(host_log_internal_error, 197, 6, void, (const char *text))                                       \
  X(host_init_output_root, 326, 27, int, (void *output_context, int zero))

#define VEK_HOST_SERVICE_TYPE(name, t, n, result, params) \
  typedef result(*name##_fn) params;                      \
  enum { name##_table = t, name##_routine = n };
/* Each row expands to a typedef and an unnamed enum. The row for host_put_line gives
   host_put_line_fn, a pointer to a void function taking (int, const char *, va_list), with
   host_put_line_table = 30 and host_put_line_routine = 92. The generator ends each declaration
   with its own semicolon, so none follows here. Service names must be unique in the list, because
   a repeated one would define its two enumerators twice. The expansion sits inside the extern "C"
   block, which gives the pointer types C linkage in C++. Only the generator is undefined
   afterwards; VEK_HOST_SERVICES stays defined, so an includer can expand the same rows with a
   macro of its own. */
VEK_HOST_SERVICES(VEK_HOST_SERVICE_TYPE)
#undef VEK_HOST_SERVICE_TYPE

/* Highest routine number used in any table, plus one. */
enum { HOST_ROUTINE_COUNT = 420 };

/* Catalogues. */
enum {
  /* A catalogue number goes with a message number into host_message, host_message_text,
     host_message_string and host_message_string_args; the same message number under another
     catalogue is a different request. Of these four, host_message_string alone takes no
     substitution arguments. The others receive a va_list, which C leaves indeterminate once the
     callee has read from it, so a caller that hands the same arguments to two services, say to
     measure a text and then to issue it, needs a va_copy for the second call. */
  PROC_MESSAGE_CATALOGUE = 978,
  /* The values follow no sequence, so every enumerator here has to spell out its number. A name
     inserted above this line without one would silently become 979, the previous value plus one,
     and a name added after the last entry would become 211. */
  HOST_CATALOGUE_PARSER = 129,
  /* Catalogue numbers are a separate range from the table numbers T and routine numbers N of the
     service list, though all three are plain int constants and the compiler cannot tell them
     apart. Used by mistake as a table number, 153 would still lie below HOST_TABLE_COUNT (400) and
     select some other table, while 978 would index past the end. The data set services themselves
     are reached through table 203. */
  HOST_CATALOGUE_DATA = 153,
  /* Catalogue and message number are neighbouring int parameters, catalogue first, so swapping
     them compiles without a warning: (210, 5) asks for message 5 of catalogue 210, and (5, 210)
     for message 210 of catalogue 5. In host_message_text the pair comes after the buffer and its
     capacity, which puts three ints in a row. */
  HOST_CATALOGUE_SYSTEM = 210
};

/* Reader and writer directions for host_io_status. */
enum { HOST_IO_READ = 1, HOST_IO_WRITE = 4 };

#ifdef __cplusplus
}
#endif
#endif
