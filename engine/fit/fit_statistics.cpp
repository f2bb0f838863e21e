/* After the estimates: standard errors and p-values, thresholds of one-factor models
   with delta-method standard errors, warnings about degenerate standard errors, the
   information criteria, and the likelihood-ratio and Pearson chi-squares over the
   response patterns. */
#include <cfloat>
#include <cmath>
#include <vector>

#include "common/normal_distribution.h"
#include "engine/engine_state.h"
#include "engine/fit/fit_statistics.h"
#include "engine/state/group_items.h"
#include "engine/pass/likelihood.h"
#include "engine/state/report_message.h"
#include "include/item_records.h"
#include "include/missing_values.h"

namespace {

constexpr uint32_t MSG_ZERO_STD_ERROR = 0x863ff8e8u;
constexpr uint32_t MSG_ZERO_EXPLORATORY_SLOPE = 0x863ff8e9u;
constexpr uint32_t MSG_TINY_EXPECTED = 0x863ff8fbu;
constexpr uint32_t MSG_FEWER_PATTERNS = 0x863ff8fcu;
constexpr uint32_t MSG_FEWER_PATTERNS_GROUP = 0x863ff8feu;
constexpr uint32_t MSG_SPARSE = 0x863ff902u;
constexpr uint32_t MSG_SPARSE_GROUP = 0x863ff903u;
constexpr uint32_t MSG_FEW_POSSIBLE = 0x863ff905u;
constexpr uint32_t MSG_NO_COMPLETE = 0x863ff906u;
constexpr uint32_t MSG_NO_COMPLETE_GROUP = 0x863ff907u;
constexpr double TINY = 1.491668147e-154;
// Stands in for the logarithm of an observed to expected ratio at or below DBL_MIN, so that G2
// stays finite.
constexpr double LOG_UNDERFLOW = -708.3964185;

bool tiny(double value) { return std::fabs(value) < TINY; }

/* Each warning once per call. */
struct Warnings {
  // Has to stay the first member, because derive_threshold_estimates initializes the struct by
  // position with the state alone. The flags below then start false.
  EngineState *state;
  bool zero = false;
  bool exploratory = false;
  void warn_zero() {
    if (!zero) report_message(state, SEVERITY_WARNING, MSG_ZERO_STD_ERROR);
    zero = true;
  }
  void warn_exploratory() {
    if (!exploratory) report_message(state, SEVERITY_WARNING, MSG_ZERO_EXPLORATORY_SLOPE);
    exploratory = true;
  }
};

// Element (i, k) of a symmetric matrix stored as its lower triangle row by row; the larger index
// picks the row, so the arguments may come in either order. For example (1, 3) and (3, 1) both
// read c[3 * 4 / 2 + 1] = c[7].
double packed_at(const double *c, long long i, long long k) {
  return i < k ? c[k * (k + 1) / 2 + i] : c[i * (i + 1) / 2 + k];
}

void missing_threshold(ItemWork &work, int c) {
  work.threshold_estimates[c] = MISSING_STANDARD;
  work.threshold_std_errors[c] = MISSING_STANDARD;
  work.threshold_p_values[c] = MISSING_STANDARD;
}

/* b = tau / a with the delta-method variance b^2 var_a + var_tau - 2 b cov over a^2. */
void one_factor_thresholds(EngineState *state, const GroupItems &view, ItemWork *items, const double *covariance,
                           Warnings *warnings) {
  const ParamVectors &v = state->param_vectors;
  const int n = v.free_count;
  const double N = static_cast<double>(state->total_frequency);
  const double *x = v.estimates;
  const double *se = v.std_errors;
  // Parameter numbers below n are free; the others are held fixed and get no standard error from
  // store_standard_errors, so the number is tested before se is indexed.
  auto check_free = [&](int32_t p) {
    if (p < n && tiny(se[p])) warnings->warn_zero();
  };
  // The offset is the sum of the levels of the items before j: levels 2, 3, 4 give offsets 0, 2,
  // 5. It has to advance together with j.
  for (int j = 0, offset = 0; j < view.item_count; offset += view.levels[j], ++j) {
    const KernelItem item = kernel_item(view, j, offset);
    check_free(item.guessing);
    check_free(item.ceiling);
    const int32_t k = item.slopes[0];
    const double a = x[k];
    double var_a = 0.0;
    if (k < n) {
      var_a = se[k] * se[k];
      if (std::fabs(var_a) <= TINY) warnings->warn_zero();
    }
    ItemWork &work = items[j];
    // Stands after the checks of guessing, ceiling and slope, so an item without threshold storage
    // can still raise their warning.
    if (work.threshold_estimates == nullptr) continue;
    for (int c = 0; c < item.categories; ++c) {
      const int32_t i = item.intercepts[c];
      const double tau = x[i];
      const double var_tau = i < n ? se[i] * se[i] : 0.0;
      // The squared standard errors are already divided by N, so the covariance is brought to the
      // same scale here. It is zero unless slope and intercept are both free.
      const double cov = i < n && k < n ? packed_at(covariance, i, k) / N : 0.0;
      // Refuses a quotient that would overflow, and also 0 / 0, since the comparison includes
      // equality. A missing intercept that is NaN ends here too.
      if (std::isnan(tau) || std::fabs(a) <= std::fabs(tau) * DBL_MIN) {
        missing_threshold(work, c);
        continue;
      }
      const double b = tau / a;
      work.threshold_estimates[c] = b;
      work.threshold_std_errors[c] = MISSING_STANDARD;
      work.threshold_p_values[c] = MISSING_STANDARD;
      // With a fixed intercept the threshold itself is kept, while its standard error and p-value
      // stay missing as set just above.
      if (i >= n) continue;
      // With a = 2, tau = 1, var_a = 0.04, var_tau = 0.01 and cov = 0.005, b is 0.5 and V = 0.01 +
      // 0.01 - 0.005 = 0.015. The variance is then 0.015 / 4 = 0.00375 and the standard error
      // about 0.061.
      const double V = b * b * var_a + var_tau - 2.0 * b * cov;
      // The same overflow guard as for tau / a, now for the division by the squared slope.
      if (a * a <= std::fabs(V) * DBL_MIN) continue;
      const double variance = V / (a * a);
      if (variance > TINY) {
        const double s = std::sqrt(variance);
        work.threshold_std_errors[c] = s;
        work.threshold_p_values[c] = normal_cdf(-std::fabs(b) / s);
      } else {
        warnings->warn_zero();
        work.threshold_std_errors[c] = 0.0;
      }
    }
  }
  const int F = view.factor_count;
  for (int f = 0; f < F; ++f) check_free(view.mean_numbers[f]);
  for (int e = 0; e < F * (F + 1) / 2; ++e) check_free(view.cov_numbers[e]);
}

// Computes no thresholds; it only looks for free intercepts and slopes whose standard error is
// practically zero. In an exploratory model a slope gets its own warning instead of the general
// one.
void several_factor_checks(EngineState *state, const GroupItems &view, Warnings *warnings) {
  const ParamVectors &v = state->param_vectors;
  const int n = v.free_count;
  const bool exploratory = state->model->exploratory != 0;
  for (int j = 0, offset = 0; j < view.item_count; offset += view.levels[j], ++j) {
    const KernelItem item = kernel_item(view, j, offset);
    for (int c = 0; c < item.categories; ++c)
      if (item.intercepts[c] < n && tiny(v.std_errors[item.intercepts[c]])) warnings->warn_zero();
    for (int f = 0; f < view.factor_count; ++f) {
      const int32_t p = item.slopes[f];
      if (p >= n || !tiny(v.std_errors[p])) continue;
      exploratory ? warnings->warn_exploratory() : warnings->warn_zero();
    }
  }
}

// The product is kept as a double because it soon passes the integer range: items with 2, 3 and 4
// levels give 24, but 40 items with 5 levels give about 9e27.
double possible_patterns(const int32_t *levels, int items) {
  double product = 1.0;
  for (int j = 0; j < items; ++j) product *= levels[j];
  return product;
}

void set_chi_squares_missing(FitResults &fit) {
  fit.lr_chi_square = MISSING_STANDARD;
  fit.pearson_chi_square = MISSING_STANDARD;
}

}  // namespace

