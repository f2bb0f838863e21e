/* The parameter table of an input model: its runs per group and kind, which table
   a BY group uses (its own, or the kept copy of the first BY group), and the
   accessors the role set-up reads. */
#ifndef VEK_FRONT_INPUT_MODEL_TABLE_H
#define VEK_FRONT_INPUT_MODEL_TABLE_H

#include "front/proc_state.h"

/* Points the six runs of every group at the table (records in table order). */
void point_parameter_runs(InputModel &model, ParamRecord *table, bool kept);
/* The six runs of group g of the current table or of the kept copy. */
ParamRecord *const *input_model_runs(const InputModel &model, int group, bool kept);
/* Whether the BY group takes the kept copy: DATA= is out of step with INMODEL=. */
bool uses_kept_table(const ProcState *state);
/* The table the BY group uses; null when there is none to use. */
ParamRecord *input_model_table(const ProcState *state);
/* Items of group g: the group's item copies with several groups, else the items. */
int input_model_categories(const InputModel &model, int group, int item);

#endif
