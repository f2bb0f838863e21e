/* number_model_parameters: positions in the engine's parameter vector, the
   parameters' labels, and the end of a BY group's model records. */
#ifndef VEK_FRONT_MODEL_PARAMETER_NUMBERING_H
#define VEK_FRONT_MODEL_PARAMETER_NUMBERING_H

struct ProcState;

/* 0, or 1 when the group must not be fitted. */
int number_model_parameters(ProcState *state);
void write_parameter_labels(ProcState *state);
void clear_model_structure_group_records(ProcState *state);

#endif
