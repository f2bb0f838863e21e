/* The per-group view of the items and latent parameters that the likelihood passes
   and the objective read. */
#include "engine/state/group_items.h"

#include "engine/engine_state.h"
#include "include/item_records.h"

// Fills a GroupItems view with borrowed pointers from one of two sources: the flat arrays of the
// model block and the state itself, or one group's record and work area. The group count picks the
// source, so a model flagged multi-group with a group count of 1 still takes the flat arrays. The
// view owns nothing and holds good only while those arrays stay in place.
int likelihood_group_count(const EngineState *state) {
  const ModelBlock &model = *state->model;
  return model.multi_group && model.group_count > 1 ? model.group_count : 1;
}

void group_items(EngineState *state, int g, GroupItems *out) {
  const ModelBlock &model = *state->model;
  GroupItems &view = *out;
  // Clearing first matters: the branch not taken leaves its pointers null, and kernel_item tells
  // the two layouts apart by whether intercept_rows is null.
  view = GroupItems{};
  view.item_count = model.item_count;
  view.factor_count = model.factor_count;
  view.links = model.item_links;
  view.default_link = model.default_link;
  if (likelihood_group_count(state) == 1) {
    view.levels = model.item_levels;
    view.flat_intercepts = model.parameter_numbers[KIND_INTERCEPT];
    view.flat_slopes = model.parameter_numbers[KIND_SLOPE];
    view.guessing = model.parameter_numbers[KIND_GUESSING];
    view.ceiling = model.parameter_numbers[KIND_CEILING];
    view.mean_numbers = model.mean_parameter_index;
    view.cov_numbers = model.cov_parameter_index;
    view.latent = &state->latent;
    view.estep_latent = &state->estep_latent;
    return;
  }
  const GroupRecord &record = model.groups[g];
  view.levels = record.present_counts;
  view.intercept_rows = record.intercept_numbers;
  view.slope_rows = record.slope_numbers;
  view.code_maps = record.present_categories;
  view.guessing = record.guessing_numbers;
  view.ceiling = record.ceiling_numbers;
  view.mean_numbers = record.mean_numbers;
  view.cov_numbers = record.cov_numbers;
  view.latent = &state->groups[g].latent;
  view.estep_latent = &state->groups[g].estep_latent;
}
