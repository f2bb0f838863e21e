// The output-object methods and the three fixed class operations, as the class
// records of ObjectSystem hold them. Each takes the ObjectSystem as bound value.
#pragma once

#include "host/output/object_args.h"
#include "host/output/object_records.h"
#include "host/output/templates.h"
#include "platform/host_objects.h"

namespace vekhost::output::methods {

// Base class: every object has these.
int32_t object_set_property(HostObject *, void *, void *, int, ObjectArg *);
int32_t object_set_dynamic(HostObject *, void *, void *, int, ObjectArg *);
int32_t object_close(HostObject *, void *, void *, int, ObjectArg *);

// Root and manager.
int32_t root_create(HostObject *, void *, void *, int, ObjectArg *);
int32_t manager_create(HostObject *, void *, void *, int, ObjectArg *);
int32_t manager_create_folder(HostObject *, void *, void *, int, ObjectArg *);
int32_t manager_bind_template(HostObject *, void *, void *, int, ObjectArg *);
int32_t manager_render(HostObject *, void *, void *, int, ObjectArg *);
int32_t manager_flush(HostObject *, void *, void *, int, ObjectArg *);
int32_t manager_name_context(HostObject *, void *, void *, int, ObjectArg *);
int32_t manager_render_graph(HostObject *, void *, void *, int, ObjectArg *);

// Data objects.
int32_t data_add_column(HostObject *, void *, void *, int, ObjectArg *);
int32_t data_end_columns(HostObject *, void *, void *, int, ObjectArg *);
int32_t data_append_row(HostObject *, void *, void *, int, ObjectArg *);
int32_t data_close(HostObject *, void *, void *, int, ObjectArg *);

// Matrices: a plain matrix printed by the manager, a stacked one by its object.
int32_t manager_print_matrix(HostObject *, void *, void *, int, ObjectArg *);
int32_t matrix_add_layer(HostObject *, void *, void *, int, ObjectArg *);
int32_t matrix_print(HostObject *, void *, void *, int, ObjectArg *);

// Fixed class operations (code 1, 2, 4).
int32_t class_set_properties(HostObject *, void *, int, int, ObjectArg *);
int32_t class_query_properties(HostObject *, void *, int, int, ObjectArg *);
int32_t class_close(HostObject *, void *, int, int, ObjectArg *);

// Shared by the method files.
inline ObjectSystem &system_of(void *bound_value) { return *static_cast<ObjectSystem *>(bound_value); }
inline const char *method_name(void *user_word) {
  return user_word != nullptr ? static_cast<const char *>(user_word) : "output method";
}
int32_t close_object(ObjectSystem &system, OutputObject *object);
// Fails a call whose handle names no output manager, then checks its arguments.
int32_t open_manager_call(ObjectSystem &system, HostObject *handle, MethodArgs &checked,
                          std::initializer_list<PropertyRule> rules);

}  // namespace vekhost::output::methods

namespace vekhost::output {

// Rendered form of a bound table instance.
RenderedTable build_rendered_table(const TableInstance &instance);

}  // namespace vekhost::output
