/* The passes of read_model_dataset after the items and factors: the category
   values of every item and, with several groups, the groups' values and the
   categories each group has. Each returns 0, or 1 after its message. */
#ifndef VEK_FRONT_INPUT_MODEL_MODEL_DATASET_LEVELS_H
#define VEK_FRONT_INPUT_MODEL_MODEL_DATASET_LEVELS_H

#include <cstdint>

#include "front/proc_state.h"

int read_category_values(ProcState *state);
/* group_seen: one byte per group, set where a row carried that group number. */
int read_group_structure(ProcState *state, const uint8_t *group_seen);

#endif
