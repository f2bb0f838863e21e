/* setup_procedure: turns the statements and DATA= into what every BY group needs. */
#ifndef VEK_FRONT_RUN_PROCEDURE_SETUP_H
#define VEK_FRONT_RUN_PROCEDURE_SETUP_H

#include "front/proc_state.h"

int setup_procedure(ProcState *state);

#endif
