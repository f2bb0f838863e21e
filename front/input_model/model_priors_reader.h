/* read_model_priors: the per-item priors of the PRIOR rows of the model data set. */
#ifndef VEK_FRONT_INPUT_MODEL_MODEL_PRIORS_READER_H
#define VEK_FRONT_INPUT_MODEL_MODEL_PRIORS_READER_H

struct ProcState;

int read_model_priors(ProcState *state);

#endif
