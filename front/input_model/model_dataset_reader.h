/* read_model_dataset: the structure of an INMODEL= model, read once per run. */
#ifndef VEK_FRONT_INPUT_MODEL_MODEL_DATASET_READER_H
#define VEK_FRONT_INPUT_MODEL_MODEL_DATASET_READER_H

struct ProcState;

/* Nonzero after a failure. */
int read_model_dataset(ProcState *state);

#endif
