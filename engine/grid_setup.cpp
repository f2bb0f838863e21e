/* Quadrature grid of the engine state: the build with its size refusal reported
   in the journal, and the automatic point choice over the log-likelihood pass. */
#include "engine/grid_setup.h"

#include <cmath>

#include "engine/engine_state.h"
#include "engine/likelihood.h"
#include "engine/pass_layout.h"
#include "engine/point_choice.h"
#include "engine/quadrature_grid.h"
#include "engine/report_message.h"

namespace {

// Builds quadrature grids into the engine state and runs the log-likelihood pass over them to pick
// the points per dimension. A choice first sets up the pass without derivatives, then hands
// evaluate_points to the search, which calls it with a ChoiceContext for each trial count. Each
// trial replaces the grid in the state, so the chosen count is built once more at the end.
void report_too_large(EngineState *state, int q, int k, size_t budget) {
  // Sizes as doubles: a refused grid may not fit the integer types.
  const double points = std::pow(static_cast<double>(q), k);
  // Each point takes k ints and a double, and each of the q nodes two more doubles. With q = 21, k
  // = 3 and 4-byte ints that is 9261 * 20 + 336 = 185556 bytes.
  const double bytes = points * (static_cast<double>(k) * sizeof(int) + sizeof(double)) + 2.0 * q * sizeof(double);
  report_message(state, SEVERITY_ERROR, MSG_QUADRATURE_GRID_TOO_LARGE, q, k, points, bytes,
                 static_cast<double>(budget));
}

struct ChoiceContext {
  EngineState *state;
  RowpassModule *rowpass;
};

/* One trial of the point choice: the grid for q points, then the pass. */
int evaluate_points(void *context, int q, double *loglik) {
  auto *choice = static_cast<ChoiceContext *>(context);
  EngineState *state = choice->state;
  if (build_quadrature_grid(state, q) != 0) return 1;
  RowPassJob &job = state->loglik_job;
  // A pass can report success and still leave no merged result, which counts as a failed trial.
  // The pass is ended on this path too.
  if (choice->rowpass->run_pass(&job) != ROWPASS_OK || job.merged_result == nullptr) {
    choice->rowpass->end_pass(&job);
    return 1;
  }
  *loglik = *static_cast<const double *>(job.merged_result);
  // The likelihood has to be read out before this call, since it sits in the pass's own
  // accumulator.
  choice->rowpass->end_pass(&job);
  return 0;
}

/* The log-likelihood pass of the choice, with its worker and merge, without
   derivatives. */
bool prepare_choice_pass(EngineState *state, void (*worker)(void *accumulator),
                         void (*merge)(void *destination, const void *source)) {
  if (state->rowpass == nullptr || worker == nullptr || merge == nullptr) return false;
  // The general preparation comes first, so that nothing it sets can replace the worker, merge and
  // derivative flags given below.
  prepare_loglik_pass(state);
  state->loglik_job.worker = worker;
  state->loglik_job.merge = merge;
  state->want_gradient = 0;
  state->want_hessian = 0;
  return true;
}

}  // namespace

int build_quadrature_grid(EngineState *state, int points_per_dimension, size_t memory_budget) {
  const int k = state->model->factor_count;
  // The grid record is allocated once from the state's pool; later builds reuse it with a new
  // point count.
  if (state->quad_grid == nullptr) {
    state->quad_grid = static_cast<QuadratureGrid *>(
        state->pool->pool_alloc(state->pool, sizeof(QuadratureGrid), ALLOC_ZEROED));
    if (state->quad_grid == nullptr) {
      report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
      return static_cast<int>(MSG_OUT_OF_MEMORY);
    }
  }
  const int status = build_quadrature_grid(state->quad_grid, points_per_dimension, k, memory_budget, state->pool);
  switch (status) {
    // The pass layout is sized again after every successful build, and its status is returned, so
    // a nonzero result can also come from this step.
    case QUADRATURE_GRID_OK: return size_pass_layout(state);
    case QUADRATURE_GRID_OUT_OF_MEMORY:
      report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
      return static_cast<int>(MSG_OUT_OF_MEMORY);
    case QUADRATURE_GRID_TOO_MANY_POINTS:
    case QUADRATURE_GRID_OVER_BUDGET: report_too_large(state, points_per_dimension, k, memory_budget); break;
    default: break;
  }
  return status;
}

int build_quadrature_grid(EngineState *state, int points_per_dimension) {
  return build_quadrature_grid(state, points_per_dimension, QUADRATURE_GRID_BUDGET_BYTES);
}

int choose_quadrature_points(EngineInstance *instance) {
  return choose_quadrature_points(instance, loglik_gradient_worker, merge_value_gradient_hessian);
}

int choose_quadrature_points(EngineInstance *instance, void (*worker)(void *accumulator),
                             void (*merge)(void *destination, const void *source)) {
  if (instance == nullptr || instance->state == nullptr) return 1;
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  if (!prepare_choice_pass(state, worker, merge)) return 1;

  ChoiceContext context{state, reinterpret_cast<RowpassModule *>(state->rowpass)};
  int chosen = 0;
  if (::choose_quadrature_points(model.quadrature_min, model.quadrature_max, model.quadrature_step,
                                 model.quadrature_tolerance, evaluate_points, &context, &chosen) != 0)
    return 1;
  // The state still holds the grid of the last trial. If 5, 7 and 9 points were tried and 7 was
  // chosen, the 9-point grid has to be replaced here.
  return build_quadrature_grid(state, chosen) == 0 ? 0 : 1;
}

int log_likelihood_on_points(EngineState *state, int points_per_dimension, double *loglik) {
  if (state == nullptr || !prepare_choice_pass(state, loglik_gradient_worker, merge_value_gradient_hessian)) return 1;
  ChoiceContext context{state, reinterpret_cast<RowpassModule *>(state->rowpass)};
  return evaluate_points(&context, points_per_dimension, loglik);
}