// Must run before derive_threshold_estimates, which reads the standard errors stored here. The
// objective is the negative log likelihood divided by N, hence the division of the covariance by
// N.
void store_standard_errors(EngineState *state, const double *covariance) {
  ParamVectors &v = state->param_vectors;
  const double N = static_cast<double>(state->total_frequency);
  for (long long i = 0; i < v.free_count; ++i) {
    // Diagonal element i of the packed lower triangle, i * (i + 1) / 2 + i; for i = 2 that is
    // index 5.
    const double variance = covariance[i * (i + 3) / 2] / N;
    // Tested before the sign, so a negative variance of negligible size counts as zero and not as
    // missing. Zero also keeps the p-value from dividing by it.
    if (std::fabs(variance) <= TINY) {
      v.std_errors[i] = 0.0;
      v.p_values[i] = MISSING_STANDARD;
    } else if (variance < 0.0 || std::isnan(variance)) {
      v.std_errors[i] = MISSING_STANDARD;
      v.p_values[i] = MISSING_STANDARD;
    } else {
      v.std_errors[i] = std::sqrt(variance);
      v.p_values[i] = normal_cdf(-std::fabs(v.estimates[i]) / v.std_errors[i]);
    }
  }
}

int derive_threshold_estimates(EngineInstance *instance, const double *covariance) {
  EngineState *state = instance->state;
  // One instance serves all groups, so a warning raised in one group is not repeated for the next.
  Warnings warnings{state};
  const int groups = likelihood_group_count(state);
  for (int g = 0; g < groups; ++g) {
    GroupItems view;
    group_items(state, g, &view);
    ItemWork *items = groups > 1 ? state->groups[g].items : state->items;
    // A one-factor group without item storage also takes the second branch, because there is
    // nowhere to put thresholds.
    if (view.factor_count == 1 && items != nullptr)
      one_factor_thresholds(state, view, items, covariance, &warnings);
    else
      several_factor_checks(state, view, &warnings);
  }
  return 0;
}

