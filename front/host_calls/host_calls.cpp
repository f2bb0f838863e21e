/* Host calls: the only road by which the procedure reaches numbered host services.
   No routine inspects, adds or drops an argument.
   Written by tools/gen_host_calls.py from platform/host_services.h. */
#include "front/host_calls/host_calls.h"

#include <cstdarg>

#include "front/host_calls/module_globals.h"

// Carries calls to the host through a vector of service tables found at run time. Each wrapper
// fetches the vector, marks the service's table as used, picks the entry by table and routine
// index, gives it the service's function type and calls it. The used flags are kept per table, so
// services that share a table share a flag. No pointer is kept here between calls and none is
// tested for null, so the vector and the entry must be in place before a wrapper is called.
// Variadic wrappers hand their trailing arguments on as a va_list.
void host_message(int catalogue, int number, ...) {
  HostVector *vector = module_host_vector();
  // The flag goes up before the service runs, so it is already set while the service works, even
  // if control never comes back from it.
  vector->used_flags[host_message_table] = 1;
  // The cast only gives the entry a signature. Nothing checks that the table index, the routine
  // index and the function type belong together, so the three must be changed as a set; a mismatch
  // would compile and call the wrong routine or pass arguments it does not expect.
  host_message_fn service =
      reinterpret_cast<host_message_fn>(vector->service_tables[host_message_table][host_message_routine]);
  va_list args;
  // va_start has to name the last fixed parameter. If a fixed parameter is ever added after
  // number, this line must follow it.
  va_start(args, number);
  service(catalogue, number, args);
  // The list must be closed in the function that opened it, and only after the service has
  // finished reading it.
  va_end(args);
}

// Both values go on as given: the parameter called zero is neither tested nor forced to 0 here,
// and the same holds for the parameters with such names in the other wrappers.
void host_set_rc(int return_code, int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_set_rc_table] = 1;
  host_set_rc_fn service =
      reinterpret_cast<host_set_rc_fn>(vector->service_tables[host_set_rc_table][host_set_rc_routine]);
  service(return_code, zero);
}

// The routine takes no argument and returns nothing, so whatever it works on must be reachable
// without the caller's help, for example through module globals.
void host_set_cleanup_handler(void (*routine)(void)) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_set_cleanup_handler_table] = 1;
  host_set_cleanup_handler_fn service =
      reinterpret_cast<host_set_cleanup_handler_fn>(vector->service_tables[host_set_cleanup_handler_table][host_set_cleanup_handler_routine]);
  service(routine);
}

// Here the buffer and its capacity come before catalogue and number, whereas host_message starts
// with the catalogue. The capacity is not compared with anything on the way, so it must be the
// true size of the buffer.
int host_message_text(char *buffer, int capacity, int catalogue, int number, ...) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_message_text_table] = 1;
  host_message_text_fn service =
      reinterpret_cast<host_message_text_fn>(vector->service_tables[host_message_text_table][host_message_text_routine]);
  va_list args;
  va_start(args, number);
  // The result waits in a local because va_end still has to run between the service's return and
  // this function's own.
  int result = service(buffer, capacity, catalogue, number, args);
  va_end(args);
  return result;
}

// The prefix travels with its length and the field with its capacity. Four of the seven parameters
// are plain ints, so a call with two of them swapped still compiles; check the order against the
// signature.
int host_numbered_name(int mode, const char *prefix, int prefix_length, int number, int zero, char *field, int capacity) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_numbered_name_table] = 1;
  host_numbered_name_fn service =
      reinterpret_cast<host_numbered_name_fn>(vector->service_tables[host_numbered_name_table][host_numbered_name_routine]);
  return service(mode, prefix, prefix_length, number, zero, field, capacity);
}

// Arguments after format undergo the default promotions: a float arrives as double, and a char or
// short as int. The service must therefore read them from the list in the promoted types.
int host_format_text(char *buffer, int capacity, const char *format, ...) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_format_text_table] = 1;
  host_format_text_fn service =
      reinterpret_cast<host_format_text_fn>(vector->service_tables[host_format_text_table][host_format_text_routine]);
  va_list args;
  va_start(args, format);
  int result = service(buffer, capacity, format, args);
  va_end(args);
  return result;
}

