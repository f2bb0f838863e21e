/* fit_model: the marginal likelihood handed to minsolve (or to the EM cycles),
   then, in order, standard errors, thresholds, log likelihood with AIC and BIC,
   the pattern goodness of fit, the latent results and the item curve values, with
   the restarts of its runs and their iteration hook. */
#include "engine/fit/fit.h"

#include <cmath>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/fit/adaptive_start.h"
#include "engine/fit/em_cycles.h"
#include "engine/fit/fit_callbacks.h"
#include "engine/fit/fit_runs.h"
#include "engine/fit/fit_statistics.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/pass_layout.h"
#include "engine/results/latent_results.h"
#include "engine/state/group_items.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"
#include "include/missing_values.h"

namespace {

constexpr uint32_t MSG_COVARIANCE_FAILED = 0x863ff8e7u;
constexpr uint32_t MSG_OPTIMIZER_FAILED_FIRST = 0x863ff90du; /* status -1; -2 .. -10 follow */
constexpr int NO_RUN_OPERATION = -100000;
constexpr double kGamedTolerance = 1e-3; /* relative */
constexpr uint32_t MSG_NODES_GAMED = 0x863ff92eu;

IterationHistoryFn history_callback(const EngineInstance *instance) {
  const EngineState *state = instance->state;
  if (state->model->print_iteration_history == 0 || instance->callbacks == nullptr) return nullptr;
  return instance->callbacks->iteration_history;
}

void close_history(const EngineInstance *instance) {
  if (IterationHistoryFn history = history_callback(instance)) history(instance->state->model->proc_state, nullptr);
}

void report_run_failure(EngineState *state, int status) {
  if (status <= -1 && status >= -10)
    report_message(state, SEVERITY_WARNING, MSG_OPTIMIZER_FAILED_FIRST + static_cast<uint32_t>(-1 - status));
}

/* The criterion entry each convergence status was met by. */
constexpr int kCriterionOfStatus[7] = {MINSOLVE_CRIT_ABSGCONV, MINSOLVE_CRIT_GCONV, MINSOLVE_CRIT_ABSFCONV,
                                       MINSOLVE_CRIT_FCONV,    MINSOLVE_CRIT_XCONV, MINSOLVE_CRIT_SIMPLEX,
                                       MINSOLVE_CRIT_NONE};

/* Whether the objective on the nodes just placed lies above the lowest a run of
   this fit started from: the run before went down only between its nodes. */
bool nodes_gamed(EngineState *state, double objective) {
  const double best = state->adaptive_best_start;
  return objective > best + kGamedTolerance * std::fmax(1.0, std::fabs(best));
}

/* After a run that gamed the nodes: back to the best start, whose nodes the update
   places again, for runs that start afresh (without the curvature whose long
   steps took the run past its nodes). False when that point cannot be had. */
bool return_to_best_start(EngineState *state, Optimizer *optimizer) {
  ParamVectors &v = state->param_vectors;
  if (state->adaptive_best_point == nullptr || optimizer->restart_optimizer == nullptr) return false;
  std::memcpy(v.estimates, state->adaptive_best_point, sizeof(double) * v.free_count);
  if (rebuild_latent_distribution(state) != 0) return false;
  clear_adaptive_changed(state);
  adaptive_nodes_moved(state);
  optimizer->options.flags |= MINSOLVE_FLAG_FRESH_RESTART;
  return optimizer->restart_optimizer(optimizer) == 0;
}

/* Runs the optimizer, restarting it from its estimates while adaptive quadrature
   moves the nodes; the last status. Between fixed nodes the likelihood can be
   gamed (a slope grows until its step falls between every pattern's nodes; a
   model with no finite maximum runs off to slopes in the thousands), so the
   iteration hook stops a run as soon as an update would move the nodes, except in
   the last run MAXCYCLE allows. Every run counts towards MAXCYCLE, stopped or not.
   When the nodes stay, the point choice is made again at the estimates, and a run
   on more points follows when it takes more. Every run starts on fresh nodes,
   where the objective is the marginal likelihood: a start above an earlier one
   shows that the run before gamed the nodes. The first time, the fit goes back to
   the best start and runs on without the curvature the runs learnt; the second
   time, or when the last run's estimates do so on their updated nodes, it ends
   unconverged. */
int run_fit(EngineInstance *instance, Optimizer *optimizer) {
  EngineState *state = instance->state;
  const bool adaptive = state->model->adaptive_quadrature != 0;
  const int limit = state->model->restart_limit;
  state->adaptive_best_start = NAN;
  state->adaptive_gamed = 0;
  if (adaptive && !renew(state, &state->adaptive_best_point, state->param_vectors.free_count) &&
      state->param_vectors.free_count > 0) {
    report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
    return MINSOLVE_NO_MEMORY;
  }
  bool returned = false;
  for (int runs = 0;;) {
    if (adaptive) clear_adaptive_changed(state);
    state->adaptive_stale = 0;
    const bool last = runs + 1 >= limit;
    state->adaptive_watch = adaptive && !last ? 1 : 0;
    int status = optimizer->run_optimizer != nullptr ? optimizer->run_optimizer(optimizer) : NO_RUN_OPERATION;
    state->adaptive_watch = 0;
    if (state->adaptive_gamed != 0) {
      state->adaptive_gamed = 0;
      if (!returned && !last && return_to_best_start(state, optimizer)) {
        returned = true;
        state->iteration.adaptive_cycles += 1;
        ++runs;
        continue;
      }
      report_message(state, SEVERITY_WARNING, MSG_NODES_GAMED);
      return MINSOLVE_STOPPED_BY_HOOK;
    }
    const bool stopped_for_nodes = status == MINSOLVE_STOPPED_BY_HOOK && state->adaptive_stale != 0;
    if (!stopped_for_nodes && status < 1) return status;
    const bool moved = adaptive_nodes_moved(state) || stopped_for_nodes;
    const PointsAtEstimates points = moved ? POINTS_KEPT : more_points_at_estimates(instance);
    if (points == POINTS_LOST) return MINSOLVE_NO_MEMORY;
    const bool more_points = points == POINTS_MORE;
    if (!moved && !more_points) return status;
    // A finer grid goes on from the best start, on the nodes of the new grid, where
    // objectives compare with none of those before: the coarse grid's runs may have
    // gamed their nodes.
    if (more_points) {
      return_to_best_start(state, optimizer);
      state->adaptive_best_start = NAN;
      returned = false;
    }
    state->iteration.adaptive_cycles += 1;
    // A stopped run is never the last, so the limit ends only runs that converged.
    if (restart_limit_reached(state, ++runs)) {
      if (evaluate_objective(optimizer) == 0 && nodes_gamed(state, optimizer->current.objective)) {
        report_message(state, SEVERITY_WARNING, MSG_NODES_GAMED);
        return MINSOLVE_STOPPED_BY_HOOK;
      }
      return status;
    }
    if (optimizer->restart_optimizer != nullptr) optimizer->restart_optimizer(optimizer);
  }
}

/* The final values into each item's curve records (one group only). */
void store_item_curve_values(EngineState *state) {
  const ModelBlock &model = *state->model;
  if (state->items == nullptr) return;
  const double *x = state->param_vectors.estimates;
  const int F = model.factor_count;
  GroupItems view;
  group_items(state, 0, &view);
  auto asymptote = [&](int32_t number) {
    const double value = x[number];
    return value < 1e-16 ? 0.0 : value;
  };
  for (int i = 0, offset = 0; i < model.item_count; offset += view.levels[i], ++i) {
    ItemWork &work = state->items[i];
    if (view.guessing != nullptr) work.guessing.value = asymptote(view.guessing[i]);
    if (view.ceiling != nullptr) work.ceiling.value = asymptote(view.ceiling[i]);
    if (work.thresholds != nullptr)
      for (int c = 0; c < view.levels[i]; ++c) work.thresholds[c].value = x[view.flat_intercepts[offset + c]];
    if (work.slopes != nullptr && state->planes.slopes != nullptr)
      for (int f = 0; f < F; ++f) work.slopes[f].value = state->planes.slopes[static_cast<long>(i) * F + f];
  }
}

/* 0 -> 1 -> ... -> J-1 into the state (one group) or every group's work record. */
bool build_item_order(EngineState *state) {
  const ModelBlock &model = *state->model;
  const int J = model.item_count;
  const int groups = likelihood_group_count(state);
  for (int g = 0; g < groups; ++g) {
    int **order = groups > 1 ? &state->groups[g].item_order : &state->item_order;
    if (!renew(state, order, J) && J > 0) return false;
    for (int j = 0; j < J; ++j) (*order)[j] = j;
  }
  return true;
}

/* Steps after the estimates that both the direct and the EM fit share. */
int finish_fit(EngineInstance *instance) {
  EngineState *state = instance->state;
  pattern_goodness_of_fit(state);
  unpack_latent_results(instance);
  if (state->model->rotate) rotate_slopes(instance);
  if (export_latent_results(instance) != 0) return 1;
  if (likelihood_group_count(state) == 1) store_item_curve_values(state);
  if (!build_item_order(state)) {
    report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
    return 1;
  }
  return 0;
}

/* The flag tells that the state holds a derivative-check record. */
bool new_derivative_record(EngineState *state) {
  state->derivative_check = 1;
  return renew(state, &state->derivative_records[0], 1);
}

/* A fit that cannot start for want of memory says so: its result alone would let
   the step end as if nothing had been asked. */
int fit_not_started(EngineState *state) {
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return 1;
}

}  // namespace

