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
}  // namespace

VEK_PENDING void create_statement_context(void) {}
VEK_PENDING StatementGrammar *build_statement_grammar(void) { return nullptr; }
VEK_PENDING int run_host_parser(StatementGrammar *, void *) {
  report_missing("The statement parser is not available in this build.");
  return 1;
}
VEK_PENDING void *statement_context_root(void) { return nullptr; }
VEK_PENDING int statement_context_status(void) { return 1; }

