/* cleanup_procedure: the end-of-step handler, which releases what the run holds. */
#ifndef VEK_FRONT_RUN_PROCEDURE_CLEANUP_H
#define VEK_FRONT_RUN_PROCEDURE_CLEANUP_H

void cleanup_procedure(void);

#endif
