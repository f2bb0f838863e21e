/* build_scoring_model: score-only mode's scoring model from the input model's
   parameter table. */
#ifndef VEK_FRONT_INPUT_MODEL_SCORING_MODEL_BUILDER_H
#define VEK_FRONT_INPUT_MODEL_SCORING_MODEL_BUILDER_H

struct ProcState;

int build_scoring_model(ProcState *state);

#endif
