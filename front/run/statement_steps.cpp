/* process_statements: the statement step of set-up. PROC options first, then the
   model either from INMODEL= or from the model statements; codes from RC_ABORT up
   go to the host after each statement step, and the next step still runs so that
   its errors are reported too. */
#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/input_model/model_dataset_reader.h"
#include "front/model/model_scopes.h"
#include "front/model/parameter_names.h"
#include "front/roles/roles_from_model.h"
#include "front/roles/roles_from_statements.h"
#include "front/run/statement_steps.h"
#include "front/statements/proc_options_reader.h"
#include "front/statements/slope_prior_use.h"

namespace {

/* Generated parameter names are numbered from this stem. */
constexpr char kGeneratedNameStem[] = "__";

void hand_over_abort_code(const ProcState *state) {
  if (state->return_code >= RC_ABORT) host_set_rc(state->return_code, 0);
}

}  // namespace

int process_statements(ProcState *state) {
  state->options.generated_name_stem = kGeneratedNameStem;
  state->options.generated_name_stem_length = static_cast<int>(sizeof kGeneratedNameStem) - 1;

  const int options = read_proc_options(state);
  if (options != 0) return options;

  if (state->options.inmodel != nullptr) {
    const int model = read_model_dataset(state);
    if (model != 0) return model;
    return setup_roles_from_model_dataset(state);
  }

  setup_roles_from_statements(state);
  /* The items and their response models are known from here on. */
  if (state->return_code < RC_ABORT) check_statement_slope_prior(state);
  hand_over_abort_code(state);
  build_model_scopes(state);
  hand_over_abort_code(state);
  number_named_parameters(state);
  hand_over_abort_code(state);
  /* Every step has reported its errors; a model built past one is not the model
     the statements describe, so set-up stops here. */
  return state->return_code >= RC_ABORT ? 1 : 0;
}
