/* Quadrature grid of the engine state: the build with its refusals of grids too
   large to hold or too slow to pass over reported in the journal, and the automatic
   point choice over the log-likelihood pass, within the same bounds. */
#include "engine/fit/grid_setup.h"

#include <cmath>

#include "engine/engine_state.h"
#include "engine/numerics/point_choice.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/pass_layout.h"
#include "engine/state/report_message.h"

namespace {

// Sizes as doubles: a refused grid may not fit the integer types.
double grid_points(int q, int k) { return std::pow(static_cast<double>(q), k); }

double grid_bytes(int q, int k) {
  return grid_points(q, k) * (static_cast<double>(k) * sizeof(int) + sizeof(double)) + 2.0 * q * sizeof(double);
}

/* Item evaluations of one likelihood pass over the grid. */
double pass_work(const EngineState *state, int q, int k) {
  return grid_points(q, k) * static_cast<double>(state->pattern_count) * state->model->item_count;
}

int pattern_count_argument(const EngineState *state) {
  return state->pattern_count > INT32_MAX ? INT32_MAX : static_cast<int>(state->pattern_count);
}

struct ChoiceContext {
  EngineState *state;
  RowpassModule *rowpass;
  double spent;   /* item evaluations of the trials so far */
  int last_tried; /* 0 before the first trial */
};

/* Whether the trial for q stays within the bounds; when it does not and an earlier
   count was tried, the choice stops there and says why. */
bool trial_within_bounds(ChoiceContext *choice, int q) {
  EngineState *state = choice->state;
  const int k = state->model->factor_count;
  int points = 0;
  const int size = quadrature_grid_size(q, k, QUADRATURE_GRID_BUDGET_BYTES, &points, nullptr);
  const double work = pass_work(state, q, k);
  if (size != QUADRATURE_GRID_TOO_MANY_POINTS && size != QUADRATURE_GRID_OVER_BUDGET &&
      work <= QUADRATURE_PASS_WORK_LIMIT && choice->spent + work <= QUADRATURE_CHOICE_WORK_LIMIT)
    return true;
  if (choice->last_tried > 0)
    report_message(state, SEVERITY_WARNING, MSG_QUADRATURE_CHOICE_BOUNDED, choice->last_tried, q, k, grid_points(q, k),
                   grid_bytes(q, k), static_cast<double>(QUADRATURE_GRID_BUDGET_BYTES), work,
                   pattern_count_argument(state), state->model->item_count, QUADRATURE_PASS_WORK_LIMIT,
                   QUADRATURE_CHOICE_WORK_LIMIT);
  return false;
}

/* One trial of the point choice: the grid for q points, then the pass. */
int evaluate_points(void *context, int q, double *loglik) {
  auto *choice = static_cast<ChoiceContext *>(context);
  EngineState *state = choice->state;
  if (!trial_within_bounds(choice, q)) return QUADRATURE_TRIAL_BEYOND_BOUND;
  if (build_quadrature_grid(state, q) != 0) return 1;
  choice->spent += pass_work(state, q, state->model->factor_count);
  choice->last_tried = q;
  RowPassJob &job = state->loglik_job;
  if (choice->rowpass->run_pass(&job) != ROWPASS_OK || job.merged_result == nullptr) {
    choice->rowpass->end_pass(&job);
    return 1;
  }
  *loglik = *static_cast<const double *>(job.merged_result);
  choice->rowpass->end_pass(&job);
  return 0;
}

/* The log-likelihood pass of the choice, with its worker and merge, without
   derivatives. */
bool prepare_choice_pass(EngineState *state, void (*worker)(void *accumulator),
                         void (*merge)(void *destination, const void *source)) {
  if (state->rowpass == nullptr || worker == nullptr || merge == nullptr) return false;
  prepare_loglik_pass(state);
  state->loglik_job.worker = worker;
  state->loglik_job.merge = merge;
  state->want_gradient = 0;
  state->want_hessian = 0;
  return true;
}

}  // namespace

void report_quadrature_grid_too_large(EngineState *state, int q, int k, size_t budget) {
  report_message(state, SEVERITY_ERROR, MSG_QUADRATURE_GRID_TOO_LARGE, q, k, grid_points(q, k), grid_bytes(q, k),
                 static_cast<double>(budget));
}

int build_quadrature_grid(EngineState *state, int points_per_dimension, size_t memory_budget) {
  const int k = state->model->factor_count;
  int points = 0;
  const int size = quadrature_grid_size(points_per_dimension, k, memory_budget, &points, nullptr);
  if (size == QUADRATURE_GRID_TOO_MANY_POINTS || size == QUADRATURE_GRID_OVER_BUDGET) {
    report_quadrature_grid_too_large(state, points_per_dimension, k, memory_budget);
    return size;
  }
  const double work = pass_work(state, points_per_dimension, k);
  if (size == QUADRATURE_GRID_OK && work > QUADRATURE_PASS_WORK_LIMIT) {
    report_message(state, SEVERITY_ERROR, MSG_QUADRATURE_PASS_TOO_LONG, points_per_dimension, k,
                   grid_points(points_per_dimension, k), work, pattern_count_argument(state),
                   state->model->item_count, QUADRATURE_PASS_WORK_LIMIT);
    return QUADRATURE_GRID_OVER_WORK_LIMIT;
  }
  if (state->quad_grid == nullptr) {
    state->quad_grid = static_cast<QuadratureGrid *>(
        state->pool->pool_alloc(state->pool, sizeof(QuadratureGrid), ALLOC_ZEROED));
    if (state->quad_grid == nullptr) {
      report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
      return static_cast<int>(MSG_OUT_OF_MEMORY);
    }
  }
  const int status = build_quadrature_grid(state->quad_grid, points_per_dimension, k, memory_budget, state->pool);
  if (status == QUADRATURE_GRID_OK) return size_pass_layout(state);
  if (status == QUADRATURE_GRID_OUT_OF_MEMORY) {
    report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
    return static_cast<int>(MSG_OUT_OF_MEMORY);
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

  ChoiceContext context{state, reinterpret_cast<RowpassModule *>(state->rowpass), 0.0, 0};
  int chosen = 0;
  const int choice = ::choose_quadrature_points(model.quadrature_min, model.quadrature_max, model.quadrature_step,
                                                model.quadrature_tolerance, evaluate_points, &context, &chosen);
  if (choice != 0 && choice != QUADRATURE_CHOICE_BOUNDED) return 1;
  return build_quadrature_grid(state, chosen) == 0 ? 0 : 1;
}

int log_likelihood_on_points(EngineState *state, int points_per_dimension, double *loglik) {
  if (state == nullptr || !prepare_choice_pass(state, loglik_gradient_worker, merge_value_gradient_hessian)) return 1;
  ChoiceContext context{state, reinterpret_cast<RowpassModule *>(state->rowpass), 0.0, 0};
  return evaluate_points(&context, points_per_dimension, loglik);
}
