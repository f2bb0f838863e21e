/* run_procedure: the procedure's entry point, once per invocation. */
#ifndef VEK_FRONT_PROCEDURE_RUN_H
#define VEK_FRONT_PROCEDURE_RUN_H

void run_procedure(void);

#endif