// No capacity is passed, only the width, so the service cannot learn how large the buffer is. The
// caller has to provide enough room for the text.
int host_int_to_text(int value, int width, char *buffer) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_int_to_text_table] = 1;
  host_int_to_text_fn service =
      reinterpret_cast<host_int_to_text_fn>(vector->service_tables[host_int_to_text_table][host_int_to_text_routine]);
  return service(value, width, buffer);
}

// Nothing is returned, so a caller cannot learn from this call whether the line was written.
void host_put_line(int file, const char *format, ...) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_put_line_table] = 1;
  host_put_line_fn service =
      reinterpret_cast<host_put_line_fn>(vector->service_tables[host_put_line_table][host_put_line_routine]);
  va_list args;
  va_start(args, format);
  service(file, format, args);
  va_end(args);
}

void host_page_break(int file) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_page_break_table] = 1;
  host_page_break_fn service =
      reinterpret_cast<host_page_break_fn>(vector->service_tables[host_page_break_table][host_page_break_routine]);
  service(file);
}

// The zero comes first and the status second, the reverse of host_set_rc. Both are ints, so the
// compiler will not notice if the two orders are confused.
void host_report_status(int zero, int status) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_report_status_table] = 1;
  host_report_status_fn service =
      reinterpret_cast<host_report_status_fn>(vector->service_tables[host_report_status_table][host_report_status_routine]);
  service(zero, status);
}

// Two results come back: the text pointer as the return value and its length through the second
// parameter. No text is copied here, so the caller holds the very pointer the service returned.
const char * host_get_option_text(const char *name, int *length) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_get_option_text_table] = 1;
  host_get_option_text_fn service =
      reinterpret_cast<host_get_option_text_fn>(vector->service_tables[host_get_option_text_table][host_get_option_text_routine]);
  return service(name, length);
}

// variable_number is a pointer to non-const, so the service may write to the caller's variable as
// well as read it. The int that comes back is passed up uninterpreted.
int host_get_format_handle(void *task_handle, void *locale, HostDataSet *data_set, int kind, int *variable_number, int one, int zero, ExtModule *format_module) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_get_format_handle_table] = 1;
  host_get_format_handle_fn service =
      reinterpret_cast<host_get_format_handle_fn>(vector->service_tables[host_get_format_handle_table][host_get_format_handle_routine]);
  return service(task_handle, locale, data_set, kind, variable_number, one, zero, format_module);
}

// Both parameters are untyped pointers, so exchanging the task handle and the handle to release
// would go unnoticed at compile time.
void host_release_format_handle(void *task_handle, void *release_handle) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_release_format_handle_table] = 1;
  host_release_format_handle_fn service =
      reinterpret_cast<host_release_format_handle_fn>(vector->service_tables[host_release_format_handle_table][host_release_format_handle_routine]);
  service(task_handle, release_handle);
}

// The numbers array is not const: the service may change it in place, so a caller that needs the
// old contents should keep a copy. host_copy_variable_defs, by contrast, takes its numbers as
// const.
void host_variable_list_op(HostDataSet *data_set, int op, int *numbers, int count) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_variable_list_op_table] = 1;
  host_variable_list_op_fn service =
      reinterpret_cast<host_variable_list_op_fn>(vector->service_tables[host_variable_list_op_table][host_variable_list_op_routine]);
  service(data_set, op, numbers, count);
}

// The result is an intptr_t, wide enough to hold a pointer. Storing it in an int could cut it
// short on a 64-bit platform.
intptr_t host_env_begin(void *task_handle) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_env_begin_table] = 1;
  host_env_begin_fn service =
      reinterpret_cast<host_env_begin_fn>(vector->service_tables[host_env_begin_table][host_env_begin_routine]);
  return service(task_handle);
}

void host_env_fill(void *task_handle, void *session_block) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_env_fill_table] = 1;
  host_env_fill_fn service =
      reinterpret_cast<host_env_fill_fn>(vector->service_tables[host_env_fill_table][host_env_fill_routine]);
  service(task_handle, session_block);
}

// This wrapper and the next two have the same signature and differ only in the service they
// select. Calling one in place of another compiles without complaint.
intptr_t host_env_query_a(int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_env_query_a_table] = 1;
  host_env_query_a_fn service =
      reinterpret_cast<host_env_query_a_fn>(vector->service_tables[host_env_query_a_table][host_env_query_a_routine]);
  return service(zero);
}

intptr_t host_env_query_b(int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_env_query_b_table] = 1;
  host_env_query_b_fn service =
      reinterpret_cast<host_env_query_b_fn>(vector->service_tables[host_env_query_b_table][host_env_query_b_routine]);
  return service(zero);
}

