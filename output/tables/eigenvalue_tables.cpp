/* The eigenvalue table of each group's polychoric correlation matrix, with the
   differences of neighbours, the proportions of the eigenvalue sum and their
   cumulative sums; the table's binding keeps a graph-data handle from which the
   scree and variance-explained graphs draw. */
#include <cmath>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "include/missing_values.h"
#include "output/graphs/graph_requests.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"
#include "output/tables/report_tables.h"

namespace {

// Prints one eigenvalue table per group and, when asked, the graphs drawn from it.
// print_eigenvalues_and_scree gets each group's values from the engine and hands them to
// print_group, which creates the table object, binds its columns to local variables and appends a
// row after each refill from eigenvalue_row. The table object, its instance and the graph-data
// handle are kept in the output context and overwritten by the next group, so a group's graphs
// have to be drawn before the next table is begun.
enum {
  MSG_TITLE_ONE = 704,
  MSG_TITLE_GROUP = 708,
  MSG_EIGENVALUES_LABEL = 701, /* host catalogue 0 */
  MSG_GROUP_CONTENTS = 1203,
  HOST_CATALOGUE = 0,
  TITLE_BYTES = 120,
  EIGENVALUE_WIDTH = 10
};

HostString literal(const char *text) { return host_make_string(text, static_cast<int>(std::strlen(text))); }

// Passes the address of a handle variable instead of a handle, so the receiver can store through
// it; the variable therefore has to outlive the call that binds it.
ObjectArg slot_arg(int16_t property, HostObject **slot) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_HANDLE_SLOT;
  arg.value.slot = slot;
  return arg;
}

// Skips a null object and drops the status, so it suits only steps whose failure need not stop the
// table. Calls that hand back an object go to wobmth_A directly and test the status.
void call(HostObject *object, int method, int count, ObjectArg *args) {
  if (object != nullptr) wobmth_A(object, nullptr, method, count, args);
}

HostObject *open_group_folder(OutputContext *context, const ProcState *state, const GroupRecord &group) {
  const ModelBlock &block = state->model_block;
  ObjectArg args[4] = {receive_arg(PROP_RECEIVES), string_arg(PROP_NAME, literal("Group")),
                       flag_arg(PROP_FOLDER_FLAG, 0),
                       string_arg(PROP_LABEL, host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_GROUP_CONTENTS,
                                                                       block.group_var_name_length,
                                                                       block.group_var_name, group.value_length,
                                                                       group.value_text))};
  // The receiving argument is read only after a non-negative status; otherwise the group's table
  // is printed without a folder of its own.
  if (context->manager == nullptr || wobmth_A(context->manager, nullptr, OBJ_CREATE_FOLDER, 4, args) < 0)
    return nullptr;
  return args[0].value.object;
}

void add_number_column(HostObject *data, int type, void *value, const char *name, int decimals) {
  ObjectArg args[5];
  int n = 0;
  args[n++] = int_arg(PROP_COLUMN_TYPE, type);
  args[n++] = address_arg(PROP_VALUE_ADDRESS, value);
  // A negative count means no explicit layout: three arguments go out instead of five, and width
  // and decimals are left unset.
  if (decimals >= 0) {
    args[n++] = int_arg(PROP_DECIMALS, decimals);
    args[n++] = int_arg(PROP_WIDTH, EIGENVALUE_WIDTH);
  }
  args[n++] = string_arg(PROP_NAME, literal(name));
  call(data, OBJ_ADD_COLUMN, n, args);
}

