/* Steps of the run that this build does not have yet. Each is a weak definition
   that reports itself once in the log and gives its caller the failure the caller
   handles; the real routine, when linked, replaces it. */
#include <cstring>

#include "front/host_calls.h"
#include "front/procedure_steps.h"
#include "front/by_group_steps.h"
#include "front/procedure_run.h"
#include "front/return_codes.h"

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
/* An output data set that was asked for and is not written is an error the log shows. */
VEK_PENDING int write_scores_score_only(void) {
  report_not_written("OUT=");
  return 1;
}

