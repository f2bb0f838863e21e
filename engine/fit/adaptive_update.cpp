/* The adaptive quadrature update: per pattern row the posterior mode of the MAP
   objective (Newton's method with its analytic Hessian, a quasi-Newton search where
   that does not settle) and the posterior covariance at it, whose Cholesky factor
   and its determinant's square root become the row's node map and Jacobian (Liu &
   Pierce 1994; Schilling & Bock 2005). Rows are independent; the only shared write
   is the "changed" flag, by compare-and-swap. A check-only pass sets the flag as an
   update would and stores nothing. */
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "engine/engine_state.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/numerics/packed_cholesky.h"
#include "engine/fit/adaptive_update.h"
#include "engine/pass/score_objectives.h"
#include "include/missing_values.h"
#include "platform/mod_minsolve.h"
#include "platform/mod_rowpass.h"

namespace {

constexpr int kModeSearchIterations = 100;
constexpr int kModeSearchFunctionCalls = 1000;
constexpr double kCholeskyTolerance = 1.110223024625157e-12;
constexpr int kNewtonSteps = 12;
constexpr double kSettled = 1e-7;
constexpr double kLongestStep = 2.0;
/* A check's first Newton step this far within (beyond) ADQTOL decides the row. */
constexpr double kQuickStayed = 0.125;
constexpr double kQuickMoved = 2.0;
constexpr double EXP_ARG_MAX = 709.782712893384;
constexpr double EXP_ARG_MIN = -708.3964185;
constexpr int NO_RUN_OPERATION = -100000;

double guarded_exp(double u) {
  if (u > EXP_ARG_MAX) return MISSING_I;
  if (u < EXP_ARG_MIN) return 0.0;
  return std::exp(u);
}

double largest_difference(const double *a, const double *b, int count) {
  double largest = 0.0;
  for (int i = 0; i < count; ++i) largest = std::fmax(largest, std::fabs(a[i] - b[i]));
  return largest;
}

void raise_changed(EngineState *state) {
  std::atomic_ref<int32_t> flag(state->adaptive_changed);
  int32_t seen = flag.load();
  while (!flag.compare_exchange_weak(seen, 1)) {
  }
}

/* Sets the flag once some row moved by more than the tolerance. A stale 0 read
   here only costs a test that another worker made redundant. */
void note_change(EngineState *state, const double *mode, const double *stored_mode, const double *factor,
                 const double *stored_factor, int F) {
  if (std::atomic_ref<int32_t>(state->adaptive_changed).load(std::memory_order_relaxed) != 0) return;
  const double tolerance = state->model->adaptive_tolerance;
  if (!(largest_difference(mode, stored_mode, F) > tolerance) &&
      !(largest_difference(factor, stored_factor, F * (F + 1) / 2) > tolerance))
    return;
  raise_changed(state);
}

/* The row's node map from the posterior covariance at its mode: the Cholesky factor
   (the standard deviation for one factor) and its determinant's square root; false
   when the covariance is not positive definite. */
bool node_map(double *factor, int F, double *jacobian) {
  if (F == 1) {
    if (!(factor[0] >= DBL_MIN)) return false;
    factor[0] = std::sqrt(factor[0]);
    *jacobian = factor[0];
    return true;
  }
  double log_determinant = 0.0;
  if (packed_cholesky_logdet(factor, F, kCholeskyTolerance, &log_determinant) != 0) return false;
  *jacobian = std::sqrt(guarded_exp(log_determinant));
  return true;
}

/* The mode search of one row from its stored mode by minsolve's quasi-Newton
   technique, the covariance by differences of the gradient; the row's columns change
   only as far as the search and the covariance succeeded. */
void search_row(EngineState *state, ScoreWork &work, double *row, MinsolveModule *minsolve) {
  const RowLayout &layout = state->row_layout;
  const int F = work.factor_count;
  const int h = F * (F + 1) / 2;
  double *stored_mode = row + layout.score_block;
  double *stored_factor = row + layout.factor_matrix;

  Optimizer *optimizer = minsolve != nullptr ? minsolve->create_optimizer(minsolve, 0) : nullptr;
  if (optimizer == nullptr) return;
  work.optimizer = optimizer;
  OptimizerSetup setup{};
  setup.dimension = F;
  setup.start = work.theta;
  setup.context = &work;
  setup.technique = MINSOLVE_TECH_QUANEW;
  setup.max_iterations = kModeSearchIterations;
  setup.max_function_calls = kModeSearchFunctionCalls;
  setup.unbounded = 1;
  setup.callbacks = OptimizerCallbacks{map_score_objective_entry, map_score_gradient_callback, nullptr, nullptr};
  configure_optimizer(state, optimizer, setup);
  std::memcpy(work.theta, stored_mode, sizeof(double) * F);
  const int applied = optimizer->apply_options != nullptr ? optimizer->apply_options(optimizer) : NO_RUN_OPERATION;
  const int status = applied != 0                          ? applied
                     : optimizer->run_optimizer != nullptr ? optimizer->run_optimizer(optimizer)
                                                           : NO_RUN_OPERATION;
  auto done = [&]() { optimizer->destroy_optimizer(&work.optimizer); };
  if (status < 0) return done();

  set_covariance_settings(optimizer);
  const bool store = state->adaptive_check_only == 0;
  if (optimizer->compute_covariance == nullptr || optimizer->compute_covariance(optimizer) != 0 ||
      optimizer->covariance == nullptr) {
    if (store) std::memcpy(stored_mode, work.theta, sizeof(double) * F);
    return done();
  }
  double *factor = work.posterior_covariance;
  std::memcpy(factor, optimizer->covariance, sizeof(double) * h);
  double jacobian;
  if (!node_map(factor, F, &jacobian)) {
    if (store) std::memcpy(stored_mode, work.theta, sizeof(double) * F);
    return done();
  }
  note_change(state, work.theta, stored_mode, factor, stored_factor, F);
  if (!store) return done();
  std::memcpy(stored_mode, work.theta, sizeof(double) * F);
  std::memcpy(stored_factor, factor, sizeof(double) * h);
  row[layout.jacobian] = jacobian;
  done();
}

/* One Newton step on the MAP objective at work.theta with the analytic Hessian:
   the step into `step` and the inverse Hessian there into work.posterior_covariance;
   false when the value is not finite or the Hessian not positive definite. */
bool newton_step(ScoreWork &work, double *step) {
  const int F = work.factor_count;
  work.want_hessian = 1;
  const double value = map_score_objective(&work, work.theta);
  work.want_hessian = 0;
  double *covariance = work.posterior_covariance;
  std::memcpy(covariance, work.hessian, sizeof(double) * F * (F + 1) / 2);
  PackedDeterminant determinant{};
  if (!std::isfinite(value) || packed_spd_inverse(covariance, F, kCholeskyTolerance, &determinant) != 0) return false;
  packed_symmetric_multiply(step, covariance, work.gradient, F, 1);
  return true;
}

double largest_magnitude(const double *v, int count) {
  double largest = 0.0;
  for (int i = 0; i < count; ++i) largest = std::fmax(largest, std::fabs(v[i]));
  return largest;
}

/* Whether the row's stored nodes already fit the check well enough to say it: the
   first Newton step from the stored mode and the node map at the stored mode, far
   within the tolerance (not moved) or far beyond it (moved). */
enum QuickCheck { ROW_UNDECIDED, ROW_STAYED, ROW_MOVED };

QuickCheck quick_check(EngineState *state, ScoreWork &work, const double *step, const double *stored_factor) {
  const int F = work.factor_count;
  const double tolerance = state->model->adaptive_tolerance;
  const double moved = largest_magnitude(step, F);
  if (moved > kQuickMoved * tolerance) return ROW_MOVED;
  if (!(moved <= kQuickStayed * tolerance)) return ROW_UNDECIDED;
  double *factor = work.hessian; /* no longer needed after the step */
  std::memcpy(factor, work.posterior_covariance, sizeof(double) * F * (F + 1) / 2);
  double jacobian;
  if (!node_map(factor, F, &jacobian)) return ROW_UNDECIDED;
  return largest_difference(factor, stored_factor, F * (F + 1) / 2) <= kQuickStayed * tolerance ? ROW_STAYED
                                                                                                : ROW_UNDECIDED;
}

/* One row's update: Newton's method on the MAP objective from the stored mode with
   the analytic Hessian, whose inverse at the mode is the posterior covariance (the
   last step's start, at most kSettled away). A row where Newton's method does not
   settle within a few steps, or where the Hessian is not positive definite, gets
   the quasi-Newton search. A check decides from the first step where it can. */
void update_row(EngineState *state, ScoreWork &work, double *row, MinsolveModule *minsolve) {
  const RowLayout &layout = state->row_layout;
  const int F = work.factor_count;
  double *stored_mode = row + layout.score_block;
  double *stored_factor = row + layout.factor_matrix;
  double *step = work.kernel_work[3];
  const bool check = state->adaptive_check_only != 0;
  std::memcpy(work.row_copy, row, sizeof(double) * layout.width);
  std::memcpy(work.theta, stored_mode, sizeof(double) * F);
  bool settled = false;
  for (int k = 0; k < kNewtonSteps && !settled; ++k) {
    if (!newton_step(work, step)) break;
    if (check && k == 0) {
      const QuickCheck quick = quick_check(state, work, step, stored_factor);
      if (quick == ROW_STAYED) return;
      if (quick == ROW_MOVED) return raise_changed(state);
    }
    // A step beyond the longest allowed is cut to it: far from the mode the
    // quadratic model overshoots.
    const double largest = largest_magnitude(step, F);
    if (!(largest < 1e30)) break;
    const double scale = largest > kLongestStep ? kLongestStep / largest : 1.0;
    for (int f = 0; f < F; ++f) work.theta[f] -= scale * step[f];
    settled = largest <= kSettled;
  }
  if (!settled) return search_row(state, work, row, minsolve);
  double *factor = work.posterior_covariance;
  double jacobian;
  if (!node_map(factor, F, &jacobian)) return search_row(state, work, row, minsolve);
  note_change(state, work.theta, stored_mode, factor, stored_factor, F);
  if (check) return;
  std::memcpy(stored_mode, work.theta, sizeof(double) * F);
  std::memcpy(stored_factor, factor, sizeof(double) * F * (F + 1) / 2);
  row[layout.jacobian] = jacobian;
}

bool changed(EngineState *state) {
  return std::atomic_ref<int32_t>(state->adaptive_changed).load(std::memory_order_relaxed) != 0;
}

}  // namespace

