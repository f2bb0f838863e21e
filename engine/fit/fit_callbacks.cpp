/* The fit's optimizer callbacks: the analytic gradient and Hessian of the
   objective with the state's derivative flags set, the M-step Hessian by central
   differences of the gradient where the EM pass gives none, and the check of the
   analytic gradient against the optimizer's differences. */
#include "engine/fit/fit_callbacks.h"

#include <cmath>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/pass/likelihood.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"
#include "include/missing_values.h"
#include "platform/mod_minsolve.h"

namespace {

EngineState *instance_state(Optimizer *optimizer) {
  auto *instance = static_cast<EngineInstance *>(optimizer->options.user_context);
  return instance != nullptr ? instance->state : nullptr;
}

void fill_missing(double *values, long long count) {
  if (values == nullptr) return;
  for (long long i = 0; i < count; ++i) values[i] = MISSING_STANDARD;
}

/* The objective with the state's derivative flags set as asked. */
int evaluate_with(Optimizer *optimizer, EngineState *state, bool hessian) {
  state->want_gradient = 1;
  state->want_hessian = hessian ? 1 : 0;
  const int result = state->em_mode != 0 ? evaluate_objective_em(optimizer) : evaluate_objective(optimizer);
  state->want_gradient = 0;
  state->want_hessian = 0;
  return result;
}

/* The analytic gradient as fit_gradient_callback computes it, without the count. */
int analytic_gradient(Optimizer *optimizer, EngineState *state) {
  ParamVectors &v = state->param_vectors;
  const int n = v.free_count;
  int result = evaluate_with(optimizer, state, false);
  for (int i = 0; result == 0 && i < n; ++i)
    if (std::isnan(v.gradient[i])) result = 1;
  if (result == 0) {
    if (optimizer->current.gradient != nullptr && n > 0)
      std::memcpy(optimizer->current.gradient, v.gradient, sizeof(double) * n);
  } else {
    fill_missing(v.gradient, n);
  }
  return result;
}

/* The gradient of the M-step objective at the estimates, into the state. */
int gradient_at(Optimizer *optimizer, EngineState *state) {
  state->want_gradient = 1;
  const int result = evaluate_objective_em(optimizer);
  state->want_gradient = 0;
  return result;
}

}  // namespace

int fit_gradient_callback(Optimizer *optimizer) {
  EngineState *state = instance_state(optimizer);
  if (state == nullptr) return 1;
  const int result = analytic_gradient(optimizer, state);
  optimizer->gradient_calls += 1;
  return result;
}

int fit_hessian_callback(Optimizer *optimizer) {
  EngineState *state = instance_state(optimizer);
  if (state == nullptr) return 1;
  ParamVectors &v = state->param_vectors;
  const long long n = v.free_count;
  const long long h = n * (n + 1) / 2;
  // Where the EM pass has no second derivatives, the Newton techniques get them by
  // differences of the gradient; the others start from their own curvature.
  const int technique = optimizer->options.technique;
  const bool newton = technique == MINSOLVE_TECH_NEWRAP || technique == MINSOLVE_TECH_NRRIDG;
  const bool analytic = state->em_mode == 0 || v.analytic_hessian != 0;
  const int result = analytic ? evaluate_with(optimizer, state, true)
                     : newton ? em_difference_hessian(optimizer, state)
                              : 1;
  optimizer->gradient_calls += 1;
  optimizer->hessian_calls += 1;
  if (result == 0) {
    if (optimizer->current.gradient != nullptr && n > 0)
      std::memcpy(optimizer->current.gradient, v.gradient, sizeof(double) * n);
    if (optimizer->current.hessian != nullptr && h > 0)
      std::memcpy(optimizer->current.hessian, v.hessian, sizeof(double) * h);
  } else {
    fill_missing(v.gradient, n);
    fill_missing(v.hessian, h);
  }
  return result;
}

int fit_iteration_hook_noop(Optimizer *) { return 0; }

int check_analytic_derivatives(EngineState *state) {
  DerivativeCheckRecord *record = state->derivative_records[0];
  Optimizer *optimizer = state->fit_optimizer;
  if (state->derivative_check == 0 || record == nullptr || optimizer == nullptr) return -1;
  const int m = optimizer->current.dimension;
  if (optimizer->finite_difference_gradient != nullptr) optimizer->finite_difference_gradient(optimizer);
  double *differences = nullptr;
  if (m >= 1) {
    if (!renew(state, &differences, m)) {
      report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
      return static_cast<int>(MSG_OUT_OF_MEMORY);
    }
    std::memcpy(differences, optimizer->current.gradient, sizeof(double) * m);
  }
  if (analytic_gradient(optimizer, state) != 0) {
    renew(state, &differences, 0);
    return -1;
  }
  const double *analytic = optimizer->current.gradient;
  record->gradient_index = -1;
  record->gradient_difference = 0.0;
  record->gradient_relative = 0.0;
  for (int i = 0; i < m; ++i) {
    const double d = std::fabs(differences[i] - analytic[i]);
    if (record->gradient_index >= 0 && !(d > record->gradient_difference)) continue;
    if (record->gradient_index < 0 && !(d > 0.0)) continue;
    record->gradient_index = i;
    record->gradient_difference = d;
    record->gradient_relative = differences[i] != 0.0 ? std::fabs(d / differences[i]) : d;
  }
  renew(state, &differences, 0);
  return 0;
}

int em_difference_hessian(Optimizer *optimizer, EngineState *state) {
  ParamVectors &v = state->param_vectors;
  const int n = v.free_count;
  double *columns = nullptr;
  if (n > 0 && !renew(state, &columns, 2LL * n)) return 1;
  double *up = columns, *down = columns + n;
  for (long long k = 0; k < static_cast<long long>(n) * (n + 1) / 2; ++k) v.hessian[k] = 0.0;
  int result = 0;
  // Central differences of the analytic gradient, symmetrized by averaging the two
  // differences of each off-diagonal entry.
  for (int j = 0; j < n && result == 0; ++j) {
    const double keep = v.estimates[j];
    const double step = 6.0554544523933395e-06 * std::fmax(1.0, std::fabs(keep)); /* cube root of epsilon */
    v.estimates[j] = keep + step;
    result = gradient_at(optimizer, state);
    if (result == 0) std::memcpy(up, v.gradient, sizeof(double) * n);
    v.estimates[j] = keep - step;
    if (result == 0) result = gradient_at(optimizer, state);
    if (result == 0) std::memcpy(down, v.gradient, sizeof(double) * n);
    v.estimates[j] = keep;
    for (int i = 0; result == 0 && i < n; ++i) {
      const double d = (up[i] - down[i]) / (2.0 * step);
      if (i == j) v.hessian[static_cast<long long>(j) * (j + 3) / 2] += d;
      else v.hessian[i > j ? static_cast<long long>(i) * (i + 1) / 2 + j : static_cast<long long>(j) * (j + 1) / 2 + i] += 0.5 * d;
    }
  }
  renew(state, &columns, 0);
  // The gradient and objective of the point itself, last.
  if (result == 0) result = gradient_at(optimizer, state);
  return result;
}
