/* MAXCYCLE and the adaptive restarts of a fit: the direct optimizer and the EM
   cycles both run again from their estimates while the adaptive update still moves
   some row's nodes by more than ADQTOL, in at most MAXCYCLE runs in all. */
#include "engine/fit_runs.h"

#include <atomic>

#include "engine/engine_state.h"
#include "engine/grid_setup.h"
#include "engine/likelihood.h"
#include "engine/prepare_model.h"
#include "engine/quadrature_grid.h"
#include "engine/report_message.h"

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

bool more_points_at_estimates(EngineInstance *instance) {
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  if (model.adaptive_quadrature == 0 || model.quadrature_points != 0 || state->quad_grid == nullptr) return false;
  const int kept = state->quad_grid->points_per_dimension;
  // The choice builds the grid it settles on; a failed one leaves no grid to trust.
  const int chosen = choose_quadrature_points(instance) == 0 ? state->quad_grid->points_per_dimension : 0;
  const bool more = chosen > kept;
  if (!more && chosen != kept) build_quadrature_grid(state, kept);
  prepare_loglik_pass(state);
  if (more) report_message(state, SEVERITY_NOTE, MSG_MORE_POINTS, chosen);
  return more;
}
