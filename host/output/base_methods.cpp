// Methods every output object has (set properties, set template variables, close)
// and the three fixed class operations. Properties this system does not use are
// accepted and kept; a property of fixed type given with another type fails the
// call before anything is set.
#include <string>

#include "host/output/methods.h"
#include "host/output/object_args.h"
#include "host/output/output_status.h"

namespace vekhost::output::methods {
namespace {

constexpr int16_t PROP_GRAPHS_AVAILABLE = 1334;

int32_t set_properties(ObjectSystem &system, HostObject *handle, const char *method, int count,
                       ObjectArg *args, int first_index) {
  OutputObject *object = system.lookup(handle);
  if (object == nullptr) return system.fail(OUTPUT_NOT_AN_OBJECT, std::string(method) + ": not an output object");
  MethodArgs checked(system, method, count, args);
  // Only the properties whose value types are fixed are checked; the others are
  // kept as given and read by nothing.
  if (int32_t status = checked.check({{148, kInt}, {332, kInt}}); status < 0) return status;
  for (int i = first_index; i < count; ++i) object->properties[args[i].property] = arg_value(args[i]);
  return OUTPUT_OK;
}

}  // namespace

int32_t close_object(ObjectSystem &system, OutputObject *object) {
  switch (object->kind) {
    case ObjectKind::Folder:
      return system.close_folder(static_cast<Folder *>(object));
    case ObjectKind::DataObject:
      static_cast<DataObject *>(object)->state = DataObject::State::Closed;
      return OUTPUT_OK;
    case ObjectKind::MatrixObject:
      static_cast<MatrixObject *>(object)->closed = true;
      return OUTPUT_OK;
    default:
      return OUTPUT_OK;
  }
}

int32_t object_set_property(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  // The first entry of the vector is left unfilled by the caller.
  return set_properties(system_of(bound), handle, method_name(user), count, args, 1);
}

int32_t object_set_dynamic(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  OutputObject *object = system.lookup(handle);
  MethodArgs checked(system, method_name(user), count, args);
  if (object == nullptr) return checked.fail(OUTPUT_NOT_AN_OBJECT, "not an output object");
  if (int32_t status = checked.check({{PROP_VARIABLE_NAME, kText}, {PROP_VARIABLE_VALUE, kVariableValue}});
      status < 0)
    return status;
  if (checked.first(PROP_VARIABLE_NAME) == nullptr) return checked.missing(PROP_VARIABLE_NAME);
  return checked.read_variables(&object->variables);
}

int32_t object_close(HostObject *handle, void *bound, void *user, int, ObjectArg *) {
  ObjectSystem &system = system_of(bound);
  OutputObject *object = system.lookup(handle);
  if (object == nullptr) return system.fail(OUTPUT_NOT_AN_OBJECT, std::string(method_name(user)) + ": not an output object");
  return close_object(system, object);
}

int32_t class_set_properties(HostObject *handle, void *bound, int code, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  if (code != CLASS_OP_SET_PROPERTIES)
    return system.fail(OUTPUT_BAD_ARGUMENT, "set-properties operation called with code " + std::to_string(code));
  return set_properties(system, handle, "set-properties operation", count, args, 0);
}

int32_t class_query_properties(HostObject *handle, void *bound, int code, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, "query-properties operation", count, args);
  if (code != CLASS_OP_QUERY_PROPERTIES)
    return checked.fail(OUTPUT_BAD_ARGUMENT, "called with code " + std::to_string(code));
  if (system.lookup(handle) == nullptr) return checked.fail(OUTPUT_NOT_AN_OBJECT, "not an output object");
  if (int32_t status = checked.check({{PROP_GRAPHS_AVAILABLE, kFlag}}); status < 0) return status;
  // Properties without an answer are left as the caller set them.
  for (ObjectArg *arg : checked.all(PROP_GRAPHS_AVAILABLE)) arg->value.flag.value = system.graphs_available() ? 1 : 0;
  return OUTPUT_OK;
}

int32_t class_close(HostObject *handle, void *bound, int code, int, ObjectArg *) {
  ObjectSystem &system = system_of(bound);
  if (code != CLASS_OP_CLOSE)
    return system.fail(OUTPUT_BAD_ARGUMENT, "close operation called with code " + std::to_string(code));
  OutputObject *object = system.lookup(handle);
  if (object == nullptr) return system.fail(OUTPUT_NOT_AN_OBJECT, "close operation: not an output object");
  return close_object(system, object);
}

}  // namespace vekhost::output::methods
