/* fit_by_em_cycles: EM for the marginal likelihood (Bock & Aitkin 1981). Each cycle
   fixes the posterior weights at the previous estimates and lets minsolve maximize
   the expected complete-data log likelihood over all free parameters at once (the
   M-step), until no parameter moves by more than ABSPCONV; adaptive quadrature adds
   an outer loop that re-centres the nodes. Afterwards the log likelihood at the
   final estimates and the covariance of the observed-data likelihood. */
#include "engine/fit/em_cycles.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/fit/fit_callbacks.h"
#include "engine/fit/fit_runs.h"
#include "engine/fit/fit_statistics.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/pass_layout.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"
#include "include/missing_values.h"

namespace {

constexpr uint32_t MSG_MSTEP_FAILED_FIRST = 0x863ff917u; /* status -1; -2 .. -10 follow */
constexpr uint32_t MSG_COVARIANCE_FAILED = 0x863ff8e7u;
constexpr uint32_t MSG_TINY_STANDARD_ERROR = 0x863ff8e8u;
constexpr uint32_t MSG_EM_NOT_FITTED = 0x863ff92du;
constexpr int FIT_STATUS_EM_CONVERGED = 9;
constexpr int FIT_STATUS_NOT_CONVERGED = -1;
constexpr int FINAL_TECHNIQUE = 10;
constexpr double TINY_VARIANCE = 1.491668147e-154;
constexpr int NO_RUN_OPERATION = -100000;
/* run_m_step's status for an M-step cut short by its limits after some steps. */
constexpr int MINSOLVE_PARTIAL_M_STEP = 100;

IterationHistoryFn history_slot(const EngineInstance *instance) {
  return instance->callbacks != nullptr ? instance->callbacks->iteration_history : nullptr;
}

/* The closing history call of a failed EM fit goes out whenever the slot is
   filled, so that a table opened by earlier cycles is printed. */
int fail(const EngineInstance *instance) {
  if (IterationHistoryFn history = history_slot(instance)) history(instance->state->model->proc_state, nullptr);
  return -1;
}

/* An M-step that could not be taken leaves no fit: an error, not only a missing
   reason in the convergence table. */
int not_fitted(const EngineInstance *instance) {
  report_message(instance->state, SEVERITY_ERROR, MSG_EM_NOT_FITTED);
  return fail(instance);
}

bool printing(const EngineInstance *instance) {
  return instance->state->model->print_iteration_history != 0 && history_slot(instance) != nullptr;
}

double largest_parameter_change(const ParamVectors &v) {
  double largest = 0.0;
  for (int i = 0; i < v.free_count; ++i) largest = std::fmax(largest, std::fabs(v.estimates[i] - v.previous[i]));
  // A NaN estimate must not look like convergence.
  for (int i = 0; i < v.free_count; ++i)
    if (std::isnan(v.estimates[i])) return MISSING_STANDARD;
  return largest;
}

/* One M-step from the current estimates; the optimizer's status, or
   MINSOLVE_PARTIAL_M_STEP. */
int run_m_step(EngineInstance *instance) {
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  const double *em = model.em_criteria;
  auto *minsolve = reinterpret_cast<MinsolveModule *>(state->minsolve);
  Optimizer *optimizer = minsolve != nullptr ? minsolve->create_optimizer(minsolve, 0) : nullptr;
  if (optimizer == nullptr) return NO_RUN_OPERATION;
  state->destroy_optimizer = optimizer->destroy_optimizer;
  const double criteria[MINSOLVE_OPTION_CRITERIA] = {MISSING_STANDARD, em[EM_MFCONV], em[EM_ABSMFCONV],
                                                     em[EM_MGCONV], em[EM_ABSMGCONV]};
  OptimizerSetup setup{};
  setup.dimension = state->param_vectors.free_count;
  setup.start = state->param_vectors.estimates;
  setup.context = instance;
  setup.technique = model.em_technique;
  setup.max_iterations = em[EM_MAX_M_ITERATIONS];
  setup.max_function_calls = em[EM_MAX_M_FUNCTION_CALLS];
  setup.criteria = criteria;
  setup.callbacks = OptimizerCallbacks{evaluate_objective_em_entry, fit_gradient_callback, fit_hessian_callback,
                                       fit_iteration_hook_noop};
  configure_optimizer(state, optimizer, setup);
  int status = optimizer->apply_options != nullptr ? optimizer->apply_options(optimizer) : NO_RUN_OPERATION;
  if (status == 0) status = optimizer->run_optimizer != nullptr ? optimizer->run_optimizer(optimizer) : NO_RUN_OPERATION;
  // An M-step stopped by its limits or by a step it could not improve on, after
  // accepting steps, has still raised Q: a generalized EM cycle, which the cycles
  // go on from.
  const bool partial = (status == MINSOLVE_MAX_ITERATIONS || status == MINSOLVE_MAX_FUNCTION_CALLS ||
                        status == MINSOLVE_NO_IMPROVING_STEP || status == MINSOLVE_LINE_SEARCH_FAILED) &&
                       optimizer->iteration >= 1.0;
  optimizer->destroy_optimizer(&optimizer);
  if (partial) return MINSOLVE_PARTIAL_M_STEP;
  if (status <= -1 && status >= -10)
    report_message(state, SEVERITY_WARNING, MSG_MSTEP_FAILED_FIRST + static_cast<uint32_t>(-1 - status));
  return status;
}

enum CyclesEnd { CYCLES_CONVERGED, CYCLES_AT_LIMIT, CYCLES_M_STEP_FAILED };

/* EM cycles of one adaptive cycle until the largest parameter change is at most
   ABSPCONV, or until the cycle limit or a failed M-step stops them. Convergence in
   the last allowed cycle counts. With watch, the cycles also end (with *stale set)
   once the estimates have left the nodes behind: between fixed nodes the
   likelihood can be gamed. */
CyclesEnd run_em_cycles(EngineInstance *instance, bool watch, double *delta, bool *stale) {
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  ParamVectors &v = state->param_vectors;
  IterationRecord &r = state->iteration;
  const double limit = model.em_criteria[EM_MAX_CYCLES];
  const double abspconv = model.em_criteria[EM_ABSPCONV];
  r.em_cycle = 0;
  *delta = DBL_MAX;
  for (int cycles = 0; !(*delta <= abspconv); ++cycles) {
    if (limit <= static_cast<double>(cycles)) {
      state->fit_results.status = FIT_STATUS_NOT_CONVERGED;
      return CYCLES_AT_LIMIT;
    }
    if (run_m_step(instance) < 1) return CYCLES_M_STEP_FAILED;
    r.em_objective = v.objective;
    if (cycles == 0) {
      r.em_objective_change = MISSING_UNDERSCORE;
      r.max_parameter_change = MISSING_UNDERSCORE;
    } else {
      r.em_objective_change = r.em_objective - r.em_previous_objective;
    }
    r.em_previous_objective = r.em_objective;
    *delta = largest_parameter_change(v);
    if (cycles > 0) r.max_parameter_change = *delta;
    if (printing(instance)) history_slot(instance)(model.proc_state, &r);
    r.em_cycle = cycles + 1;
    std::memcpy(v.previous, v.estimates, sizeof(double) * v.count);
    rebuild_latent_distribution(state, true);
    if (watch && !(*delta <= model.em_criteria[EM_ABSPCONV]) && adaptive_nodes_stale(state)) {
      *stale = true;
      return CYCLES_CONVERGED;
    }
  }
  return CYCLES_CONVERGED;
}

/* The covariance of the observed-data likelihood at the estimates, then one
   likelihood pass there for the log likelihood and the pattern probabilities;
   standard errors, information criteria and thresholds. */
int finish_em_fit(EngineInstance *instance) {
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  ParamVectors &v = state->param_vectors;
  state->em_mode = 0;
  prepare_loglik_pass(state);
  auto *minsolve = reinterpret_cast<MinsolveModule *>(state->minsolve);
  Optimizer *optimizer = minsolve != nullptr ? minsolve->create_optimizer(minsolve, 0) : nullptr;
  if (optimizer == nullptr) return fail(instance);
  state->destroy_optimizer = optimizer->destroy_optimizer;
  OptimizerSetup setup{};
  setup.dimension = v.free_count;
  setup.start = v.estimates;
  setup.context = instance;
  setup.technique = FINAL_TECHNIQUE;
  setup.max_iterations = 1;
  setup.max_function_calls = model.opt_criteria[OPT_MAX_FUNCTION_CALLS];
  setup.callbacks = OptimizerCallbacks{evaluate_objective_entry, fit_gradient_callback, nullptr, nullptr};
  configure_optimizer(state, optimizer, setup);
  const int applied = optimizer->apply_options != nullptr ? optimizer->apply_options(optimizer) : NO_RUN_OPERATION;
  // The observed information of one pass, as after a direct fit, when the passes
  // have its scratch.
  if (state->pass_layout != nullptr && state->pass_layout->rows_fit)
    optimizer->callbacks.hessian = observed_information_callback;
  set_covariance_settings(optimizer);
  // A covariance that cannot be had is said, as after a direct fit.
  if (applied != 0 || optimizer->compute_covariance == nullptr || optimizer->compute_covariance(optimizer) != 0 ||
      optimizer->covariance == nullptr || evaluate_objective(optimizer) != 0) {
    report_message(state, SEVERITY_WARNING, MSG_COVARIANCE_FAILED);
    optimizer->destroy_optimizer(&optimizer);
    return fail(instance);
  }
  store_standard_errors(state, optimizer->covariance);
  const double N = static_cast<double>(state->total_frequency);
  for (long long i = 0; i < v.free_count; ++i)
    if (std::fabs(optimizer->covariance[i * (i + 3) / 2] / N) <= TINY_VARIANCE) {
      report_message(state, SEVERITY_WARNING, MSG_TINY_STANDARD_ERROR);
      break;
    }
  store_information_criteria(state);
  const int thresholds = derive_threshold_estimates(instance, optimizer->covariance);
  optimizer->destroy_optimizer(&optimizer);
  return thresholds;
}

}  // namespace