intptr_t host_env_query_c(int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_env_query_c_table] = 1;
  host_env_query_c_fn service =
      reinterpret_cast<host_env_query_c_fn>(vector->service_tables[host_env_query_c_table][host_env_query_c_routine]);
  return service(zero);
}

// As with zero, the name minus_two enforces nothing: the caller's value is what reaches the
// service.
intptr_t host_env_set(int zero, int minus_two) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_env_set_table] = 1;
  host_env_set_fn service =
      reinterpret_cast<host_env_set_fn>(vector->service_tables[host_env_set_table][host_env_set_routine]);
  return service(zero, minus_two);
}

// The grammar, context and argument pointers are all untyped, and debug_flags sits between the
// last two. The order of the parameters is the only thing that tells the service which pointer is
// which.
int host_parse_statements(void *grammar, void *context, int debug_flags, void *argument, int zero1, int zero2) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_parse_statements_table] = 1;
  host_parse_statements_fn service =
      reinterpret_cast<host_parse_statements_fn>(vector->service_tables[host_parse_statements_table][host_parse_statements_routine]);
  return service(grammar, context, debug_flags, argument, zero1, zero2);
}

void * host_parser_context(void) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_parser_context_table] = 1;
  host_parser_context_fn service =
      reinterpret_cast<host_parser_context_fn>(vector->service_tables[host_parser_context_table][host_parser_context_routine]);
  return service();
}

// The four pointers are forwarded in order without any type. This routine and the next take
// identical lists, so only the name of the wrapper called decides which service gets them.
intptr_t host_parser_routine_a(void *a, void *b, void *c, void *d) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_parser_routine_a_table] = 1;
  host_parser_routine_a_fn service =
      reinterpret_cast<host_parser_routine_a_fn>(vector->service_tables[host_parser_routine_a_table][host_parser_routine_a_routine]);
  return service(a, b, c, d);
}

intptr_t host_parser_routine_b(void *a, void *b, void *c, void *d) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_parser_routine_b_table] = 1;
  host_parser_routine_b_fn service =
      reinterpret_cast<host_parser_routine_b_fn>(vector->service_tables[host_parser_routine_b_table][host_parser_routine_b_routine]);
  return service(a, b, c, d);
}

// The index goes on unshifted and without a range check, so it must already follow the service's
// own counting. The item's length comes back through the last parameter, beside the returned text
// pointer.
const char * host_name_list_item(const HostParseList *list, int index, int *length) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_name_list_item_table] = 1;
  host_name_list_item_fn service =
      reinterpret_cast<host_name_list_item_fn>(vector->service_tables[host_name_list_item_table][host_name_list_item_routine]);
  return service(list, index, length);
}

// The prototype makes value a double, so an integer argument is converted on the way in; width
// stays an int.
int host_fit_decimals(double value, int width) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_fit_decimals_table] = 1;
  host_fit_decimals_fn service =
      reinterpret_cast<host_fit_decimals_fn>(vector->service_tables[host_fit_decimals_table][host_fit_decimals_routine]);
  return service(value, width);
}

// The description comes back through info, separately from the returned int. The wrapper itself
// never writes *info, so the caller's earlier value stays there unless the service replaces it.
int host_describe_variable(HostDataSet *data_set, int variable_number, HostVarInfo **info) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_describe_variable_table] = 1;
  host_describe_variable_fn service =
      reinterpret_cast<host_describe_variable_fn>(vector->service_tables[host_describe_variable_table][host_describe_variable_routine]);
  return service(data_set, variable_number, info);
}

int host_io_status(void *frame, int status, int direction) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_io_status_table] = 1;
  host_io_status_fn service =
      reinterpret_cast<host_io_status_fn>(vector->service_tables[host_io_status_table][host_io_status_routine]);
  return service(frame, status, direction);
}

// The name is passed with an explicit length and the number found comes back through
// variable_number; the returned int is a separate result and must not be taken for that number.
int host_find_variable(HostDataSet *data_set, const char *name, int name_length, int *variable_number, int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_find_variable_table] = 1;
  host_find_variable_fn service =
      reinterpret_cast<host_find_variable_fn>(vector->service_tables[host_find_variable_table][host_find_variable_routine]);
  return service(data_set, name, name_length, variable_number, zero);
}

