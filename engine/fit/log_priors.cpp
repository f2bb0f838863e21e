/* add_log_prior_terms: Beta priors on the guessing and ceiling parameters and a
   normal prior on the first slope of three- and four-parameter items, as penalties
   on the scaled objective (Mislevy 1986, Bayes modal estimation in item response
   models). Constants of the densities are left out. add_log_prior_hessian: their
   second derivatives. */
#include <cfloat>
#include <cmath>

#include "engine/engine_state.h"
#include "engine/pass/likelihood.h"
#include "engine/state/group_items.h"
#include "include/item_records.h"

namespace {

constexpr double LOG_UNDERFLOW = -708.3964185;
constexpr int RESPONSE_MODEL_THREEP = 3;
constexpr int RESPONSE_MODEL_FOURP = 4;
enum { PRIOR_GUESS_MEAN, PRIOR_GUESS_WEIGHT, PRIOR_CEIL_MEAN, PRIOR_CEIL_WEIGHT, PRIOR_SLOPE_MEAN, PRIOR_SLOPE_VARIANCE };

double guarded_log(double x) { return x <= DBL_MIN ? LOG_UNDERFLOW : std::log(x); }

double prior_value(const ModelBlock &model, int kind, int item) {
  return model.priors[kind] != nullptr ? model.priors[kind][item] : model.prior_options[kind];
}

/* One Beta(alpha, beta) prior with alpha = weight * mean, beta = weight * (1 - mean);
   false when the value lies outside (0, 1). */
bool add_beta_prior(double value, int32_t number, double mean, double weight, double N, const EngineState &state,
                    double *objective) {
  if (!(value > 0.0 && value < 1.0)) return false;
  const double alpha = weight * mean;
  const double beta = weight * (1.0 - mean);
  *objective -= ((beta - 1.0) * guarded_log(1.0 - value) + (alpha - 1.0) * guarded_log(value)) / N;
  const ParamVectors &v = state.param_vectors;
  if (state.want_gradient && number < v.free_count)
    v.gradient[number] -= ((alpha - 1.0) / value - (beta - 1.0) / (1.0 - value)) / N;
  return true;
}

/* The item's first slope number, when its model carries the slope prior; -1 else. */
int32_t prior_slope(const ModelBlock &model, const GroupItems &view, int i) {
  const int response_model = model.items != nullptr ? model.items[i].response_model : 0;
  if (response_model != RESPONSE_MODEL_THREEP && response_model != RESPONSE_MODEL_FOURP) return -1;
  return view.slope_rows != nullptr ? view.slope_rows[i][0] : view.flat_slopes[static_cast<long>(i) * view.factor_count];
}

long long diagonal(int32_t number) { return static_cast<long long>(number) * (number + 3) / 2; }

/* d2/dc2 of -((beta - 1) log(1 - c) + (alpha - 1) log c) / N. */
void add_beta_curvature(double value, int32_t number, double mean, double weight, double N, int free_count,
                        double *hessian) {
  if (number >= free_count || !(value > 0.0 && value < 1.0)) return;
  const double alpha = weight * mean, beta = weight * (1.0 - mean);
  hessian[diagonal(number)] +=
      ((alpha - 1.0) / (value * value) + (beta - 1.0) / ((1.0 - value) * (1.0 - value))) / N;
}

}  // namespace

void add_log_prior_hessian(EngineState *state, double *hessian) {
  const ModelBlock &model = *state->model;
  const ParamVectors &v = state->param_vectors;
  const double *x = v.estimates;
  const double N = static_cast<double>(state->total_frequency);
  for (int g = 0; g < likelihood_group_count(state); ++g) {
    GroupItems view;
    group_items(state, g, &view);
    for (int i = 0; i < view.item_count; ++i) {
      const int32_t c = view.guessing[i], d = view.ceiling[i];
      add_beta_curvature(x[c], c, prior_value(model, PRIOR_GUESS_MEAN, i), prior_value(model, PRIOR_GUESS_WEIGHT, i),
                         N, v.free_count, hessian);
      add_beta_curvature(x[d], d, prior_value(model, PRIOR_CEIL_MEAN, i), prior_value(model, PRIOR_CEIL_WEIGHT, i), N,
                         v.free_count, hessian);
      const int32_t k = prior_slope(model, view, i);
      if (k >= 0 && k < v.free_count) hessian[diagonal(k)] += 1.0 / prior_value(model, PRIOR_SLOPE_VARIANCE, i) / N;
    }
  }
}

int add_log_prior_terms(EngineState *state, double *objective) {
  const ModelBlock &model = *state->model;
  const ParamVectors &v = state->param_vectors;
  const double *x = v.estimates;
  // The same N as the objective: the priors and the likelihood share one scale.
  const double N = static_cast<double>(state->total_frequency);
  for (int g = 0; g < likelihood_group_count(state); ++g) {
    GroupItems view;
    group_items(state, g, &view);
    for (int i = 0; i < view.item_count; ++i) {
      const int32_t c = view.guessing[i];
      if ((c < v.free_count || x[c] != 0.0) &&
          !add_beta_prior(x[c], c, prior_value(model, PRIOR_GUESS_MEAN, i), prior_value(model, PRIOR_GUESS_WEIGHT, i),
                          N, *state, objective))
        return 1;
      const int32_t d = view.ceiling[i];
      if ((d < v.free_count || x[d] != 1.0) &&
          !add_beta_prior(x[d], d, prior_value(model, PRIOR_CEIL_MEAN, i), prior_value(model, PRIOR_CEIL_WEIGHT, i),
                          N, *state, objective))
        return 1;
      const int32_t k = prior_slope(model, view, i);
      if (k < 0) continue;
      const double mean = prior_value(model, PRIOR_SLOPE_MEAN, i);
      const double variance = prior_value(model, PRIOR_SLOPE_VARIANCE, i);
      const double s = x[k];
      *objective += (s - mean) * (s - mean) / (2.0 * variance) / N;
      if (state->want_gradient && k < v.free_count) v.gradient[k] += (s - mean) / variance / N;
    }
  }
  return 0;
}
