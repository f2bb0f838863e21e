/* The convergence-status table printed after a fit: one row whose reason text
   names the criterion that stopped the fit, or why it did not converge, from the
   engine's convergence status and criterion. */
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"
#include "output/tables/report_tables.h"

namespace {

enum {
  MSG_CONVERGENCE_STATUS = 600,
  MSG_NOT_CONVERGED = 620,
  COLUMN_STRING_HANDLE = 66,
  HIGHEST_STATUS = 9,
  LOWEST_FAILURE = -10,
  MSG_EM_CYCLE_LIMIT = 631,
  MSG_NODES_NOT_SETTLED = 632,
  MSG_NOT_FITTED = 633,
  STATUS_STOPPED_BY_HOOK = -12,
  TECHNIQUE_EM = -1
};

/* Reason message of statuses 1 to 9: the optimizer's criteria 1 to 8, then the EM
   convergence (9, message 612; 611 is not a reason). */
constexpr int kReasonMessages[HIGHEST_STATUS + 1] = {0, 603, 604, 605, 606, 607, 608, 609, 610, 612};
/* Reason message of the optimizer's failures -1 to -10. */
constexpr int kFailureMessages[-LOWEST_FAILURE] = {621, 622, 623, 624, 625, 626, 627, 628, 629, 630};

/* A fit that did not converge names why: the optimizer's failure, the EM cycle
   limit (-1 of EM), nodes the estimates kept leaving (the iteration hook's stop),
   or no fit at all. */
int failure_reason(int status, bool em) {
  if (status == -1 && em) return MSG_EM_CYCLE_LIMIT;
  if (status <= -1 && status >= LOWEST_FAILURE) return kFailureMessages[-1 - status];
  if (status == STATUS_STOPPED_BY_HOOK) return MSG_NODES_NOT_SETTLED;
  return MSG_NOT_FITTED;
}

void add_column(HostObject *data, int type, void *value, const char *name) {
  ObjectArg args[3] = {int_arg(PROP_COLUMN_TYPE, type), address_arg(PROP_VALUE_ADDRESS, value),
                       string_arg(PROP_NAME, host_make_string(name, static_cast<int>(std::strlen(name))))};
  if (data != nullptr) wobmth_A(data, nullptr, OBJ_ADD_COLUMN, 3, args);
}

}  // namespace

int print_convergence_status(void) {
  ProcState *state = current_proc_state();
  if (state == nullptr || state->output_context == nullptr) return 0;
  OutputContext *context = state->output_context;
  begin_output_table(&context->manager, &context->data_object, PROC_MESSAGE_CATALOGUE, MSG_CONVERGENCE_STATUS,
                     nullptr, 0, "ConvergenceStatus");
  // Status shows the engine's convergence status; the reason text is chosen by it.
  int32_t shown_status = 0;
  HostString reason = nullptr;
  add_column(context->data_object, OBJECT_COLUMN_INTEGER, &shown_status, "Status");
  add_column(context->data_object, COLUMN_STRING_HANDLE, &reason, "Reason");
  // A failed binding must not leave the previous table's instance to be printed again.
  context->table_instance = nullptr;
  instantiate_output_table(&context->manager, &context->data_object, &context->table_instance,
                           "Ordo.VEK.ConvergenceStatus");

  int status = 0;
  double criterion = 0;
  EngineInstance *instance = state->engine_instance;
  if (instance != nullptr && instance->methods != nullptr && instance->methods->get_info != nullptr) {
    instance->methods->get_info(instance, INFO_CONVERGENCE_STATUS, &status, nullptr, 0);
    instance->methods->get_info(instance, INFO_CONVERGENCE_CRITERION, &criterion, nullptr, 0);
  }
  shown_status = status;
  if (status >= 1 && status <= HIGHEST_STATUS) {
    reason = host_message_string_args(PROC_MESSAGE_CATALOGUE, kReasonMessages[status], criterion);
  } else {
    const bool em = state->model_block.technique == TECHNIQUE_EM;
    reason = host_message_string_args(PROC_MESSAGE_CATALOGUE, failure_reason(status, em));
    host_message(PROC_MESSAGE_CATALOGUE, MSG_NOT_CONVERGED);
  }

  if (context->data_object != nullptr) {
    wobmth_A(context->data_object, nullptr, OBJ_APPEND_ROW, 0, nullptr);
    wobmth_A(context->data_object, nullptr, OBJ_CLOSE, 0, nullptr);
  }
  if (context->table_instance != nullptr && context->manager != nullptr) {
    ObjectArg render[1] = {object_arg(PROP_INSTANCE, context->table_instance)};
    wobmth_A(context->manager, nullptr, OBJ_RENDER, 1, render);
  }
  return 0;
}
