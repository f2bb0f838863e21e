/* read_model_parameters: the BY group's parameter table from the PARM rows of the
   model data set. */
#ifndef VEK_FRONT_INPUT_MODEL_MODEL_PARAMETERS_READER_H
#define VEK_FRONT_INPUT_MODEL_MODEL_PARAMETERS_READER_H

struct ProcState;

int read_model_parameters(ProcState *state);

#endif
