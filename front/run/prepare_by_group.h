/* prepare_by_group: completes the model of one BY group and binds its engine
   instance; 0 when the group may go on to the fit. */
#ifndef VEK_FRONT_RUN_PREPARE_BY_GROUP_H
#define VEK_FRONT_RUN_PREPARE_BY_GROUP_H

#include "front/proc_state.h"

int prepare_by_group(ProcState *state);
/* QFAC, QMAX and QMIN by the model's factor count, unless the PROC statement gave them. */
void apply_quadrature_defaults(ProcState *state);

#endif
