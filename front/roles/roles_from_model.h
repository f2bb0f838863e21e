/* setup_roles_from_model_dataset: with INMODEL= the items, the group variable and
   the factors come from the model data set. */
#ifndef VEK_FRONT_ROLES_ROLES_FROM_MODEL_H
#define VEK_FRONT_ROLES_ROLES_FROM_MODEL_H

#include "front/input_model/input_model_table.h"

/* 0, or 1 after a reported error or a failed allocation. */
int setup_roles_from_model_dataset(ProcState *state);

/* Where the model-data-set path reads the input model: the accessors of
   input_model_table.h, or another source of the same answers. */
struct InputModelSource {
  int (*roles)(ProcState *state, InputModelRoles *roles);
  const char *(*item)(ProcState *state, int item, int *length, int *model_code);
  const char *(*factor)(ProcState *state, int factor, int *length);
};
int setup_roles_from_model_source(ProcState *state, const InputModelSource &source);

#endif
