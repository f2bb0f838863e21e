/* The procedure's entry point, its set-up and its end-of-step handler. */
#ifndef VEK_FRONT_PROCEDURE_RUN_H
#define VEK_FRONT_PROCEDURE_RUN_H

#include "front/proc_state.h"

void run_procedure(void);
int setup_procedure(ProcState *state);
void cleanup_procedure(void);

/* The running procedure's state, reached through the host's slots. */
ProcState *current_proc_state(void);

/* Messages of the run. */
enum {
  MSG_SETUP_FAILED = 137,
  MSG_LABEL_OPTIMIZATION = 1301,
  MSG_BY_OUT_OF_STEP = 1428,
  MSG_NO_FIT_METHOD = 1306,
  MSG_OUTPUT_NOT_FITTED = 1463,
  MSG_OUTPUT_FIT_FAILED = 1464,
  MSG_OUTPUT_REPORT_FAILED = 1466,
  MSG_OUTMODEL_NOT_SCORED = 1467
};

#endif