int host_reposition(HostDataSet *data_set, int mode) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_reposition_table] = 1;
  host_reposition_fn service =
      reinterpret_cast<host_reposition_fn>(vector->service_tables[host_reposition_table][host_reposition_routine]);
  return service(data_set, mode);
}

// No position is kept here. Whatever tells one group from the next lives in the data set or in the
// service, so a call cannot be repeated as if it had no effect.
int host_next_by_group(HostDataSet *data_set) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_next_by_group_table] = 1;
  host_next_by_group_fn service =
      reinterpret_cast<host_next_by_group_fn>(vector->service_tables[host_next_by_group_table][host_next_by_group_routine]);
  return service(data_set);
}

// Both parameters have the same type, so the compiler accepts them in either order. The same is
// true of host_dataset_pair_query, where only the parameter names tell the data from the model.
int xbysync(HostDataSet *first, HostDataSet *second) {
  HostVector *vector = module_host_vector();
  vector->used_flags[xbysync_table] = 1;
  xbysync_fn service =
      reinterpret_cast<xbysync_fn>(vector->service_tables[xbysync_table][xbysync_routine]);
  return service(first, second);
}

int host_dataset_pair_query(HostDataSet *data, HostDataSet *model) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_dataset_pair_query_table] = 1;
  host_dataset_pair_query_fn service =
      reinterpret_cast<host_dataset_pair_query_fn>(vector->service_tables[host_dataset_pair_query_table][host_dataset_pair_query_routine]);
  return service(data, model);
}

// The new reader is delivered through the last parameter, so a caller must pass the address of its
// own pointer and look at the returned int as well.
int host_create_reader(HostDataSet *data_set, int variable_count, HostReader **reader) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_create_reader_table] = 1;
  host_create_reader_fn service =
      reinterpret_cast<host_create_reader_fn>(vector->service_tables[host_create_reader_table][host_create_reader_routine]);
  return service(data_set, variable_count, reader);
}

// The first zero stands before the value pointer and the other two close the list, with length and
// width between. These ints are easy to shift by one place without an error from the compiler.
int host_bind_variable(HostReader *reader, int variable_number, int zero, void *value, int length, int width, int zero1, int zero2) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_bind_variable_table] = 1;
  host_bind_variable_fn service =
      reinterpret_cast<host_bind_variable_fn>(vector->service_tables[host_bind_variable_table][host_bind_variable_routine]);
  return service(reader, variable_number, zero, value, length, width, zero1, zero2);
}

int host_ds_end_setup(HostDataSet *data_set) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_ds_end_setup_table] = 1;
  host_ds_end_setup_fn service =
      reinterpret_cast<host_ds_end_setup_fn>(vector->service_tables[host_ds_end_setup_table][host_ds_end_setup_routine]);
  return service(data_set);
}

// The caller supplies the info structure itself and the service is given its address, unlike
// host_describe_variable, which hands back a pointer to a description.
int host_ds_info(HostDataSet *data_set, HostDataSetInfo *info) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_ds_info_table] = 1;
  host_ds_info_fn service =
      reinterpret_cast<host_ds_info_fn>(vector->service_tables[host_ds_info_table][host_ds_info_routine]);
  return service(data_set, info);
}

int host_reader_end_setup(HostReader *reader) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_reader_end_setup_table] = 1;
  host_reader_end_setup_fn service =
      reinterpret_cast<host_reader_end_setup_fn>(vector->service_tables[host_reader_end_setup_table][host_reader_end_setup_routine]);
  return service(reader);
}

int host_read_next(HostReadFrame *frame) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_read_next_table] = 1;
  host_read_next_fn service =
      reinterpret_cast<host_read_next_fn>(vector->service_tables[host_read_next_table][host_read_next_routine]);
  return service(frame);
}

// The service receives no size for the destination. The buffer must have room for a whole
// observation as the reader was set up to deliver it.
int host_fetch_observation(HostReader *reader, void *destination) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_fetch_observation_table] = 1;
  host_fetch_observation_fn service =
      reinterpret_cast<host_fetch_observation_fn>(vector->service_tables[host_fetch_observation_table][host_fetch_observation_routine]);
  return service(reader, destination);
}

// The service is told the stride and the number wanted, but not how large destination is, so the
// caller must allow for both. The count comes back through the last parameter and may differ from
// wanted, so use it rather than the request when walking the rows.
int host_read_observations(HostReadFrame *frame, void *destination, int stride, int wanted, int *count) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_read_observations_table] = 1;
  host_read_observations_fn service = reinterpret_cast<host_read_observations_fn>(
      vector->service_tables[host_read_observations_table][host_read_observations_routine]);
  return service(frame, destination, stride, wanted, count);
}

