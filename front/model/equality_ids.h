/* The equality identifier matrices of a BY group, and the merges of their cells
   into classes. */
#ifndef VEK_FRONT_MODEL_EQUALITY_IDS_H
#define VEK_FRONT_MODEL_EQUALITY_IDS_H

#include <cstdint>

#include "front/model_structure.h"

struct ProcState;

/* 0, or 1 when the group must not be fitted. */
int build_equality_parameter_ids(ProcState *state);

/* One class per (group, factor) of the selected items, or per (factor, item) over
   the BETWEEN groups; factor_dimension 1 for the slope matrix, 0 for the item
   matrices. scratch holds a set of cells. */
int merge_ids_within_group(int32_t *highest, int factor_dimension, int32_t *matrix, int groups, int factors, int items,
                           const EqualityConstraint *constraint, int *scratch);
int merge_ids_across_groups(int32_t *highest, int factor_dimension, int32_t *matrix, int groups, int factors, int items,
                            const EqualityConstraint *constraint, int *scratch);

#endif