void pattern_fit_worker(void *accumulator) {
  // The layout is a failure flag, one count of small expected frequencies per group, then G2 and
  // X2. Two groups take five doubles: a[0], a[1] and a[2], a[3], a[4]. The accumulator size and
  // the reads in pattern_goodness_of_fit must change together with it.
  auto *a = static_cast<double *>(accumulator);
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *state = static_cast<EngineState *>(head->context);
  RowTable *table = *head->worker->job->table_holder_2;
  RowReader *reader = table != nullptr ? table->get_reader(table, head->worker->worker_index) : nullptr;
  // Raising the flag makes the caller set both chi-squares missing instead of reporting sums that
  // lack this worker's rows.
  if (state == nullptr || reader == nullptr) {
    a[0] = 1.0;
    return;
  }
  const RowLayout &layout = state->row_layout;
  const int groups = likelihood_group_count(state);
  const double Nc = static_cast<double>(state->obs_totals.complete_frequencies);
  double *g2 = a + 1 + groups;
  double *x2 = g2 + 1;
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<const double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<const double *>(reader->reader_next(reader, 0))) {
    if (row[ROW_INCOMPLETE] == 1.0) continue;
    const double o = row[layout.frequency];
    const double p = row[layout.pattern_probability];
    int g = 0;
    double E = Nc, r = 1.0;
    if (groups > 1) {
      g = static_cast<int>(row[layout.group]);
      E = static_cast<double>(state->groups[g].counts.complete_frequencies);
      r = E / Nc;
    }
    // With o = 12 and e = 10 and a single group, X2 grows by 4 / 10 = 0.4 and G2 by 2 * 12 *
    // log(1.2), about 4.38.
    const double e = E * p;
    // Written as a negation so that a NaN expectation is caught as well. The remaining rows can be
    // left unread because the flag discards the sums.
    if (!(e >= DBL_MIN)) {
      a[0] = 1.0;
      break;
    }
    *x2 += r * (o - e) * (o - e) / e;
    // A row with zero frequency adds nothing to G2, as o * log(o / e) tends to 0, but it has
    // already added to X2.
    if (o >= DBL_MIN) {
      const double ratio = o / e;
      *g2 += 2.0 * r * o * (ratio <= DBL_MIN ? LOG_UNDERFLOW : std::log(ratio));
    }
    if (e < 5.0) a[1 + g] += 1.0;
  }
  reader->reader_close(reader, 0);
}