// v must hold item_count values. The order is fixed: object, title, columns, end of columns,
// template binding, rows, close, render.
void print_group(ProcState *state, int g, bool several, const double *v) {
  OutputContext *context = state->output_context;
  const ModelBlock &block = state->model_block;
  const int n = block.item_count;
  double sum = 0.0;
  double largest = 0.0;
  for (int i = 0; i < n; ++i) {
    // Missing values are left out, so one of them does not spoil the sum or the scale of the whole
    // table.
    if (is_missing(v[i])) continue;
    sum += v[i];
    // Absolute values, because a polychoric matrix need not be positive definite and can have
    // negative eigenvalues.
    largest = std::fmax(largest, std::fabs(v[i]));
  }
  /* A sum lost against the largest eigenvalue is rounding, not variance. */
  if (largest + 0.001 * sum == largest) sum = 0.0;
  // For 2.0, 0.7 and 0.3 the sum is 3.0 and the bound 0.002, so proportions are shown. If all
  // values are missing, both sides are 0 and the two columns are dropped.
  const bool proportions = sum > 0.001 * largest;

  char title[TITLE_BYTES];
  int title_length = 0;
  if (several) {
    const GroupRecord &group = state->group_model.groups[g];
    title_length = host_message_text(title, TITLE_BYTES, PROC_MESSAGE_CATALOGUE, MSG_TITLE_GROUP,
                                     block.group_var_name_length, block.group_var_name, group.value_length,
                                     group.value_text);
  } else {
    title_length = host_message_text(title, TITLE_BYTES, PROC_MESSAGE_CATALOGUE, MSG_TITLE_ONE);
  }
  if (title_length < 0) title_length = 0;
  // Cuts the length to the buffer and to the first null byte: a reported 150 becomes at most 120.
  // With length 0 the unfilled buffer is not read at all.
  title_length = static_cast<int>(strnlen(title, title_length < TITLE_BYTES ? title_length : TITLE_BYTES));

  ObjectArg create[6] = {text_arg(PROP_CLASS_FAMILY, "zdx"), text_arg(PROP_OBJECT_KIND, "data"),
                         receive_arg(PROP_RECEIVES), int_arg(PROP_DATA_ROLE, -1),
                         string_arg(PROP_LABEL, host_message_string(HOST_CATALOGUE, MSG_EIGENVALUES_LABEL)),
                         string_arg(PROP_NAME, literal("Eigenvalues"))};
  // Cleared before the create call, so a failure leaves null here and not the previous group's
  // table.
  context->eigen_data_object = nullptr;
  if (context->manager == nullptr || wobmth_A(context->manager, nullptr, OBJ_CREATE, 6, create) < 0) return;
  HostObject *data = create[2].value.object;
  context->eigen_data_object = data;
  if (data == nullptr) return;
  ObjectArg dynamic[2] = {string_arg(PROP_DYNAMIC_NAME, literal("titleValue")),
                          string_arg(PROP_DYNAMIC_VALUE, host_make_string(title, title_length))};
  call(data, OBJ_SET_DYNAMIC, 2, dynamic);

  int32_t number = 0;
  // The columns are bound to these variables by address, so they must stay in scope until the
  // table is closed.
  double eigenvalue = 0, difference = 0, proportion = 0, cumulative = 0;
  if (several) {
    const GroupRecord &group = state->group_model.groups[g];
    ObjectArg args[5] = {string_arg(PROP_NAME, host_make_string(block.group_var_name, block.group_var_name_length)),
                         string_arg(PROP_TEMPLATE, literal("Group")), int_arg(PROP_COLUMN_TYPE, OBJECT_COLUMN_TEXT),
                         int_arg(PROP_TEXT_LENGTH, group.value_length),
                         address_arg(PROP_VALUE_ADDRESS, const_cast<char *>(group.value_text))};
    call(data, OBJ_ADD_COLUMN, 5, args);
  }
  // One decimal count, taken from the largest magnitude, serves both Eigenvalue and Difference, so
  // the two columns line up.
  const int decimals = host_fit_decimals(largest / 10.0, EIGENVALUE_WIDTH);
  add_number_column(data, OBJECT_COLUMN_INTEGER, &number, "Number", -1);
  add_number_column(data, OBJECT_COLUMN_DOUBLE, &eigenvalue, "Eigenvalue", decimals);
  add_number_column(data, OBJECT_COLUMN_DOUBLE, &difference, "Difference", decimals);
  if (proportions) {
    add_number_column(data, OBJECT_COLUMN_DOUBLE, &proportion, "Proportion", -1);
    add_number_column(data, OBJECT_COLUMN_DOUBLE, &cumulative, "Cumulative", -1);
  }
  call(data, OBJ_END_COLUMNS, 0, nullptr);
  context->table_instance = nullptr;
  // The bind call gets the address of this context member, not of a local, because the graphs use
  // the handle after this function has returned.
  context->eigen_graph_data = nullptr;
  // PROP_INSTANCE occurs twice on purpose: the first entry receives the new instance, the second
  // passes in the data object.
  ObjectArg bind[4] = {receive_arg(PROP_INSTANCE), object_arg(PROP_INSTANCE, data),
                       string_arg(PROP_TEMPLATE, literal("Ordo.VEK.Eigenvalues")),
                       slot_arg(PROP_GRAPH_DATA_SLOT, &context->eigen_graph_data)};
  if (wobmth_A(context->manager, nullptr, OBJ_BIND_TEMPLATE, 4, bind) >= 0) context->table_instance = bind[0].value.object;

  EigenvalueRow row{};
  double running = 0.0;
  for (int i = 0; i < n; ++i) {
    // A sum of 0.0 tells eigenvalue_row to give missing proportions, in step with the columns left
    // out above.
    eigenvalue_row(v, n, i, proportions ? sum : 0.0, &running, &row);
    number = i + 1;
    eigenvalue = row.eigenvalue;
    difference = row.difference;
    proportion = row.proportion;
    cumulative = row.cumulative;
    call(data, OBJ_APPEND_ROW, 0, nullptr);
  }
  call(data, OBJ_CLOSE, 0, nullptr);
  if (context->table_instance != nullptr) {
    ObjectArg render[1] = {object_arg(PROP_INSTANCE, context->table_instance)};
    call(context->manager, OBJ_RENDER, 1, render);
  }
}

}  // namespace

