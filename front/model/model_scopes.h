/* The model scope and its factor structure, from the statements or from an input
   model's factor names. */
#ifndef VEK_FRONT_MODEL_MODEL_SCOPES_H
#define VEK_FRONT_MODEL_MODEL_SCOPES_H

#include "front/model_structure.h"

struct ProcState;

/* Set-up (statements path), once per run. Errors raise return_code. */
void build_model_scopes(ProcState *state);
int build_scope_factor_model(ProcState *state, ModelScope *scope);
/* Makes the run's factor structure from the input model's factor names (entries
   and texts in the main pool); 0, or 1 when memory runs out. */
int attach_model_factors(ProcState *state, NameEntry *factors, int count);

#endif
