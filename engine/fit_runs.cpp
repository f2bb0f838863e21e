/* MAXCYCLE and the adaptive restarts of a fit: the direct optimizer and the EM
   cycles both run again from their estimates while the adaptive update still moves
   some row's nodes by more than ADQTOL, at most MAXCYCLE times in all. */
#include "engine/fit_runs.h"

#include <atomic>

#include "engine/engine_state.h"
#include "engine/prepare_model.h"
#include "engine/report_message.h"

namespace {

constexpr uint32_t MSG_CYCLE_LIMIT = 0x863ff929u;
constexpr uint32_t MSG_NO_RUN_ALLOWED = 0x863ff92cu;

}  // namespace

bool fit_runs_allowed(EngineState *state) {
  if (state->model->restart_limit >= 1) return true;
  // No run means no estimates: nothing may be reported as if a fit had happened.
  report_message(state, SEVERITY_WARNING, MSG_CYCLE_LIMIT);
  report_message(state, SEVERITY_ERROR, MSG_NO_RUN_ALLOWED);
  return false;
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

bool restart_limit_reached(EngineState *state, int restarts) {
  if (restarts < state->model->restart_limit) return false;
  report_message(state, SEVERITY_WARNING, MSG_CYCLE_LIMIT);
  return true;
}
