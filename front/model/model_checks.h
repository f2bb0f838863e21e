/* The model checks of a BY group on the statements path: the group's layout, the
   EQUALITY constraints and their identifier matrices. */
#ifndef VEK_FRONT_MODEL_MODEL_CHECKS_H
#define VEK_FRONT_MODEL_MODEL_CHECKS_H

struct ProcState;

/* 0, or 1 when the group must not be fitted. */
int gather_group_layout(ProcState *state);
int check_model_and_constraints(ProcState *state);

#endif
