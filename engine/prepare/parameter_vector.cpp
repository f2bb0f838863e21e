/* init_parameter_vector: starting values of every parameter (given values, the
   extracted slopes, intercepts from the cumulative category proportions or, for
   partial-credit steps, the adjacent category log odds, scaled by
   sqrt(1 + sum of squared slopes), unit latent variances with 0.1 covariances),
   bounds of the guessing and ceiling parameters, and the inverse and determinant
   of each group's initial latent covariance. */
#include "engine/prepare/parameter_vector.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "common/normal_distribution.h"
#include "common/packed_matrix.h"
#include "engine/engine_state.h"
#include "engine/results/latent_results.h"
#include "engine/state/group_source.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"
#include "include/missing_values.h"
#include "include/param_record.h"

namespace {

constexpr uint32_t MSG_LATENT_NOT_PD = 0x863ff8e2u;
constexpr uint32_t MSG_LATENT_NOT_PD_GROUP = 0x863ff8e3u;
constexpr double START_VARIANCE = 1.0;
constexpr double START_COVARIANCE = 0.1;
constexpr double LOG_UNDERFLOW = -708.3964185;
constexpr double LOG_OVERFLOW = 709.782712893384;
constexpr double LN_10 = 2.302585092994046;

int out_of_memory(EngineState *state) {
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

constexpr int TECHNIQUE_EM = -1;

bool em_mode(const EngineState *state) { return state->model->technique == TECHNIQUE_EM; }

bool is_free(const ParamRecord &record) { return record.status == PARAM_FREE; }
bool free_without_value(const ParamRecord &record) { return is_free(record) && !record.has_initial_value; }

/* log((a + 1/2) / (b + 1/2)): the log odds of a against b, finite for empty
   categories (Cox 1970, The Analysis of Binary Data, section 3.2). */
double empirical_log_odds(double a, double b) { return std::log((a + 0.5) / (b + 0.5)); }

bool allocate_vectors(EngineState *state) {
  const ModelBlock &model = *state->model;
  ParamVectors &v = state->param_vectors;
  const int P = model.parameter_count;
  const int F = model.free_parameter_count;
  v.count = P;
  v.free_count = F;
  if (!renew(state, &v.estimates, P) || !renew(state, &v.gradient, F) || !renew(state, &v.std_errors, P) ||
      !renew(state, &v.p_values, P) || !renew(state, &v.lower, F) || !renew(state, &v.upper, F))
    return false;
  if (em_mode(state) && (!renew(state, &v.previous, P) ||
                         !renew(state, &v.hessian, static_cast<long long>(F) * (F + 1) / 2)))
    return false;
  v.free_part = v.estimates;
  v.fixed_part = v.estimates != nullptr ? v.estimates + F : nullptr;
  v.bounded = 0;
  for (int p = 0; p < P; ++p) {
    const double slot = p < F ? 0.0 : MISSING_UNDERSCORE;
    v.std_errors[p] = slot;
    v.p_values[p] = slot;
  }
  for (int p = 0; p < F; ++p) {
    v.lower[p] = -DBL_MAX;
    v.upper[p] = DBL_MAX;
  }
  return true;
}

bool allocate_latent(EngineState *state, LatentDistribution *latent, int k) {
  const long long h = static_cast<long long>(k) * (k + 1) / 2;
  if (!renew(state, &latent->means, k) || !renew(state, &latent->covariance, h) ||
      !renew(state, &latent->inverse, h))
    return false;
  for (int f = 0; f < k; ++f) latent->covariance[f * (f + 1) / 2 + f] = 1.0;
  return true;
}

/* Writes one parameter's starting value; numbers outside the vector are left
   alone rather than written past its end. */
struct Vector {
  ParamVectors &v;
  double &at(int p) { return v.estimates[p]; }
  bool valid(int p) const { return p >= 0 && p < v.count; }
  void set(const ParamRecord &record, double value) {
    if (valid(record.parameter_index)) v.estimates[record.parameter_index] = value;
  }
  double get(const ParamRecord &record) const {
    return valid(record.parameter_index) ? v.estimates[record.parameter_index] : record.value;
  }
  void bound_to_unit_interval(const ParamRecord &record) {
    const int p = record.parameter_index;
    if (p < 0 || p >= v.free_count) return;
    v.lower[p] = 0.0;
    v.upper[p] = 1.0;
    v.bounded = 1;
  }
};

void start_group(EngineState *state, const GroupSource &source, Vector &vector) {
  const ModelBlock &model = *state->model;
  const int n = model.item_count;
  const int k = model.factor_count;
  ParamRecord *const *records = source.parameters;
  const double *loadings = *source.start_loadings;
  const double group_total = static_cast<double>(source.frequency_used);
  long intercept = 0;
  for (int i = 0; i < n; ++i) {
    for (int kind : {KIND_GUESSING, KIND_CEILING}) {
      const ParamRecord &record = records[kind][i];
      vector.set(record, record.value);
      if (is_free(record)) vector.bound_to_unit_interval(record);
    }
    double squares = 0.0;
    for (int f = 0; f < k; ++f) {
      const ParamRecord &record = records[KIND_SLOPE][static_cast<long>(i) * k + f];
      const double value =
          free_without_value(record) && loadings != nullptr ? loadings[static_cast<long>(i) * k + f] : record.value;
      vector.set(record, value);
      const double slope = vector.get(record);
      squares += slope * slope;
    }
    // Cumulative items: thresholds of the normal-ogive metric, Phi^-1 of the
    // cumulative proportion. Partial-credit items: step c sets the log odds of
    // category c against c - 1 at theta = 0, so it starts at the empirical log odds
    // of c - 1 against c; the first intercept cancels out of every probability.
    // Both are stretched by the item's total variance 1 + sum of squared slopes.
    // A step started at 0 has the model put the higher categories of every item
    // above the data's, and fits that begin there ended with the slopes reflected
    // or on a lower maximum.
    const double scale = std::sqrt(1.0 + squares);
    double running = 0.0;
    for (int c = 0; c < source.levels[i]; ++c, ++intercept) {
      const ParamRecord &record = records[KIND_INTERCEPT][intercept];
      const double count = static_cast<double>(category_frequency(state, source, i, c));
      if (!free_without_value(record)) {
        vector.set(record, record.value);
      } else if (!model.partial_credit_family) {
        running += count;
        vector.set(record, normal_quantile(running / group_total) * scale);
      } else if (c > 0) {
        const double below = static_cast<double>(category_frequency(state, source, i, c - 1));
        vector.set(record, empirical_log_odds(below, count) * scale);
      } else {
        vector.set(record, record.value);
      }
    }
  }
  for (int f = 0; f < k; ++f) {
    const ParamRecord &record = records[KIND_LATENT_MEAN][f];
    vector.set(record, record.has_initial_value || !is_free(record) ? record.value : 0.0);
  }
  for (int r = 0; r < k; ++r)
    for (int c = 0; c <= r; ++c) {
      const ParamRecord &record = records[KIND_LATENT_COV][r * (r + 1) / 2 + c];
      vector.set(record, free_without_value(record) ? (r == c ? START_VARIANCE : START_COVARIANCE) : record.value);
    }
}

/* Latent means and covariance from the estimates, by the group's parameter numbers
   (or its records' numbers where the group carries no number arrays). */
void gather_latent(EngineState *state, const GroupSource &source, Vector &vector) {
  const int k = state->model->factor_count;
  LatentDistribution &latent = *source.latent;
  for (int f = 0; f < k; ++f) {
    const int p = source.mean_numbers != nullptr ? source.mean_numbers[f]
                                                 : source.parameters[KIND_LATENT_MEAN][f].parameter_index;
    latent.means[f] = vector.valid(p) ? vector.at(p) : MISSING_STANDARD;
  }
  for (int e = 0; e < k * (k + 1) / 2; ++e) {
    const int p = source.cov_numbers != nullptr ? source.cov_numbers[e]
                                                : source.parameters[KIND_LATENT_COV][e].parameter_index;
    latent.covariance[e] = vector.valid(p) ? vector.at(p) : MISSING_STANDARD;
  }
}

void copy_latent(const LatentDistribution &from, LatentDistribution *to, int k) {
  const size_t h = static_cast<size_t>(k) * (k + 1) / 2;
  std::memcpy(to->means, from.means, sizeof(double) * static_cast<size_t>(k));
  std::memcpy(to->covariance, from.covariance, sizeof(double) * h);
  std::memcpy(to->inverse, from.inverse, sizeof(double) * h);
  to->determinant = from.determinant;
  to->positive_definite = from.positive_definite;
}

}  // namespace

bool check_latent_covariance(LatentDistribution *latent, int k) {
  const int h = k * (k + 1) / 2;
  // The packed inverse lets a NaN pivot through, so non-finite covariances are
  // refused here: they describe no normal distribution.
  bool finite = true;
  for (int e = 0; e < h; ++e) finite = finite && std::isfinite(latent->covariance[e]);
  if (k == 1) {
    const double v = latent->covariance[0];
    latent->inverse[0] = v >= DBL_MIN ? 1.0 / v : DBL_MAX;
    latent->positive_definite = finite && v > 0.0 ? 1 : 0;
    latent->determinant = latent->positive_definite ? v : 0.0;
    return latent->positive_definite != 0;
  }
  std::memcpy(latent->inverse, latent->covariance, sizeof(double) * static_cast<size_t>(h));
  PackedDeterminant det{};
  if (!finite || packed_spd_inverse(latent->inverse, k, SPD_PIVOT_TOLERANCE, &det) != 0) {
    latent->positive_definite = 0;
    latent->determinant = 0.0;
    return false;
  }
  latent->positive_definite = 1;
  const double log_det = (det.mantissa <= DBL_MIN ? LOG_UNDERFLOW : std::log(det.mantissa)) + LN_10 * det.exponent;
  if (log_det > LOG_OVERFLOW)
    latent->determinant = MISSING_I;
  else if (log_det >= LOG_UNDERFLOW)
    latent->determinant = std::exp(log_det);
  else
    latent->determinant = 0.0;
  return true;
}

int init_parameter_vector(EngineState *state) {
  const ModelBlock &model = *state->model;
  const int k = model.factor_count;
  const int groups = source_group_count(state);
  if (!allocate_vectors(state)) return out_of_memory(state);
  Vector vector{state->param_vectors};

  for (int g = 0; g < groups; ++g) {
    GroupSource source;
    group_source(state, g, &source);
    if (!allocate_latent(state, source.latent, k) ||
        (em_mode(state) && !allocate_latent(state, source.estep_latent, k)))
      return out_of_memory(state);
    start_group(state, source, vector);
  }
  if (em_mode(state) && model.parameter_count > 0)
    std::memcpy(state->param_vectors.previous, state->param_vectors.estimates,
                sizeof(double) * static_cast<size_t>(model.parameter_count));

  bool all_positive_definite = true;
  for (int g = 0; g < groups; ++g) {
    GroupSource source;
    group_source(state, g, &source);
    gather_latent(state, source, vector);
    if (!check_latent_covariance(source.latent, k)) {
      all_positive_definite = false;
      if (groups == 1)
        report_message(state, SEVERITY_ERROR, MSG_LATENT_NOT_PD);
      else
        report_message(state, SEVERITY_ERROR, MSG_LATENT_NOT_PD_GROUP, model.group_var_name_length,
                       model.group_var_name, source.value_length, source.value_text);
    }
    if (em_mode(state)) copy_latent(*source.latent, source.estep_latent, k);
  }
  state->latent_positive_definite = all_positive_definite ? 1 : 0;

  // The latent-result operations take an instance; they reach the state through it.
  EngineInstance instance{nullptr, state, nullptr, nullptr};
  unpack_latent_results(&instance);
  return export_latent_results(&instance);
}
