/* The objective the optimizer minimizes: minus the marginal log likelihood over N
   (direct fitting) or minus the expected complete-data log likelihood over N (the
   EM M-step), less the log prior terms, with its gradient and packed Hessian; and
   the two likelihood jobs over the pattern table. */
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/likelihood_rows.h"
#include "engine/pass/pass_terms.h"
#include "include/missing_values.h"
#include "platform/mod_minsolve.h"

namespace {

/* The optimizer will call for the gradient at the point of an objective call. */
bool gradient_follows(const Optimizer *optimizer) {
  return optimizer->callbacks.gradient != nullptr && optimizer->options.switches[0] != 0 &&
         optimizer->options.technique != MINSOLVE_TECH_NMSIMP;
}

long long packed_size(long long n) { return n * (n + 1) / 2; }

void fill_job(EngineState *state, RowPassJob *job, long long doubles, void (*worker)(void *),
              void (*merge)(void *, const void *)) {
  *job = RowPassJob{};
  job->accumulator_bytes = static_cast<int32_t>(doubles * static_cast<long long>(sizeof(double)));
  job->context = state;
  job->module = reinterpret_cast<RowpassModule *>(state->rowpass);
  job->table_holder_2 = &state->pattern_table;
  job->table_holder_2_used = 1;
  job->worker = worker;
  job->merge = merge;
}

int finish(Optimizer *optimizer, double value, int result) {
  optimizer->objective = value;
  optimizer->current.objective = value;
  optimizer->objective_calls += 1;
  return result;
}

int evaluate(Optimizer *optimizer, bool em) {
  auto *instance = static_cast<EngineInstance *>(optimizer->options.user_context);
  EngineState *state = instance != nullptr ? instance->state : nullptr;
  if (state == nullptr) return finish(optimizer, MISSING_STANDARD, 1);
  ParamVectors &v = state->param_vectors;
  const int n = v.free_count;
  const double N = static_cast<double>(state->total_frequency);

  rebuild_latent_distribution(state);
  // Without observations there is no likelihood to scale; the EM pass needs the
  // E-step point.
  if (state->latent_positive_definite == 0 || !(N > 0.0) || (em && v.previous == nullptr))
    return finish(optimizer, MISSING_STANDARD, 1);

  // At fixed nodes the EM pass comes from the expected counts at the E-step point;
  // a log-likelihood pass already run at this point is not run again.
  const double *a = nullptr;
  RowPassJob *ran = nullptr;
  const int loglik_doubles = 1 + n;
  double kept[1];
  if (em && em_from_counts(state)) {
    a = state->pass_layout->em_result;
  } else if (!em && loglik_kept(state)) {
    kept[0] = state->pass_layout->cache_loglik;
    a = kept;
  } else {
    RowPassJob &job = em ? state->em_job : state->loglik_job;
    if (job.worker == nullptr) em ? prepare_em_pass(state) : prepare_loglik_pass(state);
    // The gradient costs little more than the value and is asked for next at the
    // same point by the optimizers that use one.
    const uint8_t asked = state->want_gradient;
    const bool keep = !em && state->pass_layout != nullptr && state->pass_layout->rows_fit &&
                      job.accumulator_bytes >= loglik_doubles * static_cast<int32_t>(sizeof(double));
    if (keep && gradient_follows(optimizer)) state->want_gradient = 1;
    if (!em && !state->model->adaptive_quadrature && !terms_current(state, v.estimates, false, state->want_gradient))
      tabulate_fixed_terms(state, v.estimates, false, state->want_gradient);
    if (em) prepare_estep_rows(state);
    // Rows fewer than the threads share their nodes among the threads instead.
    const int parts = em ? 0 : split_node_parts(state);
    RowpassModule *rowpass = job.module;
    bool passed;
    if (parts > 0) {
      passed = run_split_loglik(state, parts, state->pass_layout->split_result);
      a = state->pass_layout->split_result;
    } else {
      passed = rowpass != nullptr && rowpass->run_pass(&job) == ROWPASS_OK && job.merged_result != nullptr;
      a = static_cast<const double *>(job.merged_result);
      ran = &job;
    }
    const bool with_gradient = state->want_gradient != 0;
    state->want_gradient = asked;
    if (!passed) {
      if (rowpass != nullptr) rowpass->end_pass(&job);
      return finish(optimizer, MISSING_STANDARD, 1);
    }
    if (keep) keep_loglik(state, a, with_gradient);
  }
  auto end = [&]() {
    if (ran != nullptr) ran->module->end_pass(ran);
  };
  // A worker without its record marks the sum missing rather than leave rows out.
  if (std::isnan(a[0])) {
    end();
    return finish(optimizer, MISSING_STANDARD, 1);
  }
  v.objective = -a[0] / N;
  double objective = em ? -a[1] / N : v.objective;
  const double *gradient = a == kept ? state->pass_layout->cache_gradient : a + (em ? 2 : 1);
  if (state->want_gradient)
    for (int i = 0; i < n; ++i) v.gradient[i] = -gradient[i] / N;
  if (em && state->want_hessian && v.hessian != nullptr) {
    const double *hessian = gradient + n;
    for (long long k = 0; k < packed_size(n); ++k) v.hessian[k] = -hessian[k] / N;
  }
  end();

  int result = 0;
  if (!state->model->no_priors && add_log_prior_terms(state, &objective) != 0) {
    objective = MISSING_STANDARD;
    result = 1;
  }
  // The M-step's Newton techniques take the priors' curvature with that of Q.
  if (result == 0 && em && state->want_hessian && v.hessian != nullptr && !state->model->no_priors)
    add_log_prior_hessian(state, v.hessian);
  return finish(optimizer, objective, result);
}

int64_t pattern_table_serial(const EngineState *state) {
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  return rowpass != nullptr && rowpass->table_serial != nullptr ? rowpass->table_serial(state->pattern_table) : -1;
}

}  // namespace

