/* process_statements: the statement step of set-up, PROC options first, then the
   model from INMODEL= or from the model statements. */
#ifndef VEK_FRONT_STATEMENT_STEPS_H
#define VEK_FRONT_STATEMENT_STEPS_H

#include "front/proc_state.h"

int process_statements(ProcState *state);

#endif
