/* The response-model checks of a model from statements: the categories each model
   allows, which models may be mixed, and the group entry list. */
#ifndef VEK_FRONT_MODEL_RESPONSE_MODELS_H
#define VEK_FRONT_MODEL_RESPONSE_MODELS_H

#include "front/proc_state.h"

/* Response-model checks and the group entry list (statements path): 0 or 1. */
int check_item_response_models(ProcState *state);
/* The rules by which response models combine in one model: what has been seen so
   far, and the first rule an item of this model breaks (a message number), or 0. */
struct ResponseModelMix {
  bool rasch_seen;
  bool other_than_rasch;
  bool gpc_seen;
  bool other_than_gpc;
};
int response_model_mix_message(int model, int factors, int link, ResponseModelMix &flags);
/* Width of the model's keyword in the engine's tables. */
int response_model_word_length(int model);

#endif
