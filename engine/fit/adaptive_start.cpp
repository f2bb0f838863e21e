/* How an adaptive fit gets near its maximum cheaply: the likelihood at the grid's own
   nodes, whose item terms are tabulated once per evaluation, stands in for the
   likelihood on moved nodes where only a start is needed: a first fit whose estimates
   the adaptive runs then polish, and the curvature each run starts from. */
#include "engine/fit/adaptive_start.h"

#include <cmath>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/fit/adaptive_update.h"
#include "engine/numerics/packed_cholesky.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/pass_layout.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"
#include "platform/mod_minsolve.h"

namespace {

constexpr double kCholeskyTolerance = 1.110223024625157e-12;
/* Ridges tried on an indefinite curvature, as multiples of its largest diagonal. */
constexpr double kFirstRidge = 1e-6;
constexpr double kLastRidge = 1.0;
constexpr double kRidgeGrowth = 10.0;

/* The passes at the grid's own nodes, or back on each row's moved nodes; what a pass
   kept belongs to the nodes it ran on. */
void place_nodes(EngineState *state, bool moved) {
  state->model->adaptive_quadrature = moved ? 1 : 0;
  if (state->pass_layout != nullptr) state->pass_layout->cache_valid = 0;
}

/* The packed matrix plus the smallest ridge on its diagonal that makes it positive
   definite (Nocedal & Wright 2006, section 3.4); false when none up to kLastRidge
   does. scratch: as large as the matrix. */
bool make_positive_definite(double *matrix, int n, double *scratch) {
  const long long size = static_cast<long long>(n) * (n + 1) / 2;
  double largest = 0.0;
  for (int i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(matrix[static_cast<long long>(i) * (i + 3) / 2]));
  for (double ridge = 0.0; ridge <= kLastRidge; ridge = ridge == 0.0 ? kFirstRidge : ridge * kRidgeGrowth) {
    std::memcpy(scratch, matrix, sizeof(double) * size);
    for (int i = 0; i < n; ++i) scratch[static_cast<long long>(i) * (i + 3) / 2] += ridge * largest;
    double log_determinant = 0.0;
    if (packed_cholesky_logdet(scratch, n, kCholeskyTolerance, &log_determinant) != 0) continue;
    for (int i = 0; i < n; ++i) matrix[static_cast<long long>(i) * (i + 3) / 2] += ridge * largest;
    return true;
  }
  return false;
}

/* The first fit's iteration hook: the latent distribution of the current estimates,
   whose failed inverse stops the run, as in the main fit; nothing is printed. */
int first_fit_hook(Optimizer *optimizer) {
  auto *instance = static_cast<EngineInstance *>(optimizer->options.user_context);
  return instance != nullptr && instance->state != nullptr ? rebuild_latent_distribution(instance->state) : 0;
}

/* The fit at the grid's own nodes from the estimates, in the main fit's optimizer;
   its status. */
int fit_at_fixed_nodes(EngineState *state, Optimizer *optimizer) {
  if (optimizer->run_optimizer == nullptr) return MINSOLVE_INVALID_OPTIONS;
  const OptimizerFunction hook = optimizer->callbacks.iteration_hook;
  optimizer->callbacks.iteration_hook = first_fit_hook;
  place_nodes(state, false);
  const int status = optimizer->run_optimizer(optimizer);
  place_nodes(state, true);
  optimizer->callbacks.iteration_hook = hook;
  return status;
}

/* The nodes of every row moved to the posteriors of the current estimates. */
bool move_nodes_to_estimates(EngineState *state) {
  return rebuild_latent_distribution(state) == 0 && update_adaptive_quadrature(state) == 0;
}

}  // namespace

bool start_near_adaptive_maximum(EngineInstance *instance, Optimizer *optimizer) {
  EngineState *state = instance->state;
  ParamVectors &v = state->param_vectors;
  const int n = v.free_count;
  if (state->pass_layout == nullptr || !state->pass_layout->tables_fit || n < 1 ||
      optimizer->restart_optimizer == nullptr)
    return true;
  double *start = nullptr;
  if (!renew(state, &start, n) || !renew(state, &state->curvature_scratch, static_cast<long long>(n) * (n + 1) / 2)) {
    renew(state, &start, 0);
    report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
    return false;
  }
  std::memcpy(start, v.estimates, sizeof(double) * n);
  // The history counts the evaluations of the runs it shows.
  const int32_t calls = optimizer->objective_calls;
  // The marginal likelihood on nodes placed for each point: the start's are in place.
  // Its value alone: with the gradient switch off no gradient comes along.
  const int32_t gradient_switch = optimizer->options.switches[0];
  optimizer->options.switches[0] = 0;
  const bool evaluated = evaluate_objective(optimizer) == 0;
  optimizer->options.switches[0] = gradient_switch;
  const double at_start = optimizer->current.objective;
  bool keep = false;
  if (evaluated && fit_at_fixed_nodes(state, optimizer) >= 1 && move_nodes_to_estimates(state) &&
      evaluate_objective(optimizer) == 0)
    keep = optimizer->current.objective <= at_start;
  if (!keep) {
    std::memcpy(v.estimates, start, sizeof(double) * n);
    move_nodes_to_estimates(state);
  }
  // The runs start from the curvature at their start rather than from what the first
  // fit learnt on its way: the first step is then a Newton step.
  const uint32_t flags = optimizer->options.flags;
  optimizer->options.flags |= MINSOLVE_FLAG_FRESH_RESTART;
  optimizer->restart_optimizer(optimizer);
  optimizer->options.flags = flags;
  optimizer->objective_calls = calls;
  renew(state, &start, 0);
  return true;
}

int starting_curvature_callback(Optimizer *optimizer) {
  auto *instance = static_cast<EngineInstance *>(optimizer->options.user_context);
  EngineState *state = instance != nullptr ? instance->state : nullptr;
  if (state == nullptr || state->pass_layout == nullptr || !state->pass_layout->tables_fit) return 1;
  // On moved nodes the objective and gradient of the run stay theirs.
  const bool moved = state->model->adaptive_quadrature != 0;
  const double objective = optimizer->objective, current = optimizer->current.objective;
  const double kept = state->param_vectors.objective;
  if (moved) place_nodes(state, false);
  int result = observed_information_callback(optimizer);
  if (moved) {
    place_nodes(state, true);
    optimizer->objective = objective;
    optimizer->current.objective = current;
    state->param_vectors.objective = kept;
  }
  // The first fit starts where the likelihood need not be concave; a run on moved
  // nodes starts near the maximum, where curvature that is not positive definite
  // comes from estimates on their bounds, whose steps the identity serves better.
  const int n = state->param_vectors.free_count;
  if (result == 0 && !moved && state->curvature_scratch != nullptr &&
      !make_positive_definite(optimizer->current.hessian, n, state->curvature_scratch))
    result = 1;
  return result;
}
