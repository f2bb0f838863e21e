/* read_equality_statements: the EQUALITY (EQCON) entries of a BY group as equality
   constraints. */
#ifndef VEK_FRONT_MODEL_EQUALITY_STATEMENTS_H
#define VEK_FRONT_MODEL_EQUALITY_STATEMENTS_H

struct ProcState;

void read_equality_statements(ProcState *state);

#endif
