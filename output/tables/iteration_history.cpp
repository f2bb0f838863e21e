/* The iteration history table, built row by row while the engine fits: the columns
   are bound to the engine's iteration record, so each call appends the record's
   values of that moment; the closing call (no record) prints the table. */
#include "front/host_calls/host_calls.h"
#include "front/proc_state.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"
#include "output/tables/report_tables.h"

namespace {

enum {
  MSG_ITERATION_HISTORY = 500,
  MSG_HEAD_ITERATION = 501,
  MSG_HEAD_EVALUATIONS = 502,
  MSG_HEAD_OBJECTIVE = 503,
  MSG_HEAD_CHANGE = 504,
  MSG_HEAD_MAX_GRADIENT = 505,
  MSG_HEAD_MAX_PARAMETER_CHANGE = 506,
  MSG_HEAD_CYCLES = 508,
  PROP_ROW_LABELS_ON = 332,
  TECHNIQUE_EM = -1
};

/* Columns point into the engine's record; the record is only read. */
void *member(const void *address) { return const_cast<void *>(address); }

// The columns keep the addresses of the record's fields, not their values. The record must
// therefore stay at the same address until the table is finished.
void open_table(ProcState *state, const IterationRecord *record) {
  OutputContext *context = state->output_context;
  const ModelBlock &block = state->model_block;
  begin_output_table(&context->manager, &context->data_object, PROC_MESSAGE_CATALOGUE, MSG_ITERATION_HISTORY, nullptr,
                     0, "IterHistory");
  HostObject *data = context->data_object;
  // The property is optional: a class without the method is passed over, and a negative status is
  // handed to check_method_status before the columns are added.
  if (data != nullptr && data->object_class->set_properties != nullptr) {
    ObjectArg property[1] = {int_arg(PROP_ROW_LABELS_ON, 1)};
    const int32_t status = data->object_class->set_properties(data, data->object_class->set_properties_bound,
                                                              CLASS_OP_SET_PROPERTIES, 1, property);
    if (status < 0) check_method_status(status);
  }
  HostObject **d = &context->data_object;
  const int c = PROC_MESSAGE_CATALOGUE;
  if (block.adaptive_quadrature != 0)
    add_integer_column(d, c, MSG_HEAD_CYCLES, member(&record->adaptive_cycles), nullptr, 0, "Cycles");
  // The EM technique fills other fields of the record. Iteration, Objective and Change keep their
  // column names but read em_cycle, em_objective and em_objective_change; there is no column for
  // evaluations or the gradient, and the largest parameter change is shown instead.
  if (block.technique != TECHNIQUE_EM) {
    add_integer_column(d, c, MSG_HEAD_ITERATION, member(&record->iteration), nullptr, 0, "Iteration");
    add_integer_column(d, c, MSG_HEAD_EVALUATIONS, member(&record->function_calls), nullptr, 0, "Evaluations");
    add_double_column(d, c, MSG_HEAD_OBJECTIVE, member(&record->objective), nullptr, 0, "Objective");
    add_double_column(d, c, MSG_HEAD_CHANGE, member(&record->objective_change), nullptr, 0, "Change");
    add_double_column(d, c, MSG_HEAD_MAX_GRADIENT, member(&record->max_gradient), nullptr, 0, "MaxGradient");
  } else {
    add_integer_column(d, c, MSG_HEAD_ITERATION, member(&record->em_cycle), nullptr, 0, "Iteration");
    add_double_column(d, c, MSG_HEAD_OBJECTIVE, member(&record->em_objective), nullptr, 0, "Objective");
    add_double_column(d, c, MSG_HEAD_CHANGE, member(&record->em_objective_change), nullptr, 0, "Change");
    add_double_column(d, c, MSG_HEAD_MAX_PARAMETER_CHANGE, member(&record->max_parameter_change), nullptr, 0,
                      "MaxParmChange");
  }
  // Cleared first, so that no instance pointer from an earlier table remains.
  context->table_instance = nullptr;
  instantiate_output_table(&context->manager, &context->data_object, &context->table_instance,
                           "Ordo.VEK.IterHistory");
  // Set even when no data object was obtained, so that opening is not tried again at each
  // iteration; the row append tests data_object for itself.
  state->iteration_table_open = 1;
}

}  // namespace

// Only the record of the opening call is bound. On later calls the pointer merely shows that this
// is not the closing call, so the caller has to update and pass the same record each time.
void iteration_history_callback(ProcState *state, const IterationRecord *record) {
  if (state == nullptr || state->output_context == nullptr) return;
  OutputContext *context = state->output_context;
  if (record == nullptr) {
    // A closing call without a preceding iteration finds no open table and prints nothing.
    if (state->iteration_table_open != 0) {
      finish_output_table(&context->manager, &context->data_object, &context->table_instance);
      state->iteration_table_open = 0;
    }
    return;
  }
  // The first record both opens the table and, through the append below, supplies its first row.
  if (state->iteration_table_open == 0) open_table(state, record);
  // The status of a row append is not looked at: a lost row must not stop the fit.
  if (context->data_object != nullptr) wobmth_A(context->data_object, nullptr, OBJ_APPEND_ROW, 0, nullptr);
}
