/* Graph data objects and graph calls on the output manager. */
#include "output/graphs/graph_objects.h"

#include <cstdio>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"

namespace {

// Wraps the host's object methods in two sequences: one fills a data object row by row, the other
// gathers the arguments of a graph and issues them in a single call. For data the order is
// begin_graph_data, add_graph_column, bind_graph_data, append_graph_row once per row, then
// end_graph_data, with GraphData carrying the handles from step to step. The graph handle it holds
// then goes to begin_graph_call, and the GraphCall collects variables until issue_graph. Calls on
// a null object are skipped, so after a failed creation the later steps pass without effect.
void call(HostObject *object, int method, int count, ObjectArg *args) {
  if (object != nullptr) wobmth_A(object, nullptr, method, count, args);
}

void add_argument(GraphCall *graph, const ObjectArg &arg) {
  if (graph->count < GRAPH_CALL_MAX_ARGS) graph->args[graph->count++] = arg;
}

void add_variable(GraphCall *graph, const char *name, const ObjectArg &value) {
  // A name and its value go in together or not at all: at a count of 94 both fit, at 95 the pair
  // is dropped, so a name never stands without its value.
  if (graph->count + 2 > GRAPH_CALL_MAX_ARGS) return;
  add_argument(graph, string_arg(PROP_DYNAMIC_NAME, graph_text(name)));
  add_argument(graph, value);
}

}  // namespace

HostString graph_text(const char *text) { return host_make_string(text, static_cast<int>(std::strlen(text))); }

HostString graph_numbered_text(const char *format, int value) {
  return host_format_string(format, static_cast<int>(std::strlen(format)), value);
}

void begin_graph_data(HostObject *manager, HostString name, GraphData *out) {
  *out = GraphData{manager, nullptr, nullptr, nullptr};
  ObjectArg context[1] = {text_arg(PROP_NAME_CONTEXT, "DS")};
  call(manager, OBJ_NAME_CONTEXT, 1, context);
  ObjectArg create[6] = {text_arg(PROP_CLASS_FAMILY, "zdx"), text_arg(PROP_OBJECT_KIND, "data"),
                         receive_arg(PROP_RECEIVES),         int_arg(PROP_DATA_ROLE, -1),
                         string_arg(PROP_NAME, name),        string_arg(PROP_LABEL, name)};
  // The new object comes back in create[2], the receiving argument, so the index read below must
  // follow any reordering of the list. On failure data_object stays null.
  if (manager != nullptr && wobmth_A(manager, nullptr, OBJ_CREATE, 6, create) >= 0)
    out->data_object = create[2].value.object;
}

void add_graph_column(GraphData *data, int type, void *address, HostString name, const char *column_template,
                      int text_width) {
  // Five entries are the largest case, a text column with a template; a numeric column with a
  // template uses four.
  ObjectArg args[5];
  int n = 0;
  args[n++] = int_arg(PROP_COLUMN_TYPE, type);
  if (type == OBJECT_COLUMN_TEXT) args[n++] = int_arg(PROP_TEXT_LENGTH, text_width);
  args[n++] = address_arg(PROP_VALUE_ADDRESS, address);
  if (column_template != nullptr) args[n++] = string_arg(PROP_TEMPLATE, graph_text(column_template));
  args[n++] = string_arg(PROP_NAME, name);
  call(data->data_object, OBJ_ADD_COLUMN, n, args);
}

void bind_graph_data(GraphData *data, HostString template_path, bool bind_flag, bool data_under_504) {
  call(data->data_object, OBJ_END_COLUMNS, 0, nullptr);
  if (data->manager == nullptr || data->data_object == nullptr) return;
  ObjectArg bind[5];
  int n = 0;
  bind[n++] = receive_arg(PROP_INSTANCE);
  const int16_t data_property = data_under_504 ? int16_t{PROP_BOUND_DATA} : int16_t{PROP_INSTANCE};
  bind[n++] = object_arg(data_property, data->data_object);
  bind[n++] = string_arg(PROP_TEMPLATE, template_path);
  ObjectArg slot{};
  slot.property = PROP_GRAPH_DATA_SLOT;
  slot.type = ARG_HANDLE_SLOT;
  // The slot holds the address of the caller's own field, so the GraphData must stay where it is
  // until the handle has been filled in.
  slot.value.slot = &data->graph_data;
  bind[n++] = slot;
  if (bind_flag) bind[n++] = flag_arg(PROP_BIND_FLAG, 1);
  // The instance is read from bind[0], so the receiving argument must stay first; the optional
  // flag is therefore added at the end.
  if (wobmth_A(data->manager, nullptr, OBJ_BIND_TEMPLATE, n, bind) >= 0) data->table_instance = bind[0].value.object;
}

// No values are passed: the row is taken from the addresses given to add_graph_column, so callers
// store the values there first.
void append_graph_row(GraphData *data) { call(data->data_object, OBJ_APPEND_ROW, 0, nullptr); }

void end_graph_data(GraphData *data) {
  call(data->data_object, OBJ_CLOSE, 0, nullptr);
  if (data->table_instance != nullptr) {
    ObjectArg render[1] = {object_arg(PROP_INSTANCE, data->table_instance)};
    call(data->manager, OBJ_RENDER, 1, render);
  }
  // Without arguments this ends the context that begin_graph_data opened on the manager. It is
  // outside the test above because the context is open even when the binding failed.
  call(data->manager, OBJ_NAME_CONTEXT, 0, nullptr);
}

void begin_graph_call(GraphCall *graph, HostString name, HostString label, HostString second_label,
                      HostString template_path, HostObject *graph_data) {
  graph->count = 0;
  graph->handles[0] = graph_data;
  add_argument(graph, string_arg(PROP_NAME, name));
  add_argument(graph, string_arg(PROP_LABEL, label));
  if (second_label != nullptr) add_argument(graph, string_arg(PROP_SECOND_LABEL, second_label));
  add_argument(graph, string_arg(PROP_TEMPLATE, template_path));
  ObjectArg list{};
  list.property = PROP_GRAPH_DATA;
  list.type = ARG_HANDLE_LIST;
  list.value.counted.length = 1;
  // The list points into the GraphCall itself, so the struct must not be copied or moved between
  // this call and issue_graph.
  list.value.counted.address = graph->handles;
  add_argument(graph, list);
}

void graph_variable_string(GraphCall *graph, const char *name, HostString value) {
  add_variable(graph, name, string_arg(PROP_DYNAMIC_VALUE, value));
}

void graph_variable_int(GraphCall *graph, const char *name, int value) {
  add_variable(graph, name, int_arg(PROP_DYNAMIC_VALUE, value));
}

void graph_variable_double(GraphCall *graph, const char *name, double value) {
  ObjectArg arg{};
  arg.property = PROP_DYNAMIC_VALUE;
  arg.type = ARG_DOUBLE;
  arg.value.real = value;
  add_variable(graph, name, arg);
}

void graph_indexed_name(char *buffer, int capacity, const char *name, int index) {
  std::snprintf(buffer, static_cast<size_t>(capacity), "%s%d", name, index);
}

void issue_graph(HostObject *manager, GraphCall *graph) { call(manager, OBJ_RENDER_GRAPH, graph->count, graph->args); }
