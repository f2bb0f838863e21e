/* How an adaptive fit gets near its maximum cheaply: the likelihood at the grid's own
   nodes, whose item terms are tabulated once per evaluation, stands in for the
   likelihood on moved nodes where only a start is needed: a first fit whose estimates
   the adaptive runs then polish, and the starting curvature of those runs. */
#include "engine/adaptive_start.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/fit.h"
#include "engine/likelihood.h"
#include "engine/model_work_arrays.h"
#include "engine/pass_layout.h"
#include "engine/prepare_model.h"
#include "engine/report_message.h"
#include "host/api/mod_minsolve.h"

namespace {

/* The passes at the grid's own nodes, or back on each row's moved nodes; what a pass
   kept belongs to the nodes it ran on. */
void place_nodes(EngineState *state, bool moved) {
  state->model->adaptive_quadrature = moved ? 1 : 0;
  if (state->pass_layout != nullptr) state->pass_layout->cache_valid = 0;
}

/* The first fit's iteration hook: the latent distribution of the current estimates,
   whose failed inverse stops the run, as in the main fit; nothing is printed. */
int first_fit_hook(Optimizer *optimizer) {
  auto *instance = static_cast<EngineInstance *>(optimizer->options.user_context);
  return instance != nullptr && instance->state != nullptr ? rebuild_latent_distribution(instance->state) : 0;
}

/* The fit at the grid's own nodes from the estimates; its status. */
int fit_at_fixed_nodes(EngineInstance *instance, const OptimizerSetup &main) {
  EngineState *state = instance->state;
  auto *minsolve = reinterpret_cast<MinsolveModule *>(state->minsolve);
  Optimizer *optimizer = minsolve != nullptr ? minsolve->create_optimizer(minsolve, 0) : nullptr;
  if (optimizer == nullptr) return MINSOLVE_NO_MEMORY;
  OptimizerSetup setup = main;
  setup.technique = MINSOLVE_TECH_QUANEW;
  setup.callbacks =
      OptimizerCallbacks{evaluate_objective_entry, fit_gradient_callback, observed_information_callback, first_fit_hook};
  configure_optimizer(state, optimizer, setup);
  place_nodes(state, false);
  int status = optimizer->apply_options != nullptr ? optimizer->apply_options(optimizer) : MINSOLVE_INVALID_OPTIONS;
  if (status == 0)
    status = optimizer->run_optimizer != nullptr ? optimizer->run_optimizer(optimizer) : MINSOLVE_INVALID_OPTIONS;
  place_nodes(state, true);
  optimizer->destroy_optimizer(&optimizer);
  return status;
}

/* The nodes of every row moved to the posteriors of the current estimates. */
bool move_nodes_to_estimates(EngineState *state) {
  return rebuild_latent_distribution(state) == 0 && update_adaptive_quadrature(state) == 0;
}

}  // namespace

bool start_near_adaptive_maximum(EngineInstance *instance, Optimizer *optimizer, const OptimizerSetup &setup) {
  EngineState *state = instance->state;
  ParamVectors &v = state->param_vectors;
  const int n = v.free_count;
  if (state->pass_layout == nullptr || !state->pass_layout->tables_fit || n < 1) return true;
  double *start = nullptr;
  if (!renew(state, &start, n)) {
    report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
    return false;
  }
  std::memcpy(start, v.estimates, sizeof(double) * n);
  // The marginal likelihood on nodes placed for each point: the start's are in place.
  const bool evaluated = evaluate_objective(optimizer) == 0;
  const double at_start = optimizer->current.objective;
  bool keep = false;
  if (evaluated && fit_at_fixed_nodes(instance, setup) >= 1 && move_nodes_to_estimates(state) &&
      evaluate_objective(optimizer) == 0)
    keep = optimizer->current.objective <= at_start;
  if (!keep) {
    std::memcpy(v.estimates, start, sizeof(double) * n);
    move_nodes_to_estimates(state);
  }
  renew(state, &start, 0);
  return true;
}

int fixed_node_curvature_callback(Optimizer *optimizer) {
  auto *instance = static_cast<EngineInstance *>(optimizer->options.user_context);
  EngineState *state = instance != nullptr ? instance->state : nullptr;
  if (state == nullptr || state->pass_layout == nullptr || !state->pass_layout->tables_fit ||
      state->model->adaptive_quadrature == 0)
    return 1;
  // The objective and gradient of the run belong to the moved nodes.
  const double objective = optimizer->objective, current = optimizer->current.objective;
  const double kept = state->param_vectors.objective;
  place_nodes(state, false);
  const int result = observed_information_callback(optimizer);
  place_nodes(state, true);
  optimizer->objective = objective;
  optimizer->current.objective = current;
  state->param_vectors.objective = kept;
  return result;
}