// Call with i rising from 0 and *cumulative starting at 0. For 2.0, 0.7, 0.3 and sum 3.0, the
// second row gets difference 0.4, proportion 0.233 and cumulative 0.9.
void eigenvalue_row(const double *v, int n, int i, double sum, double *cumulative, EigenvalueRow *row) {
  // The running total is left untouched, so later rows go on from the last value that was present.
  if (is_missing(v[i])) {
    row->eigenvalue = row->difference = MISSING_I;
    row->proportion = row->cumulative = MISSING_UNDERSCORE;
    return;
  }
  row->eigenvalue = v[i];
  // Tested before v[i + 1] is read, which would lie past the end on the last row. That row gets a
  // different missing code from a row whose neighbour is missing.
  if (i + 1 >= n)
    row->difference = MISSING_UNDERSCORE;
  else
    row->difference = is_missing(v[i + 1]) ? MISSING_STANDARD : v[i] - v[i + 1];
  if (sum > 0.0) {
    row->proportion = v[i] / sum;
    *cumulative += row->proportion;
    row->cumulative = *cumulative;
  } else {
    row->proportion = row->cumulative = MISSING_UNDERSCORE;
  }
}

int print_eigenvalues_and_scree(ProcState *state) {
  if (state == nullptr || state->output_context == nullptr) return 0;
  const bool several = state->group_model.group_count > 1 && state->group_model.groups != nullptr;
  // Three groups with records give three tables; a positive count without records gives one
  // ungrouped table; a count of zero gives none.
  const int groups = several ? state->group_model.group_count : (state->group_model.group_count > 0 ? 1 : 0);
  const uint8_t *flags = state->model_block.print_flags;
  const bool plots = flags[PRINT_SCREE] != 0 || flags[PRINT_ALL] != 0;
  EngineInstance *instance = state->engine_instance;
  for (int g = 0; g < groups; ++g) {
    HostObject *folder = several ? open_group_folder(state->output_context, state, state->group_model.groups[g]) : nullptr;
    // Reset for each group, so a group for which the engine supplies no values is skipped and does
    // not repeat the last one's.
    const double *v = nullptr;
    if (instance != nullptr && instance->methods != nullptr && instance->methods->get_info != nullptr)
      instance->methods->get_info(instance, INFO_EIGENVALUES, &v, nullptr, g);
    if (v != nullptr) {
      print_group(state, g, several, v);
      /* The graphs draw from this group's table, so they follow it. */
      if (plots) plot_scree_and_variance(state, g);
    }
    close_output_folder(folder);
  }
  return 0;
}
