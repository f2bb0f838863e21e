/* Host calls: one named routine per numbered host service. Each marks its service
   table as used and hands its arguments, unchanged and in order, to routine N of
   table T; substitution arguments travel as a va_list.
   Written by tools/gen_host_calls.py from platform/host_services.h. */
#ifndef VEK_FRONT_HOST_CALLS_H
#define VEK_FRONT_HOST_CALLS_H

#include "platform/host_services.h"

/* The compiler doesn't check arguments after number: a float arrives as double, a char or short as
   int, and a null pointer needs a pointer type because a bare 0 travels as an int. */
void host_message(int catalogue, int number, ...);
/* Applies no maximum of its own. raise_return_code changes only the ProcState, so pass the raised
   code from there to keep the run's code from falling. */
void host_set_rc(int return_code, int zero);
/* The handler gets no arguments, so it has to reach its data through globals such as
   current_proc_state, which can return null. */
void host_set_cleanup_handler(void (*routine)(void));
/* Capacity, catalogue and number are neighbouring ints, so a swapped pair still compiles. */
int host_message_text(char *buffer, int capacity, int catalogue, int number, ...);
int host_numbered_name(int mode, const char *prefix, int prefix_length, int number, int zero, char *field, int capacity);
int host_format_text(char *buffer, int capacity, const char *format, ...);
int host_int_to_text(int value, int width, char *buffer);
void host_put_line(int file, const char *format, ...);
void host_page_break(int file);
void host_report_status(int zero, int status);
const char * host_get_option_text(const char *name, int *length);
/* Parameters named one and zero have no defaults; the caller supplies these constants and they are
   forwarded as given. */
int host_get_format_handle(void *task_handle, void *locale, HostDataSet *data_set, int kind, int *variable_number, int one, int zero, ExtModule *format_module);
/* Takes a pointer, whereas host_get_format_handle returns an int; the two values are not
   interchangeable. */
void host_release_format_handle(void *task_handle, void *release_handle);
void host_variable_list_op(HostDataSet *data_set, int op, int *numbers, int count);
/* Keep the result in an intptr_t: an int would cut off its upper half on a 64-bit build. */
intptr_t host_env_begin(void *task_handle);
void host_env_fill(void *task_handle, void *session_block);
intptr_t host_env_query_a(int zero);
intptr_t host_env_query_b(int zero);
intptr_t host_env_query_c(int zero);
intptr_t host_env_set(int zero, int minus_two);
int host_parse_statements(void *grammar, void *context, int debug_flags, void *argument, int zero1, int zero2);
void * host_parser_context(void);
intptr_t host_parser_routine_a(void *a, void *b, void *c, void *d);
intptr_t host_parser_routine_b(void *a, void *b, void *c, void *d);
const char * host_name_list_item(const HostParseList *list, int index, int *length);
int host_fit_decimals(double value, int width);
/* Wants the address of a HostVarInfo pointer, unlike host_ds_info, where the caller provides the
   structure itself. */
int host_describe_variable(HostDataSet *data_set, int variable_number, HostVarInfo **info);
int host_io_status(void *frame, int status, int direction);
int host_find_variable(HostDataSet *data_set, const char *name, int name_length, int *variable_number, int zero);
int host_reposition(HostDataSet *data_set, int mode);
int host_next_by_group(HostDataSet *data_set);
int xbysync(HostDataSet *first, HostDataSet *second);
/* Both parameters have the same type, so the compiler can't catch data and model passed in the
   wrong order. */
int host_dataset_pair_query(HostDataSet *data, HostDataSet *model);
int host_create_reader(HostDataSet *data_set, int variable_count, HostReader **reader);
/* value is untyped, so length must agree with the storage behind it: in ModelRowBuffer, estimate
   has 8 bytes and name 32. */
int host_bind_variable(HostReader *reader, int variable_number, int zero, void *value, int length, int width, int zero1, int zero2);
int host_ds_end_setup(HostDataSet *data_set);
int host_ds_info(HostDataSet *data_set, HostDataSetInfo *info);
int host_reader_end_setup(HostReader *reader);
int host_read_next(HostReadFrame *frame);
int host_fetch_observation(HostReader *reader, void *destination);
int host_read_observations(HostReadFrame *frame, void *destination, int stride, int wanted, int *count);
int host_read_coded(HostReadFrame *frame, HostCodedColumn *columns, int column_count, int wanted, int *count);
void host_release_reader(HostReader *reader);
int host_ds_attribute(HostDataSet *data_set, int code, void *result);
int host_create_writer(HostDataSet *output, int variable_count, int flags, HostWriter **writer);
int host_copy_variable_defs(HostWriter *writer, HostDataSet *input, const int *numbers, int count, int zero);
void host_init_variable_desc(HostVarDesc *desc);
int host_define_variable(HostWriter *writer, const HostVarDesc *desc, int zero, void *value, int character_length, int zero1, int zero2);
int host_end_variable_defs(HostWriter *writer);
int host_write_observation(HostWriter *writer, int zero);
/* Integers widen implicitly, keeping their sign, but a pointer needs an explicit cast to intptr_t. */
intptr_t host_dataset_query_five(intptr_t v1, intptr_t v2, intptr_t v3, intptr_t v4, intptr_t v5, intptr_t v6, intptr_t v7, intptr_t v8, intptr_t v9);
HostString host_make_string(const char *text, int length);
HostString host_message_string(int catalogue, int number);
HostString host_message_string_args(int catalogue, int number, ...);
/* Not variadic: the format can draw on one int only. Use host_format_text for other arguments. */
HostString host_format_string(const char *format, int format_length, int value);
int host_register_routine(void *routine, void **handle, void *task_handle, void *module_handle);
int host_text_to_number(const char *text, int length, int zero, double *value, int *integer);
void * host_session_locale(int zero);
void host_upcase_mb(char *buffer, int length);
/* Accepts any object pointer without a cast, so the compiler won't object to a HostReader, which
   has its own host_release_reader. */
void host_release(void *handle);
/* compare_names_nocase returns this result as its own in a multi-byte session and passes its flag
   as the last argument. */
int host_compare_names_mb(const char *text1, int length1, const char *text2, int length2, int zero);
void host_log_internal_error(const char *text);
int host_init_output_root(void *output_context, int zero);

#endif