bool loglik_kept(const EngineState *state) {
  const PassLayout *layout = state->pass_layout;
  if (layout == nullptr || !layout->cache_valid || layout->cache_table != state->pattern_table ||
      (state->want_gradient && !layout->cache_with_gradient))
    return false;
  const int64_t serial = pattern_table_serial(state);
  return serial >= 0 && serial == layout->cache_serial &&
         terms_key_matches(state, layout->cache_key, state->param_vectors.estimates, false);
}

void keep_loglik(EngineState *state, const double *a, bool with_gradient) {
  PassLayout *layout = state->pass_layout;
  if (layout == nullptr || layout->cache_key == nullptr) return;
  layout->cache_valid = 0;
  if (std::isnan(a[0])) return;
  fill_terms_key(state, state->param_vectors.estimates, false, layout->cache_key);
  layout->cache_loglik = a[0];
  if (with_gradient)
    std::memcpy(layout->cache_gradient, a + 1, sizeof(double) * state->param_vectors.free_count);
  layout->cache_with_gradient = with_gradient ? 1 : 0;
  layout->cache_table = state->pattern_table;
  layout->cache_serial = pattern_table_serial(state);
  layout->cache_valid = layout->cache_serial >= 0 ? 1 : 0;
}

void prepare_loglik_pass(EngineState *state) {
  const long long n = state->param_vectors.free_count;
  fill_job(state, &state->loglik_job, 1 + n, loglik_gradient_worker, merge_value_gradient_hessian);
}

void prepare_em_pass(EngineState *state) {
  const long long n = state->param_vectors.free_count;
  fill_job(state, &state->em_job, 2 + n + packed_size(n), loglik_hessian_worker, merge_two_values_gradient_hessian);
}

int evaluate_objective(Optimizer *optimizer) {
  auto *instance = static_cast<EngineInstance *>(optimizer->options.user_context);
  const bool em = instance != nullptr && instance->state != nullptr && instance->state->em_mode != 0;
  return evaluate(optimizer, em);
}

int evaluate_objective_em(Optimizer *optimizer) { return evaluate(optimizer, true); }

int evaluate_objective_entry(Optimizer *optimizer) { return evaluate_objective(optimizer); }

int evaluate_objective_em_entry(Optimizer *optimizer) { return evaluate_objective_em(optimizer); }
