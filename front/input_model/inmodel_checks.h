/* check_inmodel_against_data: an input model must fit the BY group's data. */
#ifndef VEK_FRONT_INPUT_MODEL_INMODEL_CHECKS_H
#define VEK_FRONT_INPUT_MODEL_INMODEL_CHECKS_H

struct ProcState;

int check_inmodel_against_data(ProcState *state);

#endif
