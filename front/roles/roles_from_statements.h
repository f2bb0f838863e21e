/* setup_roles_from_statements: the role lists from the VAR, MODEL, FACTOR, FREQ,
   WEIGHT, ID, GROUP and BY statements. */
#ifndef VEK_FRONT_ROLES_ROLES_FROM_STATEMENTS_H
#define VEK_FRONT_ROLES_ROLES_FROM_STATEMENTS_H

struct ProcState;

/* Errors raise return_code (2000, or 1016 when memory runs out). */
void setup_roles_from_statements(ProcState *state);

#endif
