/* run_procedure: the entry point the host calls once per invocation. It makes the
   run's state, has set-up prepare everything, walks the BY groups of DATA= and hands
   the final return code to the host. The per-group steps are in by_group_pass.cpp. */
#include "front/run/procedure_run.h"

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/host_calls/return_codes.h"
#include "front/run/by_group_pass.h"
#include "front/run/procedure_cleanup.h"
#include "front/run/procedure_setup.h"
#include "front/statements/statement_context.h"

void run_procedure(void) {
  create_statement_context();

  HostVector *vector = module_host_vector();
  ProcSlots *slots = current_proc_slots();
  HostAllocator *allocator = vector->proc_allocator;
  auto *state = slots != nullptr ? static_cast<ProcState *>(allocator->alloc(
                                       allocator, sizeof(ProcState), HOST_ALLOC_ZEROED_STATE))
                                 : nullptr;
  if (state == nullptr) {
    /* Nothing can run without the state; no handler is registered. */
    host_set_rc(RC_OUT_OF_MEMORY, 0);
    return;
  }
  slots->proc_state = state;
  host_set_cleanup_handler(cleanup_procedure);

  const int setup = setup_procedure(state);
  if (setup != 0) {
    if (setup == RC_OUT_OF_MEMORY) raise_return_code(state, RC_OUT_OF_MEMORY);
    /* A failed set-up is never a success for the host. */
    if (state->return_code < RC_ABORT) raise_return_code(state, RC_ERROR);
    host_set_rc(state->return_code, 0);
    return;
  }
  /* Statement errors raise the code but let set-up go on; a model built from
     statements that failed is not fitted. */
  if (state->return_code >= RC_ABORT) {
    host_set_rc(state->return_code, 0);
    return;
  }

  HostDataSet *data = state->options.data;
  if (data == nullptr) {
    raise_return_code(state, RC_ERROR);
    host_set_rc(state->return_code, 0);
    return;
  }
  host_reposition(data, 'F');
  if (state->options.inmodel != nullptr) host_reposition(state->options.inmodel, 'F');

  for (int group = 0; host_next_by_group(data) != 0; ++group) {
    const ByGroupOutcome outcome = run_by_group(state, group);
    state->options.out_of_step = 0;
    if (outcome == BY_GROUP_END_RUN) break;
  }
  host_set_rc(state->return_code, 0);
}
