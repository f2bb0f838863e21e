/* The input model's parameter table and what the rest of the front end reads of
   the input model: the runs of the table, the table a BY group uses, the kept copy
   of the first BY group, the covariance flags and the role set-up's accessors. */
#include "front/input_model/input_model_table.h"

#include <cstring>


namespace {

// With one group the runs sit on the model itself and the group argument is ignored, so
// model.groups may still be null. With several, each group record holds its own two sets.
ParamRecord **runs_of(InputModel &model, int group, bool kept) {
  if (model.group_count > 1) {
    GroupRecord &record = model.groups[group];
    return kept ? record.kept_parameter_arrays : record.parameter_arrays;
  }
  return kept ? model.kept_arrays : model.parameter_arrays;
}

}  // namespace

// With several groups this is the number of categories the group really has, which can be below
// the item's own count. It sizes the intercept run, so every walk over the table has to take its
// counts from here.
int input_model_categories(const InputModel &model, int group, int item) {
  return model.group_count > 1 ? model.groups[group].present_counts[item] : model.categories[item];
}

// Lays the runs end to end, group by group and kind by kind. Two items with 3 and 2 categories and
// one factor give lengths 2, 2, 5, 2, 1, 1: the runs start at records 0, 2, 4, 9, 11 and 12, and
// the next group at 13. The category counts must be final before the call, and the table must hold
// the sum over all groups.
void point_parameter_runs(InputModel &model, ParamRecord *table, bool kept) {
  const int I = model.item_count, F = model.factor_count;
  ParamRecord *at = table;
  for (int g = 0; g < model.group_count; ++g) {
    int categories = 0;
    for (int i = 0; i < I; ++i) categories += input_model_categories(model, g, i);
    // The order is that of the KIND_ codes which index the runs; fill_group_numbers repeats this
    // list, and the two must stay alike.
    const int lengths[PARAMETER_KIND_COUNT] = {I, I, categories, I * F, F, F * (F + 1) / 2};
    ParamRecord **runs = runs_of(model, g, kept);
    for (int k = 0; k < PARAMETER_KIND_COUNT; ++k) {
      runs[k] = at;
      at += lengths[k];
    }
  }
}

// The cast only lets const callers share runs_of. The result bars them from moving a run, while
// the records it points to stay writable.
ParamRecord *const *input_model_runs(const InputModel &model, int group, bool kept) {
  return runs_of(const_cast<InputModel &>(model), group, kept);
}

bool uses_kept_table(const ProcState *state) { return state->options.out_of_step != 0; }

// Each table has its own condition, and one never stands in for the other here. Callers take null
// as the end of the BY group's work.
ParamRecord *input_model_table(const ProcState *state) {
  const InputModel &model = state->input_model;
  if (uses_kept_table(state)) return model.kept_valid != 0 ? model.kept_parameters : nullptr;
  return model.table_checked != 0 ? model.parameters : nullptr;
}

void keep_first_group_input_model(ProcState *state) {
  InputModel &model = state->input_model;
  // Only a table that passed its checks may stand in for a later BY group.
  if (model.kept_parameters == nullptr || model.parameters == nullptr || model.table_checked == 0) return;
  // The copied model's run pointers still lead into the current table, which goes away with its BY
  // group, so the copy gets runs of its own.
  std::memcpy(model.kept_parameters, model.parameters, sizeof(ParamRecord) * static_cast<size_t>(model.parameter_count));
  point_parameter_runs(model, model.kept_parameters, true);
  // Set last, since input_model_table hands out the copy on the strength of this flag alone.
  model.kept_valid = 1;
}

// The kept copy, its runs and kept_valid are left alone, because later BY groups may still need
// them.
void clear_input_model_group_records(ProcState *state) {
  InputModel &model = state->input_model;
  model.parameters = nullptr;
  model.table_checked = 0;
  for (ParamRecord *&run : model.parameter_arrays) run = nullptr;
  // The groups may not have been allocated, hence the null test in the loop condition.
  for (int g = 0; g < model.group_count && model.groups != nullptr; ++g)
    for (ParamRecord *&run : model.groups[g].parameter_arrays) run = nullptr;
  ScoringModel &scoring = state->model_block.scoring;
  scoring.items = nullptr;
  scoring.groups = nullptr;
}

void copy_input_model_covariance_flags(ProcState *state) {
  state->covariance_specified = state->input_model.fixed_covariance_not_standard;
  // number_input_model_parameters sets this flag anew from the records' status, so whichever of
  // the two runs last decides.
  state->model_block.free_latent_covariances = state->input_model.labelled_covariance;
}

// On a return of 1 the roles are left untouched. The group name is a pointer into the input model,
// not a copy, so it holds only as long as the model does.
int input_model_roles(ProcState *state, InputModelRoles *roles) {
  const InputModel &model = state->input_model;
  if (model.items == nullptr) return 1;
  roles->factor_count = model.factor_count;
  roles->descending = model.descending;
  roles->response_order = model.response_order;
  roles->covariance_specified = model.fixed_covariance_not_standard;
  roles->free_latent_covariances = model.labelled_covariance;
  roles->exploratory = model.exploratory;
  roles->item_count = model.item_count;
  roles->group_name = model.group_variable_length > 0 ? model.group_variable : nullptr;
  roles->group_name_length = model.group_variable_length;
  return 0;
}

// Past either end the length becomes 0 and model_code is not written. A caller that doesn't need
// the code may pass null for it, but length must point somewhere.
const char *input_model_item(ProcState *state, int item, int *length, int *model_code) {
  const InputModel &model = state->input_model;
  if (model.items == nullptr || item < 0 || item >= model.item_count) {
    *length = 0;
    return nullptr;
  }
  *length = model.items[item].name_length;
  if (model_code != nullptr) *model_code = model.items[item].response_model;
  return model.items[item].name;
}

const char *input_model_factor(ProcState *state, int factor, int *length) {
  const InputModel &model = state->input_model;
  if (model.factor_names == nullptr || factor < 0 || factor >= model.factor_count) {
    *length = 0;
    return nullptr;
  }
  *length = model.factor_names[factor].length;
  return model.factor_names[factor].text;
}