void adaptive_quadrature_worker(void *accumulator) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *state = static_cast<EngineState *>(head->context);
  const int index = head->worker->worker_index;
  if (state == nullptr || index < 0 || index >= state->score_work_count) return;
  ScoreWork &work = state->score_work[index];
  RowTable *table = *head->worker->job->table_holder_2;
  RowReader *reader = table != nullptr ? table->get_reader(table, index) : nullptr;
  if (reader == nullptr) return;
  auto *minsolve = reinterpret_cast<MinsolveModule *>(state->minsolve);
  const bool check_only = state->adaptive_check_only != 0;
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<double *>(reader->reader_next(reader, 0))) {
    // A check reports nothing but the flag: once some row has set it, the rest
    // cannot change what it reports.
    if (row[ROW_USED] == 0.0 || (check_only && changed(state))) continue;
    update_row(state, work, row, minsolve);
  }
  reader->reader_close(reader, 0);
}

int update_adaptive_quadrature(EngineState *state) {
  RowPassJob &job = state->adaptive_job;
  job = RowPassJob{};
  job.context = state;
  job.module = reinterpret_cast<RowpassModule *>(state->rowpass);
  job.table_holder_2 = &state->pattern_table;
  job.table_holder_2_used = 1;
  job.worker = adaptive_quadrature_worker;
  if (job.module == nullptr || state->score_work == nullptr || job.module->run_pass(&job) != ROWPASS_OK) {
    if (job.module != nullptr) job.module->end_pass(&job);
    return -1;
  }
  job.module->end_pass(&job);
  return 0;
}
