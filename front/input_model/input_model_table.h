/* The parameter table of an input model: its runs per group and kind, which table
   a BY group uses (its own, or the kept copy of the first BY group), and the
   accessors the role set-up reads. */
#ifndef VEK_FRONT_INPUT_MODEL_TABLE_H
#define VEK_FRONT_INPUT_MODEL_TABLE_H

#include <cstdint>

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

/* Keeps the first BY group's table for the groups that DATA= has out of step with
   INMODEL=. */
void keep_first_group_input_model(ProcState *state);
/* At a BY group's end: forgets the input model's table and the scoring model,
   which lived in the group's pool. */
void clear_input_model_group_records(ProcState *state);
/* Copies the input model's covariance-specified and free-covariance flags. */
void copy_input_model_covariance_flags(ProcState *state);

/* What the role set-up reads of the input model that read_model_dataset built. */
struct InputModelRoles {
  int factor_count;
  int descending;
  int response_order;              /* 'D', 'M', 'F' or 'I' */
  uint8_t covariance_specified;
  uint8_t free_latent_covariances;
  uint8_t exploratory;
  int item_count;
  const char *group_name;          /* null without a group variable */
  int group_name_length;
};
/* 0 when an input model has been read. */
int input_model_roles(ProcState *state, InputModelRoles *roles);
/* Name (trimmed length) and ResponseModel code of item i; null past the last. */
const char *input_model_item(ProcState *state, int item, int *length, int *model_code);
/* Name (trimmed length) of factor k; null past the last. */
const char *input_model_factor(ProcState *state, int factor, int *length);

#endif