// The columns array is not const, so the service may update the descriptors themselves, and
// column_count must match the number of elements passed. Row count and returned int are again two
// separate results.
int host_read_coded(HostReadFrame *frame, HostCodedColumn *columns, int column_count, int wanted, int *count) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_read_coded_table] = 1;
  host_read_coded_fn service =
      reinterpret_cast<host_read_coded_fn>(vector->service_tables[host_read_coded_table][host_read_coded_routine]);
  return service(frame, columns, column_count, wanted, count);
}

// The pointer is passed by value, so the caller's copy still holds the old address afterwards.
// Clear it there if later code tests it.
void host_release_reader(HostReader *reader) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_release_reader_table] = 1;
  host_release_reader_fn service =
      reinterpret_cast<host_release_reader_fn>(vector->service_tables[host_release_reader_table][host_release_reader_routine]);
  service(reader);
}

// The result is untyped and nothing here ties it to the code. The caller must pass the address of
// a variable of the type that goes with the code it asks for.
int host_ds_attribute(HostDataSet *data_set, int code, void *result) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_ds_attribute_table] = 1;
  host_ds_attribute_fn service =
      reinterpret_cast<host_ds_attribute_fn>(vector->service_tables[host_ds_attribute_table][host_ds_attribute_routine]);
  return service(data_set, code, result);
}

int host_create_writer(HostDataSet *output, int variable_count, int flags, HostWriter **writer) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_create_writer_table] = 1;
  host_create_writer_fn service =
      reinterpret_cast<host_create_writer_fn>(vector->service_tables[host_create_writer_table][host_create_writer_routine]);
  return service(output, variable_count, flags, writer);
}

int host_copy_variable_defs(HostWriter *writer, HostDataSet *input, const int *numbers, int count, int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_copy_variable_defs_table] = 1;
  host_copy_variable_defs_fn service =
      reinterpret_cast<host_copy_variable_defs_fn>(vector->service_tables[host_copy_variable_defs_table][host_copy_variable_defs_routine]);
  return service(writer, input, numbers, count, zero);
}

// The descriptor is writable here but const in host_define_variable: this call may fill it, while
// the other only reads it. A descriptor should therefore go through here before its fields are
// set, not after.
void host_init_variable_desc(HostVarDesc *desc) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_init_variable_desc_table] = 1;
  host_init_variable_desc_fn service =
      reinterpret_cast<host_init_variable_desc_fn>(vector->service_tables[host_init_variable_desc_table][host_init_variable_desc_routine]);
  service(desc);
}

// The descriptor and the value are separate pointers, and character_length is passed beside them
// rather than taken from the descriptor.
int host_define_variable(HostWriter *writer, const HostVarDesc *desc, int zero, void *value, int character_length, int zero1, int zero2) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_define_variable_table] = 1;
  host_define_variable_fn service =
      reinterpret_cast<host_define_variable_fn>(vector->service_tables[host_define_variable_table][host_define_variable_routine]);
  return service(writer, desc, zero, value, character_length, zero1, zero2);
}

int host_end_variable_defs(HostWriter *writer) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_end_variable_defs_table] = 1;
  host_end_variable_defs_fn service =
      reinterpret_cast<host_end_variable_defs_fn>(vector->service_tables[host_end_variable_defs_table][host_end_variable_defs_routine]);
  return service(writer);
}

int host_write_observation(HostWriter *writer, int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_write_observation_table] = 1;
  host_write_observation_fn service =
      reinterpret_cast<host_write_observation_fn>(vector->service_tables[host_write_observation_table][host_write_observation_routine]);
  return service(writer, zero);
}

// All nine arguments have the same integer type, so pointers must be cast by the caller and
// position alone gives each its meaning.
intptr_t host_dataset_query_five(intptr_t v1, intptr_t v2, intptr_t v3, intptr_t v4, intptr_t v5, intptr_t v6, intptr_t v7, intptr_t v8, intptr_t v9) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_dataset_query_five_table] = 1;
  host_dataset_query_five_fn service =
      reinterpret_cast<host_dataset_query_five_fn>(vector->service_tables[host_dataset_query_five_table][host_dataset_query_five_routine]);
  return service(v1, v2, v3, v4, v5, v6, v7, v8, v9);
}