int fit_by_em_cycles(EngineInstance *instance) {
  if (instance == nullptr || instance->state == nullptr) return -1;
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  ParamVectors &v = state->param_vectors;
  IterationRecord &r = state->iteration;
  FitResults &fit = state->fit_results;
  if (v.previous == nullptr || v.estimates == nullptr) return fail(instance);
  state->em_mode = 1;
  v.analytic_hessian = model.partial_credit_family ? 0 : 1;
  prepare_em_pass(state);
  r.adaptive_cycles = 0;

  std::memcpy(v.previous, v.estimates, sizeof(double) * v.count);
  rebuild_latent_distribution(state, true);
  const bool adaptive = model.adaptive_quadrature != 0;
  // Without a cycle nothing moved: the statistics and standard errors are those of
  // the starting values.
  double delta = 0.0;
  // Every adaptive cycle counts towards MAXCYCLE, also one that ended for nodes left
  // behind; the last allowed one is not watched, so the limit ends converged cycles.
  const bool cycles_allowed = !no_run_allowed(state);
  for (int runs = 0; cycles_allowed;) {
    if (adaptive) clear_adaptive_changed(state);
    bool stale = false;
    const bool watch = adaptive && runs + 1 < model.restart_limit;
    const CyclesEnd end = run_em_cycles(instance, watch, &delta, &stale);
    if (end == CYCLES_AT_LIMIT) return fail(instance);
    if (end == CYCLES_M_STEP_FAILED) return not_fitted(instance);
    if (!adaptive_nodes_moved(state) && !stale) {
      const PointsAtEstimates points = more_points_at_estimates(instance);
      if (points == POINTS_LOST) return fail(instance);
      if (points == POINTS_KEPT) break;
    }
    r.adaptive_cycles += 1;
    if (restart_limit_reached(state, ++runs)) break;
  }
  fit.status = FIT_STATUS_EM_CONVERGED;
  fit.criterion = model.em_criteria[EM_ABSPCONV];
  if (printing(instance)) history_slot(instance)(model.proc_state, nullptr);
  return finish_em_fit(instance);
}

