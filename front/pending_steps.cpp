/* Steps of the run that this build does not have yet. Each is a weak definition
   that reports itself once in the log and gives its caller the failure the caller
   handles; the real routine, when linked, replaces it. */
#include <cstring>

#include "front/host_calls.h"
#include "front/procedure_steps.h"
#include "front/by_group_steps.h"
#include "front/procedure_run.h"
#include "front/return_codes.h"
#include "output/item_curves.h"

#define VEK_PENDING __attribute__((weak))

namespace {
void report_missing(const char *text) { host_log_internal_error(text); }
void report_not_written(const char *option) {
  host_message(PROC_MESSAGE_CATALOGUE, MSG_OUTPUT_NOT_AVAILABLE, static_cast<int>(std::strlen(option)), option);
  if (ProcState *state = current_proc_state()) raise_return_code(state, RC_ERROR);
}
}  // namespace

VEK_PENDING void create_statement_context(void) {}
VEK_PENDING StatementGrammar *build_statement_grammar(void) { return nullptr; }
VEK_PENDING int run_host_parser(StatementGrammar *, void *) {
  report_missing("The statement parser is not available in this build.");
  return 1;
}
VEK_PENDING void *statement_context_root(void) { return nullptr; }
VEK_PENDING int statement_context_status(void) { return 1; }
VEK_PENDING int read_model_dataset(ProcState *) {
  report_missing("Reading a model data set is not available in this build.");
  return 1;
}
VEK_PENDING int input_model_roles(ProcState *, InputModelRoles *) { return 1; }
VEK_PENDING const char *input_model_item(ProcState *, int, int *length, int *) {
  *length = 0;
  return nullptr;
}
VEK_PENDING const char *input_model_factor(ProcState *, int, int *length) {
  *length = 0;
  return nullptr;
}
VEK_PENDING void keep_first_group_input_model(ProcState *) {}
/* An output data set that was asked for and is not written is an error the log shows. */
VEK_PENDING int write_scores_score_only(void) {
  report_not_written("OUT=");
  return 1;
}
VEK_PENDING int write_model_dataset(void) {
  report_not_written("OUTMODEL=");
  return 1;
}
VEK_PENDING int copy_model_dataset(void) {
  report_not_written("OUTMODEL=");
  return 1;
}

/* The model data set path and the descriptive output. */

VEK_PENDING int read_model_parameters(ProcState *) {
  report_missing("Reading parameters from a model data set is not available in this build.");
  return 1;
}
VEK_PENDING int read_model_priors(ProcState *) { return 1; }
VEK_PENDING void copy_input_model_covariance_flags(ProcState *) {}
VEK_PENDING int check_inmodel_against_data(ProcState *) {
  report_missing("Checking a model data set against the data is not available in this build.");
  return 1;
}
VEK_PENDING int number_input_model_parameters(ProcState *) { return 1; }
VEK_PENDING int build_scoring_model(ProcState *) { return 1; }
VEK_PENDING void dispatch_graph_request(int) {}

/* Curves draw nothing yet. */
VEK_PENDING int plot_item_characteristic_curves(ProcState *) { return 0; }
VEK_PENDING int plot_item_information_curves(ProcState *) { return 0; }
VEK_PENDING int plot_test_information_curve(ProcState *) { return 0; }
