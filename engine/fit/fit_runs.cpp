/* MAXCYCLE and the adaptive restarts of a fit: the direct optimizer and the EM
   cycles both run again from their estimates while the adaptive update still moves
   some row's nodes by more than ADQTOL, in at most MAXCYCLE runs in all. */
#include "engine/fit/fit_runs.h"

#include <atomic>

#include "engine/engine_state.h"
#include "engine/fit/adaptive_update.h"
#include "engine/fit/grid_setup.h"
#include "engine/numerics/point_choice.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/pass/likelihood.h"
#include "engine/state/report_message.h"

namespace {

constexpr uint32_t MSG_CYCLE_LIMIT = 0x863ff929u;
constexpr uint32_t MSG_MORE_POINTS = 0x863ff92fu; /* points per dimension */

}  // namespace

bool no_run_allowed(EngineState *state) {
  if (state->model->restart_limit >= 1) return false;
  report_message(state, SEVERITY_WARNING, MSG_CYCLE_LIMIT);
  return true;
}

void clear_adaptive_changed(EngineState *state) {
  std::atomic_ref<int32_t> flag(state->adaptive_changed);
  int32_t seen = flag.load();
  while (!flag.compare_exchange_weak(seen, 0)) {
  }
}

bool adaptive_nodes_moved(EngineState *state) {
  if (state->model->adaptive_quadrature == 0) return false;
  // A failed update pass sets no flag: the nodes stay where they are.
  update_adaptive_quadrature(state);
  return std::atomic_ref<int32_t>(state->adaptive_changed).load() != 0;
}

bool adaptive_nodes_stale(EngineState *state) {
  if (state->model->adaptive_quadrature == 0) return false;
  clear_adaptive_changed(state);
  state->adaptive_check_only = 1;
  update_adaptive_quadrature(state);
  state->adaptive_check_only = 0;
  const bool stale = std::atomic_ref<int32_t>(state->adaptive_changed).load() != 0;
  clear_adaptive_changed(state);
  return stale;
}

bool restart_limit_reached(EngineState *state, int runs) {
  if (runs < state->model->restart_limit) return false;
  report_message(state, SEVERITY_WARNING, MSG_CYCLE_LIMIT);
  return true;
}

PointsAtEstimates more_points_at_estimates(EngineInstance *instance) {
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  if (model.adaptive_quadrature == 0 || model.quadrature_points != 0 || state->quad_grid == nullptr) return POINTS_KEPT;
  // The choice stops, at the latest, at the count after the grid's when that count
  // lies above the maximum or the likelihood settles between the two: it then takes
  // at most the grid's count. Only otherwise is the whole choice made again.
  const int kept = state->quad_grid->points_per_dimension;
  const int next = next_point_count(kept, model.quadrature_step);
  if (kept > model.quadrature_max || next > model.quadrature_max || next <= kept) return POINTS_KEPT;
  double at_kept = 0.0, at_next = 0.0;
  const int kept_status = log_likelihood_on_points(state, kept, &at_kept);
  const int next_status = kept_status == 0 ? log_likelihood_on_points(state, next, &at_next) : kept_status;
  // A next count beyond the work bounds is one the choice could not take either.
  const bool settled = kept_status == 0 && (next_status == QUADRATURE_TRIAL_BEYOND_BOUND ||
                                            (next_status == 0 && point_count_change(at_kept, at_next) <
                                                                     model.quadrature_tolerance));
  const int chosen =
      settled ? kept : choose_quadrature_points(instance) == 0 ? state->quad_grid->points_per_dimension : 0;
  const bool more = chosen > kept;
  // A grid that cannot be had again ends the fit; its failure has been reported.
  if (!more && state->quad_grid->points_per_dimension != kept && build_quadrature_grid(state, kept) != 0)
    return POINTS_LOST;
  prepare_loglik_pass(state);
  if (!more) return POINTS_KEPT;
  report_message(state, SEVERITY_NOTE, MSG_MORE_POINTS, chosen);
  return POINTS_MORE;
}
