/* unpack_latent_results and export_latent_results: the latent planes of every group
   laid out from the parameter vector, and their copies group after group in the
   export buffers. */
#include "engine/results/latent_results.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/state/group_items.h"
#include "include/missing_values.h"

ResultPlanes &latent_group_planes(EngineState *state, int g) {
  return likelihood_group_count(state) > 1 ? state->groups[g].planes : state->planes;
}

namespace {

/* One entry of the three planes of a kind (each `size` doubles) from parameter p;
   missing where the parameter or its plane is not there. */
void put_entry(const ParamVectors &v, int p, double *planes, long long size, long long e) {
  const bool valid = p >= 0 && p < v.count;
  planes[e] = valid && v.estimates != nullptr ? v.estimates[p] : MISSING_STANDARD;
  planes[size + e] = valid && v.std_errors != nullptr ? v.std_errors[p] : MISSING_STANDARD;
  planes[2 * size + e] = valid && v.p_values != nullptr ? v.p_values[p] : MISSING_STANDARD;
}

/* The f-th slope number of item j, or -1 when the group has none for it. */
int slope_number(const GroupItems &view, int j, int f) {
  if (view.slope_rows != nullptr) return view.slope_rows[j] != nullptr ? view.slope_rows[j][f] : -1;
  return view.flat_slopes != nullptr ? view.flat_slopes[static_cast<long long>(j) * view.factor_count + f] : -1;
}

void unpack_group(EngineState *state, int g) {
  const ParamVectors &v = state->param_vectors;
  GroupItems view;
  group_items(state, g, &view);
  ResultPlanes &planes = latent_group_planes(state, g);
  const int J = view.item_count;
  const int F = view.factor_count;
  const long long slopes = static_cast<long long>(J) * F;
  const long long packed = static_cast<long long>(F) * (F + 1) / 2;
  if (planes.slopes != nullptr)
    for (int j = 0; j < J; ++j)
      for (int f = 0; f < F; ++f)
        put_entry(v, slope_number(view, j, f), planes.slopes, slopes, static_cast<long long>(j) * F + f);
  if (planes.means != nullptr && view.mean_numbers != nullptr)
    for (int k = 0; k < F; ++k) put_entry(v, view.mean_numbers[k], planes.means, F, k);
  if (planes.covariances != nullptr && view.cov_numbers != nullptr)
    for (long long e = 0; e < packed; ++e) put_entry(v, view.cov_numbers[e], planes.covariances, packed, e);
}

/* Appends count doubles of from at *to and moves *to on; a missing source leaves its
   stretch as it was. */
void append(double **to, const double *from, long long count) {
  if (count <= 0) return;
  if (from != nullptr) std::memcpy(*to, from, sizeof(double) * static_cast<size_t>(count));
  *to += count;
}

void drop(EngineState *state, double **buffer) {
  if (*buffer != nullptr) state->pool->pool_free(state->pool, *buffer);
  *buffer = nullptr;
}

}  // namespace

int unpack_latent_results(EngineInstance *instance) {
  EngineState *state = instance->state;
  for (int g = 0; g < likelihood_group_count(state); ++g) unpack_group(state, g);
  return 0;
}

int export_latent_results(EngineInstance *instance) {
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  ResultPlanes &out = state->exported;
  const bool rotated = model.rotate != 0 && state->rotation_failed == 0;
  if (model.rotate != 0 && state->rotation_failed != 0) {
    drop(state, &out.rotated_slopes);
    drop(state, &out.rotated_means);
    drop(state, &out.rotated_covariances);
  }
  const long long slopes = static_cast<long long>(model.item_count) * model.factor_count;
  const long long F = model.factor_count;
  const long long packed = F * (F + 1) / 2;
  double *slope_at = out.slopes;
  double *mean_at = out.means;
  double *cov_at = out.covariances;
  double *rotated_slope_at = out.rotated_slopes;
  double *rotated_mean_at = out.rotated_means;
  double *rotated_cov_at = out.rotated_covariances;
  for (int g = 0; g < likelihood_group_count(state); ++g) {
    const ResultPlanes &planes = latent_group_planes(state, g);
    if (slope_at != nullptr) append(&slope_at, planes.slopes, 3 * slopes);
    if (mean_at != nullptr) append(&mean_at, planes.means, 3 * F);
    if (cov_at != nullptr) append(&cov_at, planes.covariances, 3 * packed);
    if (!rotated) continue;
    if (rotated_slope_at != nullptr) append(&rotated_slope_at, planes.rotated_slopes, slopes);
    if (rotated_mean_at != nullptr) append(&rotated_mean_at, planes.rotated_means, F);
    if (rotated_cov_at != nullptr) append(&rotated_cov_at, planes.rotated_covariances, packed);
  }
  return 0;
}
