/* allocate_model_work_arrays: ItemWork records (per group in multi-group models)
   with their threshold and parameter arrays, the single-group or per-group result
   planes and the all-groups export buffers. Everything comes from the instance
   pool; an array allocated again is freed first. */
#include "engine/state/model_work_arrays.h"

#include "engine/engine_state.h"
#include "engine/state/report_message.h"

// Lays out the work arrays through one primitive, renew_array, which the typed template renew
// wraps. allocate_model_work_arrays calls allocate_all, which goes from the outer records to the
// arrays hanging off them; that order is needed because the inner pointers live inside the
// records. The first failed request stops the chain through the short-circuit conditions, and only
// the outermost function reports it. What was obtained before the failure stays attached to the
// state.
bool renew_array(EngineState *state, void **array, long long count, long long bytes) {
  HostPool *pool = state->pool;
  if (*array != nullptr) pool->pool_free(pool, *array);
  *array = nullptr;
  // An empty array counts as success with a null pointer, so callers must test the pointer, not
  // just the result, before writing to it.
  if (count <= 0) return true;
  *array = pool->pool_alloc(pool, static_cast<size_t>(count * bytes), ALLOC_ZEROED);
  return *array != nullptr;
}

namespace {

/* Latent covariance planes start as identities. */
void set_identity_diagonal(double *packed, int k) {
  // Row i of the packed lower triangle starts at i(i+1)/2 and its diagonal is the last entry: for
  // k = 3 the ones land in slots 0, 2 and 5.
  for (int i = 0; i < k; ++i) packed[i * (i + 1) / 2 + i] = 1.0;
}

bool allocate_planes(EngineState *state, ResultPlanes *planes, int n, int k, bool rotate) {
  const long long h = static_cast<long long>(k) * (k + 1) / 2;
  if (!renew(state, &planes->slopes, 3LL * n * k) || !renew(state, &planes->means, 3LL * k) ||
      !renew(state, &planes->covariances, 3 * h))
    return false;
  // The pointer is null when k is 0. Only the first k(k+1)/2 entries get the identity; the rest of
  // the triple-sized block keeps its zeros.
  if (planes->covariances != nullptr) set_identity_diagonal(planes->covariances, k);
  if (!rotate) return true;
  if (!renew(state, &planes->rotated_slopes, static_cast<long long>(n) * k) ||
      !renew(state, &planes->rotated_means, k) || !renew(state, &planes->rotated_covariances, h))
    return false;
  if (planes->rotated_covariances != nullptr) set_identity_diagonal(planes->rotated_covariances, k);
  return true;
}

bool allocate_item_arrays(EngineState *state, ItemWork *items, int n, int k) {
  const int *levels = state->model->item_levels;
  for (int i = 0; i < n; ++i) {
    // Without level counts each item is treated as having 0 categories, which leaves its threshold
    // arrays null and still succeeds.
    const int c = levels != nullptr ? levels[i] : 0;
    ItemWork &item = items[i];
    if (!renew(state, &item.threshold_estimates, c) || !renew(state, &item.threshold_std_errors, c) ||
        !renew(state, &item.threshold_p_values, c) || !renew(state, &item.thresholds, c) ||
        !renew(state, &item.slopes, k))
      return false;
  }
  return true;
}

bool allocate_all(EngineState *state) {
  const ModelBlock &model = *state->model;
  const int n = model.item_count;
  const int k = model.factor_count;
  const int groups = model.multi_group ? model.group_count : 1;
  const bool rotate = model.rotate != 0;
  const long long h = static_cast<long long>(k) * (k + 1) / 2;

  if (!renew(state, &state->items, n)) return false;
  ResultPlanes &exported = state->exported;
  // The buffers hold all groups together: with k = 3 and 2 groups, h is 6 and covariances takes 3
  // * 6 * 2 = 36 values. The LL constants make the products 64-bit before they can overflow an
  // int.
  if (!renew(state, &exported.slopes, 3LL * n * k * groups) || !renew(state, &exported.means, 3LL * k * groups) ||
      !renew(state, &exported.covariances, 3 * h * groups))
    return false;
  if (rotate && (!renew(state, &exported.rotated_slopes, static_cast<long long>(n) * k * groups) ||
                 !renew(state, &exported.rotated_means, static_cast<long long>(k) * groups) ||
                 !renew(state, &exported.rotated_covariances, h * groups)))
    return false;

  if (groups > 1) {
    // With several groups the threshold and slope arrays are hung on each group's items; the
    // records in state->items get none here.
    if (!renew(state, &state->groups, groups)) return false;
    for (int g = 0; g < groups; ++g) {
      GroupWork &group = state->groups[g];
      if (!renew(state, &group.items, n) || !allocate_planes(state, &group.planes, n, k, rotate) ||
          !allocate_item_arrays(state, group.items, n, k))
        return false;
    }
    return true;
  }
  return allocate_planes(state, &state->planes, n, k, rotate) && allocate_item_arrays(state, state->items, n, k);
}

}  // namespace

int allocate_model_work_arrays(EngineState *state) {
  if (allocate_all(state)) return 0;
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}
