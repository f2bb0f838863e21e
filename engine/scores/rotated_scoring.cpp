/* Scoring with the rotated solution. Fixed parameters held at 0 or 1 share one slot
   of the estimate vector, so the rotated slopes cannot be written over the fitted
   ones: each gets a slot of its own behind the estimates, and the score pass reads
   them through slope numbers of its own. After an oblique rotation the slopes
   belong to correlated factors, so the rotated factor covariance replaces the
   fit's as the prior of MAP and EAP scores. */
#include "engine/scores/rotated_scoring.h"

#include <cstring>

#include "engine/prepare/parameter_vector.h"
#include "engine/state/group_items.h"
#include "engine/state/model_work_arrays.h"
#include "include/item_records.h"

namespace {

bool rotation_available(const EngineState *state) {
  const ModelBlock &model = *state->model;
  if (model.rotate == 0 || state->rotation_failed != 0) return false;
  for (int g = 0; g < likelihood_group_count(state); ++g) {
    const ResultPlanes &planes = likelihood_group_count(state) > 1 ? state->groups[g].planes : state->planes;
    if (planes.rotated_slopes == nullptr || planes.rotated_covariances == nullptr) return false;
  }
  return true;
}

const ResultPlanes &group_planes(const EngineState *state, int g) {
  return likelihood_group_count(state) > 1 ? state->groups[g].planes : state->planes;
}

LatentDistribution &group_latent(EngineState *state, int g) {
  return likelihood_group_count(state) > 1 ? state->groups[g].latent : state->latent;
}

template <typename T>
void release(EngineState *state, T **block) {
  if (*block != nullptr) state->pool->pool_free(state->pool, *block);
  *block = nullptr;
}

void release_blocks(EngineState *state, RotatedScoring *r) {
  release(state, &r->scoring_estimates);
  release(state, &r->scoring_slope_numbers);
  release(state, &r->scoring_slope_rows);
  release(state, &r->scoring_groups);
  release(state, &r->rotated_latent_values);
  release(state, &r->fitted_latent);
}

}  // namespace

int begin_rotated_scoring(EngineState *state, RotatedScoring *r) {
  *r = RotatedScoring{};
  if (!rotation_available(state)) return 0;
  ModelBlock &model = *state->model;
  const int G = likelihood_group_count(state);
  const long long J = model.item_count, F = model.factor_count, h = F * (F + 1) / 2;
  const long long count = state->param_vectors.count;
  const long long cells = G * J * F;
  if (!renew(state, &r->scoring_estimates, count + cells) || !renew(state, &r->scoring_slope_numbers, cells) ||
      !renew(state, &r->rotated_latent_values, G * (F + 2 * h)) || !renew(state, &r->fitted_latent, G) ||
      (G > 1 && (!renew(state, &r->scoring_slope_rows, G * J) || !renew(state, &r->scoring_groups, G)))) {
    release_blocks(state, r);
    return -1;
  }
  std::memcpy(r->scoring_estimates, state->param_vectors.estimates, sizeof(double) * count);
  for (int g = 0; g < G; ++g) {
    const double *slopes = group_planes(state, g).rotated_slopes;
    for (long long cell = 0; cell < J * F; ++cell) {
      const long long slot = count + g * J * F + cell;
      r->scoring_estimates[slot] = slopes[cell];
      r->scoring_slope_numbers[g * J * F + cell] = static_cast<int32_t>(slot);
    }
  }

  r->fitted_estimates = state->param_vectors.estimates;
  state->param_vectors.estimates = r->scoring_estimates;
  if (G == 1) {
    r->fitted_slope_numbers = model.parameter_numbers[KIND_SLOPE];
    model.parameter_numbers[KIND_SLOPE] = r->scoring_slope_numbers;
  } else {
    r->fitted_groups = model.groups;
    std::memcpy(r->scoring_groups, model.groups, sizeof(GroupRecord) * G);
    for (int g = 0; g < G; ++g) {
      int32_t **rows = r->scoring_slope_rows + g * J;
      for (long long i = 0; i < J; ++i) rows[i] = r->scoring_slope_numbers + (g * J + i) * F;
      r->scoring_groups[g].slope_numbers = rows;
    }
    model.groups = r->scoring_groups;
  }

  for (int g = 0; g < G; ++g) {
    LatentDistribution &latent = group_latent(state, g);
    LatentDistribution rotated{};
    double *values = r->rotated_latent_values + g * (F + 2 * h);
    rotated.means = values;
    rotated.covariance = values + F;
    rotated.inverse = values + F + h;
    std::memcpy(rotated.means, latent.means, sizeof(double) * F);
    std::memcpy(rotated.covariance, group_planes(state, g).rotated_covariances, sizeof(double) * h);
    // A rotated covariance that is no distribution leaves the group the fit's prior.
    if (!check_latent_covariance(&rotated, static_cast<int>(F))) continue;
    r->fitted_latent[g] = latent;
    latent = rotated;
  }
  r->active = 1;
  return 0;
}

void end_rotated_scoring(EngineState *state, RotatedScoring *r) {
  if (r->active == 0) return;
  ModelBlock &model = *state->model;
  const int G = likelihood_group_count(state);
  state->param_vectors.estimates = r->fitted_estimates;
  if (G == 1)
    model.parameter_numbers[KIND_SLOPE] = r->fitted_slope_numbers;
  else
    model.groups = r->fitted_groups;
  for (int g = 0; g < G; ++g)
    if (r->fitted_latent[g].means != nullptr) group_latent(state, g) = r->fitted_latent[g];
  release_blocks(state, r);
  r->active = 0;
}