int fit_iteration_hook(Optimizer *optimizer) {
  auto *instance = static_cast<EngineInstance *>(optimizer->options.user_context);
  if (instance == nullptr || instance->state == nullptr) return 0;
  EngineState *state = instance->state;
  if (IterationHistoryFn history = history_callback(instance)) {
    IterationRecord &r = state->iteration;
    r.iteration = static_cast<int32_t>(optimizer->iteration);
    r.function_calls = optimizer->objective_calls;
    r.objective = optimizer->current.objective;
    r.max_gradient = optimizer->max_gradient;
    r.objective_change = r.iteration == 0 ? MISSING_UNDERSCORE : r.objective - r.previous_objective;
    r.previous_objective = r.objective;
    history(state->model->proc_state, &r);
  }
  const int rebuilt = rebuild_latent_distribution(state);
  if (rebuilt != 0 || state->model->adaptive_quadrature == 0) return rebuilt;
  if (optimizer->iteration < 1.0) {
    const double start = optimizer->current.objective;
    if (nodes_gamed(state, start)) {
      state->adaptive_gamed = 1;
      return 1;
    }
    if (!(start >= state->adaptive_best_start)) {
      state->adaptive_best_start = start;
      if (state->adaptive_best_point != nullptr)
        std::memcpy(state->adaptive_best_point, state->param_vectors.estimates,
                    sizeof(double) * state->param_vectors.free_count);
    }
    return 0;
  }
  if (state->adaptive_watch == 0 || !adaptive_nodes_stale(state)) return 0;
  state->adaptive_stale = 1;
  return 1;
}

