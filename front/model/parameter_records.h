/* allocate_parameter_records: the parameter records of every group of a model from
   statements, with their status and values. */
#ifndef VEK_FRONT_MODEL_PARAMETER_RECORDS_H
#define VEK_FRONT_MODEL_PARAMETER_RECORDS_H

struct ProcState;

/* 0, or 1 when the group must not be fitted. */
int allocate_parameter_records(ProcState *state);

#endif