// The string object is returned by value. The text is not measured here, so length must not exceed
// what text really holds.
HostString host_make_string(const char *text, int length) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_make_string_table] = 1;
  host_make_string_fn service =
      reinterpret_cast<host_make_string_fn>(vector->service_tables[host_make_string_table][host_make_string_routine]);
  return service(text, length);
}

// This form takes no substitution arguments; a message that needs them has to go through
// host_message_string_args, which passes a list.
HostString host_message_string(int catalogue, int number) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_message_string_table] = 1;
  host_message_string_fn service =
      reinterpret_cast<host_message_string_fn>(vector->service_tables[host_message_string_table][host_message_string_routine]);
  return service(catalogue, number);
}

HostString host_message_string_args(int catalogue, int number, ...) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_message_string_args_table] = 1;
  host_message_string_args_fn service =
      reinterpret_cast<host_message_string_args_fn>(vector->service_tables[host_message_string_args_table][host_message_string_args_routine]);
  va_list args;
  va_start(args, number);
  HostString result = service(catalogue, number, args);
  va_end(args);
  return result;
}

// Unlike host_format_text this is not variadic: the format gets an explicit length and exactly one
// int to work with.
HostString host_format_string(const char *format, int format_length, int value) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_format_string_table] = 1;
  host_format_string_fn service =
      reinterpret_cast<host_format_string_fn>(vector->service_tables[host_format_string_table][host_format_string_routine]);
  return service(format, format_length, value);
}

// The routine is taken as an untyped pointer, so the caller has to cast its function pointer and
// the compiler no longer checks its signature.
int host_register_routine(void *routine, void **handle, void *task_handle, void *module_handle) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_register_routine_table] = 1;
  // The doubled word in the index name is intended: each index constant is the wrapper's name
  // followed by _routine.
  host_register_routine_fn service =
      reinterpret_cast<host_register_routine_fn>(vector->service_tables[host_register_routine_table][host_register_routine_routine]);
  return service(routine, handle, task_handle, module_handle);
}

// There are two outputs besides the returned int, a double and an int, each through its own
// pointer.
int host_text_to_number(const char *text, int length, int zero, double *value, int *integer) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_text_to_number_table] = 1;
  host_text_to_number_fn service =
      reinterpret_cast<host_text_to_number_fn>(vector->service_tables[host_text_to_number_table][host_text_to_number_routine]);
  return service(text, length, zero, value, integer);
}

void * host_session_locale(int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_session_locale_table] = 1;
  host_session_locale_fn service =
      reinterpret_cast<host_session_locale_fn>(vector->service_tables[host_session_locale_table][host_session_locale_routine]);
  return service(zero);
}

// The buffer is changed in place and nothing is returned, so a literal or shared text must be
// copied before the call.
void host_upcase_mb(char *buffer, int length) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_upcase_mb_table] = 1;
  host_upcase_mb_fn service =
      reinterpret_cast<host_upcase_mb_fn>(vector->service_tables[host_upcase_mb_table][host_upcase_mb_routine]);
  service(buffer, length);
}

void host_release(void *handle) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_release_table] = 1;
  host_release_fn service =
      reinterpret_cast<host_release_fn>(vector->service_tables[host_release_table][host_release_routine]);
  service(handle);
}

// The int is handed back as the service gave it, without being turned into a yes or no.
int host_compare_names_mb(const char *text1, int length1, const char *text2, int length2, int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_compare_names_mb_table] = 1;
  host_compare_names_mb_fn service =
      reinterpret_cast<host_compare_names_mb_fn>(vector->service_tables[host_compare_names_mb_table][host_compare_names_mb_routine]);
  return service(text1, length1, text2, length2, zero);
}

// Only the pointer is passed, with no length, so the end of the text must be recognizable from the
// text itself.
void host_log_internal_error(const char *text) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_log_internal_error_table] = 1;
  host_log_internal_error_fn service =
      reinterpret_cast<host_log_internal_error_fn>(vector->service_tables[host_log_internal_error_table][host_log_internal_error_routine]);
  service(text);
}

int host_init_output_root(void *output_context, int zero) {
  HostVector *vector = module_host_vector();
  vector->used_flags[host_init_output_root_table] = 1;
  host_init_output_root_fn service =
      reinterpret_cast<host_init_output_root_fn>(vector->service_tables[host_init_output_root_table][host_init_output_root_routine]);
  return service(output_context, zero);
}