int fit_model(EngineInstance *instance) {
  if (instance == nullptr || instance->state == nullptr) return 1;
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  if (!new_derivative_record(state)) return fit_not_started(state);
  if (model.technique == -1) return fit_by_em_cycles(instance) != 0 ? 1 : finish_fit(instance);

  IterationRecord &record = state->iteration;
  record.iteration = 0;
  record.adaptive_cycles = 0;
  record.objective_change = 1.0;
  record.previous_objective = 0.0;
  prepare_loglik_pass(state);

  auto *minsolve = reinterpret_cast<MinsolveModule *>(state->minsolve);
  Optimizer *optimizer = minsolve != nullptr ? minsolve->create_optimizer(minsolve, 0) : nullptr;
  if (optimizer == nullptr) return fit_not_started(state);
  state->destroy_optimizer = optimizer->destroy_optimizer;
  ParamVectors &v = state->param_vectors;
  const double *o = model.opt_criteria;
  const double criteria[MINSOLVE_OPTION_CRITERIA] = {o[OPT_UNNAMED_CRITERION], o[OPT_FCONV], o[OPT_ABSFCONV],
                                                     o[OPT_GCONV], o[OPT_ABSGCONV]};
  OptimizerSetup setup{};
  setup.dimension = v.free_count;
  setup.start = v.estimates;
  setup.context = instance;
  setup.technique = model.technique;
  setup.max_iterations = o[OPT_MAX_ITERATIONS];
  setup.max_function_calls = o[OPT_MAX_FUNCTION_CALLS];
  setup.criteria = criteria;
  // One-factor adaptive quasi-Newton runs start near the maximum, found at the grid's
  // own nodes, and from the curvature there. With several factors the grid is too
  // coarse for that: long steps on the nodes of one point leave them behind.
  const bool cheap_start = model.adaptive_quadrature != 0 && model.technique == MINSOLVE_TECH_QUANEW &&
                           model.factor_count == 1;
  setup.callbacks = OptimizerCallbacks{evaluate_objective_entry, fit_gradient_callback,
                                       cheap_start ? starting_curvature_callback : nullptr, fit_iteration_hook};
  configure_optimizer(state, optimizer, setup);
  auto destroy = [&]() { optimizer->destroy_optimizer(&optimizer); };
  const int applied = optimizer->apply_options != nullptr ? optimizer->apply_options(optimizer) : 0;

  if (model.derivative_check && applied == 0) {
    state->fit_optimizer = optimizer;
    check_analytic_derivatives(state);
    state->fit_optimizer = nullptr;
  }

  FitResults &fit = state->fit_results;
  // Without a run the standard errors and statistics are those of the starting
  // values, which the optimizer reports as a start point evaluated.
  const bool no_run = applied == 0 && no_run_allowed(state);
  if (applied == 0 && !no_run && cheap_start && !start_near_adaptive_maximum(instance, optimizer)) {
    close_history(instance);
    destroy();
    return 1;
  }
  const int status = applied != 0 ? applied : no_run ? MINSOLVE_NO_OPTIMIZATION : run_fit(instance, optimizer);
  if (status < 1) {
    report_run_failure(state, status);
    close_history(instance);
    fit.status = status;
    destroy();
    return 1;
  }
  fit.status = status;
  if (no_run) fit.criterion = 0.0;
  else if (status >= 1 && status <= 7) fit.criterion = optimizer->criteria[kCriterionOfStatus[status - 1]];
  close_history(instance);

  // The observed information from one pass in place of two gradient passes per
  // parameter, when the passes have their scratch.
  const bool rows_fit = state->pass_layout != nullptr && state->pass_layout->rows_fit;
  optimizer->callbacks.hessian = rows_fit ? observed_information_callback : nullptr;
  set_covariance_settings(optimizer);
  if (optimizer->compute_covariance == nullptr || optimizer->compute_covariance(optimizer) != 0 ||
      optimizer->covariance == nullptr) {
    report_message(state, SEVERITY_WARNING, MSG_COVARIANCE_FAILED);
    destroy();
    return 1;
  }
  // The covariance's differences leave the pattern probabilities and the objective
  // at a displaced point; evaluate once more at the estimates.
  if (evaluate_objective(optimizer) != 0) {
    report_message(state, SEVERITY_WARNING, MSG_COVARIANCE_FAILED);
    destroy();
    return 1;
  }
  store_standard_errors(state, optimizer->covariance);
  const int thresholds = derive_threshold_estimates(instance, optimizer->covariance);
  store_information_criteria(state);
  destroy();
  if (thresholds != 0) return 1;
  return finish_fit(instance);
}
