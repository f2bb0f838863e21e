/* number_model_parameters: positions in the engine's parameter vector, the
   parameters' labels, a group's parameters handed to the engine's records, and the
   end of a BY group's model records. */
#ifndef VEK_FRONT_MODEL_PARAMETER_NUMBERING_H
#define VEK_FRONT_MODEL_PARAMETER_NUMBERING_H

#include "front/model_structure.h"
#include "include/item_records.h"
#include "include/model_block.h"

struct ProcState;

/* 0, or 1 when the group must not be fitted. */
int number_model_parameters(ProcState *state);
void write_parameter_labels(ProcState *state);
void clear_model_structure_group_records(ProcState *state);

/* A group's parameter records and their numbers handed to the engine's records:
   the ModelBlock with one group, the group's GroupRecord with several. */
void hand_parameters_to_block(ModelBlock &block, const GroupParameters &parameters);
void hand_parameters_to_group(GroupRecord &record, const GroupParameters &parameters);

#endif
