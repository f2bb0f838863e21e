/* The run's return code only rises. */
#include "front/host_calls/return_codes.h"

#include "front/proc_state.h"

void raise_return_code(ProcState *state, int code) {
  if (code > state->return_code) state->return_code = code;
}
