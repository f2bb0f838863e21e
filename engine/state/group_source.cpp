/* The per-group view of the model for the starting-value steps. Everything the
   steps read from the front end's item and group records goes through here. */
#include "engine/state/group_source.h"

#include "engine/engine_state.h"
#include "include/item_records.h"

// Gives the starting-value steps one shape for both kinds of model. group_source fills a struct of
// borrowed pointers, and the category lookups take the same fork by asking source_group_count
// again, so the view and the lookups agree on where the data lies. Most work fields point at the
// state's own pointers, so a step that allocates an array through the view stores it in the state
// or in the group's work record.
int source_group_count(const EngineState *state) {
  const ModelBlock &model = *state->model;
  return model.multi_group && model.group_count > 1 ? model.group_count : 1;
}

void group_source(EngineState *state, int g, GroupSource *source) {
  ModelBlock &model = *state->model;
  *source = GroupSource{};
  source->index = g;
  if (source_group_count(state) == 1) {
    source->levels = model.item_levels;
    source->parameters = model.parameter_arrays;
    source->mean_numbers = model.mean_parameter_index;
    source->cov_numbers = model.cov_parameter_index;
    source->frequency_used = state->total_frequency;
    source->latent = &state->latent;
    source->estep_latent = &state->estep_latent;
    source->pairs = &state->pairs;
    source->polychoric = &state->polychoric;
    source->start_loadings = &state->start_loadings;
    source->unique_variances = &state->unique_variances;
    source->eigenvalues = &state->eigenvalues;
    source->polychoric_failed = &state->polychoric_failed;
    return;
  }
  const GroupRecord &record = model.groups[g];
  GroupWork &work = state->groups[g];
  source->levels = record.present_counts;
  source->parameters = record.parameter_arrays;
  source->mean_numbers = record.mean_numbers;
  source->cov_numbers = record.cov_numbers;
  source->frequency_used = work.counts.frequencies_used;
  source->latent = &work.latent;
  source->estep_latent = &work.estep_latent;
  source->pairs = &work.pairs;
  source->polychoric = &work.polychoric;
  source->start_loadings = &work.start_loadings;
  source->unique_variances = &work.unique_variances;
  source->eigenvalues = &work.eigenvalues;
  source->polychoric_failed = &work.polychoric_failed;
  source->value_text = record.value_text;
  source->value_length = record.value_length;
}

// With a single group the two numberings coincide and c comes back unchanged. With several, a
// group that has only categories 0 and 2 of item i maps c = 1 to 2. There is no range check, so c
// must lie below the group's level count for the item.
int present_category(const EngineState *state, int g, int i, int c) {
  if (source_group_count(state) == 1) return c;
  return state->model->groups[g].present_categories[i][c];
}

int64_t category_frequency(const EngineState *state, const GroupSource &source, int i, int c) {
  const ModelBlock &model = *state->model;
  if (source_group_count(state) == 1) return model.category_counts[i][c];
  const GroupRecord &record = model.groups[source.index];
  // A group's frequencies are indexed by overall category, so c is translated first: in the same
  // example, c = 1 reads slot 2.
  return record.category_frequencies[i][present_category(state, source.index, i, c)];
}

void item_name(const EngineState *state, int i, const char **name, int *length) {
  const ModelBlock &model = *state->model;
  if (model.items == nullptr) {
    *name = "";
    *length = 0;
    return;
  }
  *name = model.items[i].name;
  *length = model.items[i].name_length;
}
