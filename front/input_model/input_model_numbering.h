/* number_input_model_parameters: the parameters of an input model fitted again. */
#ifndef VEK_FRONT_INPUT_MODEL_INPUT_MODEL_NUMBERING_H
#define VEK_FRONT_INPUT_MODEL_INPUT_MODEL_NUMBERING_H

struct ProcState;

int number_input_model_parameters(ProcState *state);

#endif