void pattern_goodness_of_fit(EngineState *state) {
  const ModelBlock &model = *state->model;
  FitResults &fit = state->fit_results;
  const int groups = likelihood_group_count(state);
  bool pearson_missing = false;
  std::vector<double> possible(groups, 0.0);
  double total = 0.0;
  if (groups == 1) {
    if (state->obs_totals.complete_patterns < 1) {
      report_message(state, SEVERITY_WARNING, MSG_NO_COMPLETE);
      set_chi_squares_missing(fit);
      return;
    }
    possible[0] = possible_patterns(model.item_levels, model.item_count);
    fit.possible_patterns = possible[0];
    total = possible[0];
    // The pass sees only patterns present in the table. A possible pattern that never occurred
    // would add its whole e to X2 but nothing to G2, so only Pearson's statistic is given up.
    if (possible[0] > static_cast<double>(state->obs_totals.complete_patterns)) {
      report_message(state, SEVERITY_NOTE, MSG_FEWER_PATTERNS);
      pearson_missing = true;
    }
  } else {
    for (int g = 0; g < groups; ++g) {
      if (state->groups[g].counts.complete_patterns < 1) {
        report_message(state, SEVERITY_WARNING, MSG_NO_COMPLETE_GROUP);
        set_chi_squares_missing(fit);
        return;
      }
      possible[g] = possible_patterns(model.groups[g].present_counts, model.item_count);
      total += possible[g];
      if (static_cast<double>(state->groups[g].counts.complete_patterns) < possible[g]) {
        if (!pearson_missing) report_message(state, SEVERITY_NOTE, MSG_FEWER_PATTERNS_GROUP);
        pearson_missing = true;
      }
    }
  }

  RowPassJob &job = state->pattern_fit_job;
  job = RowPassJob{};
  job.accumulator_bytes = static_cast<int32_t>((groups + 3) * sizeof(double));
  job.context = state;
  job.module = reinterpret_cast<RowpassModule *>(state->rowpass);
  job.table_holder_2 = &state->pattern_table;
  job.table_holder_2_used = 1;
  job.worker = pattern_fit_worker;
  job.merge = merge_vector_add;
  RowpassModule *rowpass = job.module;
  const bool ran = rowpass != nullptr && rowpass->run_pass(&job) == ROWPASS_OK && job.merged_result != nullptr;
  if (!ran) {
    set_chi_squares_missing(fit);
  } else {
    const double *a = static_cast<const double *>(job.merged_result);
    if (a[0] != 0.0) {
      report_message(state, SEVERITY_WARNING, MSG_TINY_EXPECTED);
      set_chi_squares_missing(fit);
    } else {
      fit.lr_chi_square = a[1 + groups];
      fit.pearson_chi_square = pearson_missing ? MISSING_STANDARD : a[2 + groups];
      bool warned = false;
      for (int g = 0; g < groups; ++g) {
        // The percentage is of the possible patterns and is rounded down before the comparison
        // with 20: 13 of 64 gives 20 and no warning, 7 of 32 gives 21 and a warning.
        const double percent = std::floor(100.0 * a[1 + g] / possible[g]);
        if (percent <= 20.0 || warned) continue;
        report_message(state, SEVERITY_WARNING, groups == 1 ? MSG_SPARSE : MSG_SPARSE_GROUP);
        warned = true;
      }
    }
  }
  const double n = state->param_vectors.free_count;
  if (total <= n) report_message(state, SEVERITY_WARNING, MSG_FEW_POSSIBLE);
  // For one group with five two-level items and 10 free parameters this is 32 - 1 - 10 = 21. It is
  // stored even when the pass failed.
  fit.lr_df = fit.pearson_df = total - 1.0 - n;
  // Comes after the last read of job.merged_result, and also follows a pass that failed. The early
  // returns above happen before the job is set up.
  if (rowpass != nullptr) rowpass->end_pass(&job);
}

void store_information_criteria(EngineState *state) {
  FitResults &fit = state->fit_results;
  const double n = state->param_vectors.free_count;
  const double N = static_cast<double>(state->total_frequency);
  // An objective of 2.5 with N = 200 gives a log likelihood of -500; 10 free parameters then give
  // AIC = 20 + 1000 = 1020 and BIC of about 53 + 1000 = 1053.
  fit.log_likelihood = -state->param_vectors.objective * N;
  // Keeps the logarithm finite when the total frequency is zero.
  const double log_N = N <= 2.225073858507202e-308 ? -708.3964185 : std::log(N);
  fit.aic = 2.0 * n - 2.0 * fit.log_likelihood;
  fit.bic = n * log_N - 2.0 * fit.log_likelihood;
}
