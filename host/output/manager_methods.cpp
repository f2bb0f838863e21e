// Methods of the output root and the output manager: creating the manager, data
// and matrix objects and folders, binding a data object to its template, printing
// a table instance, naming contexts and graphs.
#include <string>

#include "host/output/methods.h"
#include "host/output/object_args.h"
#include "host/output/output_status.h"

namespace vekhost::output::methods {
namespace {

constexpr int16_t PROP_CATALOGUE = 383;
constexpr int16_t PROP_FOLDER_FLAG = 435;
// Property 0 depends on the method: in manager_bind_template its first entry receives the new
// instance and a second may name the data, while in manager_render it is the instance to print.
constexpr int16_t PROP_INSTANCE = 0;
constexpr int16_t PROP_BOUND_DATA = 504;
constexpr int16_t PROP_GRAPH_DATA_SLOT = 784;
constexpr int16_t PROP_BIND_FLAG = 2640;
constexpr int16_t PROP_NAME_CONTEXT = 451;
constexpr int16_t PROP_GRAPH_DATA = 2829;

// Callers take null to mean that the handle is not an output manager and turn it into
// OUTPUT_NOT_AN_OBJECT.
Manager *manager_of(ObjectSystem &system, HostObject *handle) {
  return as<Manager>(system.lookup(handle), ObjectKind::Manager);
}

// The object a create call fills in and the class it asks for, both required.
int32_t read_create_call(MethodArgs &checked, ObjectArg **receives, std::string *kind) {
  *receives = checked.first(PROP_RECEIVES);
  ObjectArg *object_class = checked.first(PROP_CLASS);
  // When both entries are absent the class is the one reported. The kind is written only once both
  // are known to be there.
  if (object_class == nullptr) return checked.missing(PROP_CLASS);
  if (*receives == nullptr) return checked.missing(PROP_RECEIVES);
  *kind = arg_text(*object_class);
  return OUTPUT_OK;
}

}  // namespace

// Common start of the manager methods that take arguments: the handle is tested first, then the
// arguments against the rules of the method. A negative status means failure and has to be
// returned by the caller before it reads an argument.
int32_t open_manager_call(ObjectSystem &system, HostObject *handle, MethodArgs &checked,
                          std::initializer_list<PropertyRule> rules) {
  if (manager_of(system, handle) == nullptr) return checked.fail(OUTPUT_NOT_AN_OBJECT, "not an output manager");
  return checked.check(rules);
}

// The object system comes from the bound pointer, and the user pointer yields the method name used
// in messages. The receiving argument is written last, so a refused call leaves it as it was.
int32_t root_create(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  if (as<Root>(system.lookup(handle), ObjectKind::Root) == nullptr)
    return checked.fail(OUTPUT_NOT_AN_OBJECT, "not the output root");
  // The later code reads value.int32 and value.object without testing the kind of the entry again,
  // so each property read below needs its rule here.
  if (int32_t status = checked.check({{PROP_NAMESPACE, kText},
                                      {PROP_CLASS, kText},
                                      {PROP_RECEIVES, kObject},
                                      {PROP_CATALOGUE, kInt}});
      status < 0)
    return status;
  ObjectArg *receives = nullptr;
  std::string kind;
  if (int32_t status = read_create_call(checked, &receives, &kind); status < 0) return status;
  if (kind != "manager")
    return checked.bad(PROP_CLASS, "asks the root for a '" + kind + "'; the root makes only a manager");
  auto manager = std::make_unique<Manager>();
  // The catalogue is optional; without it the manager keeps the value it was constructed with.
  if (ObjectArg *catalogue = checked.first(PROP_CATALOGUE)) manager->catalogue = catalogue->value.int32;
  // adopt takes over the unique_ptr, so the object system holds the manager from here on and the
  // caller gets only a handle.
  receives->value.object = system.adopt(std::move(manager))->handle();
  return OUTPUT_OK;
}

// Makes the two kinds of object a manager can create. Both share the describing step, and the
// handle is stored only after the object has been filled in and adopted.
int32_t manager_create(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  if (int32_t status = open_manager_call(system, handle, checked, {{PROP_NAMESPACE, kText},
                                                                   {PROP_CLASS, kText},
                                                                   {PROP_RECEIVES, kObject},
                                                                   {148, kInt},
                                                                   {PROP_NAME, kText},
                                                                   {PROP_LABEL, kText},
                                                                   {PROP_SECOND_LABEL, kText}});
      status < 0)
    return status;
  ObjectArg *receives = nullptr;
  std::string kind;
  if (int32_t status = read_create_call(checked, &receives, &kind); status < 0) return status;
  // Absent texts become empty strings rather than errors. Property 148 is entered only when the
  // call gives it, so a missing entry stays distinct from an entry of 0.
  auto describe = [&](OutputObject &object) {
    object.name = optional_text(checked, PROP_NAME).value_or("");
    object.label = optional_text(checked, PROP_LABEL).value_or("");
    object.second_label = optional_text(checked, PROP_SECOND_LABEL).value_or("");
    if (ObjectArg *p148 = checked.first(148)) object.properties[148] = p148->value.int32;
  };
  if (kind == "data") {
    auto data = std::make_unique<DataObject>();
    describe(*data);
    // Has to follow describe, which sets the name copied here.
    data->table->name = data->name;
    // Records whether a naming context is open at the moment of creation; opening or closing one
    // later in manager_name_context does not change the mark.
    data->in_name_context = system.name_context_depth > 0;
    receives->value.object = system.adopt(std::move(data))->handle();
  } else if (kind == "matrix") {
    auto matrix = std::make_unique<MatrixObject>();
    describe(*matrix);
    receives->value.object = system.adopt(std::move(matrix))->handle();
  } else {
    // Any other class is refused before an object is made, so nothing is left behind in the
    // system.
    return checked.bad(PROP_CLASS, "asks for a '" + kind + "'; a manager makes 'data' and 'matrix' objects");
  }
  return OUTPUT_OK;
}

int32_t manager_create_folder(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  if (int32_t status = open_manager_call(system, handle, checked, {{PROP_RECEIVES, kObject},
                                                                   {PROP_NAME, kText},
                                                                   {PROP_LABEL, kText},
                                                                   {PROP_FOLDER_FLAG, kFlag}});
      status < 0)
    return status;
  ObjectArg *receives = checked.first(PROP_RECEIVES);
  if (receives == nullptr) return checked.missing(PROP_RECEIVES);
  std::optional<std::string> name = optional_text(checked, PROP_NAME);
  // A folder needs a name that is not empty, unlike the objects of manager_create, where a missing
  // name is accepted as "".
  if (!name || name->empty()) return checked.missing(PROP_NAME);
  auto folder = std::make_unique<Folder>();
  folder->name = *name;
  folder->label = optional_text(checked, PROP_LABEL).value_or("");
  if (ObjectArg *flag = checked.first(PROP_FOLDER_FLAG)) folder->flag = flag->value.flag.value != 0;
  // The unique_ptr is given up here, so the pointer returned by adopt is the one to use for
  // opening the folder and for its handle.
  Folder *made = system.adopt(std::move(folder));
  system.open_folder(made);
  receives->value.object = made->handle();
  return OUTPUT_OK;
}

// Joins a data object and a template into a table instance, which manager_render prints later. All
// checks come before the first adopt, so a refused call creates neither an instance nor graph
// data.
int32_t manager_bind_template(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  if (int32_t status = open_manager_call(system, handle, checked, {{PROP_INSTANCE, kObject},
                                                                   {PROP_BOUND_DATA, kObject},
                                                                   {PROP_TEMPLATE, kText},
                                                                   {PROP_GRAPH_DATA_SLOT, kSlot},
                                                                   {PROP_BIND_FLAG, kFlag}});
      status < 0)
    return status;
  // The first entry of property 0 receives the instance; the data object is the
  // second entry of property 0, or the entry of property 504.
  std::vector<ObjectArg *> zero = checked.all(PROP_INSTANCE);
  if (zero.empty()) return checked.missing(PROP_INSTANCE);
  ObjectArg *receives = zero[0];
  ObjectArg *data_arg = checked.first(PROP_BOUND_DATA);
  // Property 504 wins when both forms are present. With entries 0, 0 and no 504, the first
  // receives the instance and the second is the data; with 0, 0, 504 the second 0 is not looked
  // at; with a single 0 and no 504 there is nothing to bind and the call fails.
  if (data_arg == nullptr && zero.size() > 1) data_arg = zero[1];
  if (data_arg == nullptr) return checked.fail(OUTPUT_MISSING_ARGUMENT, "no data object to bind");
  DataObject *data = as<DataObject>(system.lookup(data_arg->value.object), ObjectKind::DataObject);
  if (data == nullptr) return checked.fail(OUTPUT_NOT_AN_OBJECT, "the object to bind is not a data object");
  const TableTemplate *found = nullptr;
  // Both template kinds are accepted here; the kind decides later whether manager_render prints
  // the instance or passes over it.
  if (int32_t status = read_template(checked, {TemplateKind::Table, TemplateKind::GraphData}, "template",
                                     "a table or graph-data template", &found);
      status < 0)
    return status;
  // Only the state in which columns are still being defined is refused.
  if (data->state == DataObject::State::DefiningColumns)
    return checked.fail(OUTPUT_WRONG_STATE, "data object '" + data->name + "' is bound before its columns were ended");
  // An absent slot is fine and means that no graph-data object is made. A slot that is present
  // must have an address, since the handle is written through it below.
  ObjectArg *slot = checked.first(PROP_GRAPH_DATA_SLOT);
  if (slot != nullptr && slot->value.slot == nullptr)
    return checked.bad(PROP_GRAPH_DATA_SLOT, "gives no slot for the graph-data handle");

  auto instance = std::make_unique<TableInstance>();
  instance->name = data->name;
  instance->data = data;
  // The template pointer is kept because manager_render reads its kind.
  instance->table_template = found;
  if (ObjectArg *flag = checked.first(PROP_BIND_FLAG)) instance->flag_2640 = flag->value.flag.value != 0;
  if (slot != nullptr) {
    auto graph_data = std::make_unique<GraphDataObject>();
    graph_data->name = data->name;
    // Points at the same table as the data object instead of building a second one, so a change
    // made to that table is seen from both sides.
    graph_data->table = data->table;
    // Adopted before the instance, which keeps the returned pointer; the caller gets the handle
    // through the slot.
    instance->graph_data = system.adopt(std::move(graph_data));
    *slot->value.slot = instance->graph_data->handle();
  }
  receives->value.object = system.adopt(std::move(instance))->handle();
  return OUTPUT_OK;
}

// Prints an instance made by manager_bind_template. An instance bound to a graph-data template is
// a success without output, not an error.
int32_t manager_render(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  if (int32_t status = open_manager_call(system, handle, checked, {{PROP_INSTANCE, kObject}}); status < 0)
    return status;
  ObjectArg *arg = checked.first(PROP_INSTANCE);
  if (arg == nullptr) return checked.missing(PROP_INSTANCE);
  TableInstance *instance = as<TableInstance>(system.lookup(arg->value.object), ObjectKind::TableInstance);
  if (instance == nullptr) return checked.fail(OUTPUT_NOT_AN_OBJECT, "the object to render is not a table instance");
  // Graph data is drawn by the graph that names it, not printed.
  if (instance->table_template->kind == TemplateKind::GraphData) return OUTPUT_OK;
  // The rendered table is built at the time of this call, not when the instance was bound, and
  // handed straight to the sink.
  system.sink().table(build_rendered_table(*instance));
  return OUTPUT_OK;
}

// Ignores its arguments, so there is no MethodArgs to report through; the failure goes directly to
// the system, with the method name put in front by hand.
int32_t manager_flush(HostObject *handle, void *bound, void *user, int, ObjectArg *) {
  ObjectSystem &system = system_of(bound);
  if (manager_of(system, handle) == nullptr)
    return system.fail(OUTPUT_NOT_AN_OBJECT, std::string(method_name(user)) + ": not an output manager");
  system.sink().flush();
  return OUTPUT_OK;
}

// One method both opens and closes a context: a call without arguments closes the innermost, a
// call with a name opens another. Only the depth is kept, not the name. After open, open, close
// the depth is 1, so data objects created then are still marked as inside a context.
int32_t manager_name_context(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  if (int32_t status = open_manager_call(system, handle, checked, {{PROP_NAME_CONTEXT, kText}}); status < 0)
    return status;
  if (count == 0) {
    // Keeps the depth from falling below zero when there are more closes than opens.
    if (system.name_context_depth == 0) return checked.fail(OUTPUT_WRONG_STATE, "no naming context is open");
    --system.name_context_depth;
    return OUTPUT_OK;
  }
  if (checked.first(PROP_NAME_CONTEXT) == nullptr) return checked.missing(PROP_NAME_CONTEXT);
  ++system.name_context_depth;
  return OUTPUT_OK;
}

// Gathers name, labels, tables and variables into a RenderedGraph and passes it to the sink in the
// last step, so a call that fails on the way sends no graph.
int32_t manager_render_graph(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  if (int32_t status = open_manager_call(system, handle, checked, {{PROP_NAME, kText},
                                                                   {PROP_LABEL, kText},
                                                                   {PROP_SECOND_LABEL, kText},
                                                                   {PROP_TEMPLATE, kText},
                                                                   {PROP_GRAPH_DATA, kHandles},
                                                                   {PROP_VARIABLE_NAME, kText},
                                                                   {PROP_VARIABLE_VALUE, kVariableValue}});
      status < 0)
    return status;
  std::optional<std::string> name = optional_text(checked, PROP_NAME);
  // Only an absent name is refused here; an empty one passes, unlike in manager_create_folder.
  if (!name) return checked.missing(PROP_NAME);
  const TableTemplate *found = nullptr;
  if (int32_t status = read_template(checked, {TemplateKind::Graph}, "graph template", "a graph template", &found);
      status < 0)
    return status;

  RenderedGraph graph;
  graph.name = *name;
  graph.label = optional_text(checked, PROP_LABEL).value_or("");
  graph.second_label = optional_text(checked, PROP_SECOND_LABEL).value_or("");
  graph.template_path = std::string(found->path);
  // The property may be given several times; the lists are joined in the order of the call. That
  // order matters, because the drawings take their columns from the first data table.
  for (ObjectArg *list : checked.all(PROP_GRAPH_DATA)) {
    const int entries = list->value.counted.length;
    auto *const *handles = static_cast<HostObject *const *>(list->value.counted.address);
    // A list of length 0 may have a null address and adds nothing. A null address with entries, or
    // a negative length, is refused before the loop reads a handle.
    if (entries < 0 || (entries > 0 && handles == nullptr))
      return checked.bad(PROP_GRAPH_DATA, "is a handle list with a negative count or no address");
    for (int i = 0; i < entries; ++i) {
      GraphDataObject *data = as<GraphDataObject>(system.lookup(handles[i]), ObjectKind::GraphData);
      // One wrong handle refuses the whole graph, even when the ones before it were found.
      if (data == nullptr) return checked.bad(PROP_GRAPH_DATA, "holds a handle that is not graph data");
      graph.data.push_back(data->table);
    }
  }
  Variables variables;
  // Must come before the title, which template_title works out from the template and these
  // variables.
  if (int32_t status = checked.read_variables(&variables); status < 0) return status;
  graph.variables = variables.all();
  // Without a title from the template the field is left alone, and GraphInput::title falls back to
  // the label.
  if (std::optional<std::string> title = template_title(*found, variables)) graph.title = *title;
  system.sink().graph(graph);
  return OUTPUT_OK;
}

}  // namespace vekhost::output::methods
