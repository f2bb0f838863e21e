/* One pass of the BY-group loop: from the group's pool to its end. */
#ifndef VEK_FRONT_BY_GROUP_PASS_H
#define VEK_FRONT_BY_GROUP_PASS_H

#include "front/proc_state.h"

enum ByGroupOutcome { BY_GROUP_CONTINUE, BY_GROUP_END_RUN };

ByGroupOutcome run_by_group(ProcState *state, int group);

/* Releases the engine instance of the group, if any. */
void destroy_engine_instance(ProcState *state);

#endif
