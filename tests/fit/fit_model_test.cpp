// fit_model on the LSAT6 data against a Newton-Raphson maximization of the same
// marginal likelihood written in the test and against the published solution, on
// a graded model simulated from known parameters, and across thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "engine/fit/fit.h"
#include "host/modules/engine_modules.h"
#include "include/missing_values.h"
#include "tests/fit/fit_fixture.h"

namespace {

using fittest::FitModel;
using fittest::lsat6;
using fittest::Pattern;
using fittest::Reference;

// Both numbers are looked up with messages_with, which returns the recorded messages, so a test
// can require that a message appears exactly once as well as that it appears at all.
constexpr uint32_t MSG_SPARSE = 0x863ff902u;
constexpr uint32_t MSG_CYCLE_LIMIT = 0x863ff929u;
// The engine's grid and the reference's own rule get the same number of points. With unlike counts
// the tight log likelihood comparisons would also measure the difference between the two
// quadratures.
constexpr int kPoints = 41;

// The normal distribution function through erfc, which keeps its relative precision far out in the
// lower tail, where a form like 1 + erf would cancel to nothing. Callers pass minus an absolute
// value, so they land in that tail.
double phi_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// The estimate vector holds the free parameters first and fixed values behind them. The reference
// knows only the free ones, so its functions must be given this leading slice and not the whole
// vector.
std::vector<double> free_part(const FitModel &m) {
  return std::vector<double>(m.estimates.begin(), m.estimates.begin() + m.free_count);
}

// Everything fit_model stores for a converged one-factor fit, against the reference.
void expect_matches_reference(const FitModel &m, const Reference &ref, const std::vector<double> &solution) {
  const int n = m.free_count;
  const double N = static_cast<double>(m.fx.state.total_frequency);
  const FitResults &fit = m.fx.state.fit_results;
  // A direct optimization passes with a status from 1 to 7. The EM case further down ends with 9,
  // so this helper does not suit an EM fit.
  EXPECT_GE(fit.status, 1);
  EXPECT_LE(fit.status, 7);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(m.estimates[i], solution[i], 2e-5) << "parameter " << i;

  // Evaluated at the engine's own estimates, so that a difference from the stored value is an
  // error of evaluation. The second comparison uses the reference's maximum, and since the
  // likelihood is flat there, small differences in the parameters hardly move it.
  const double LL = ref.loglik(free_part(m));
  EXPECT_NEAR(fit.log_likelihood, LL, 1e-6 * std::fabs(LL));
  EXPECT_NEAR(fit.log_likelihood, ref.loglik(solution), 1e-6 * std::fabs(LL));
  EXPECT_NEAR(fit.aic, 2.0 * n - 2.0 * LL, 1e-6 * std::fabs(LL));
  EXPECT_NEAR(fit.bic, n * std::log(N) - 2.0 * LL, 1e-6 * std::fabs(LL));

  // The matrix is taken at the reference's solution, so the standard errors are checked without
  // using the engine's estimates. The relative tolerance of 2e-3 leaves room for the difference
  // between the two points and for the central differences behind the matrix.
  const std::vector<double> C = ref.covariance(solution);
  for (int i = 0; i < n; ++i) {
    const double se = std::sqrt(C[static_cast<size_t>(i) * n + i]);
    EXPECT_NEAR(m.std_errors[i], se, 2e-3 * se) << "parameter " << i;
    // The p-value is recomputed from the stored estimate and the stored standard error. This tests
    // the one-tailed formula alone, which is why the tolerance can be 1e-12 while the standard
    // error itself gets 2e-3.
    EXPECT_NEAR(m.p_values[i], phi_cdf(-std::fabs(m.estimates[i]) / m.std_errors[i]), 1e-12);
  }

  // Thresholds tau / a with the delta-method standard error.
  for (size_t j = 0; j < m.levels.size(); ++j) {
    // Under a common slope this gives the same number for each item, and the formulas below then
    // read the one shared variance and the covariance of each intercept with it.
    const int k = ref.slope_of(static_cast<int>(j));
    const double a = m.estimates[k];
    const ItemWork &work = m.item_work[j];
    // An item with L levels has L - 1 thresholds, so a binary item runs this loop once, with c =
    // 0.
    for (int c = 0; c + 1 < m.levels[j]; ++c) {
      const int i = ref.intercept_of(static_cast<int>(j), c);
      const double b = m.estimates[i] / a;
      // The derivatives of b = tau / a are 1 / a for tau and -b / a for a. Squaring and adding the
      // covariance term gives (b^2 Var a + Var tau - 2 b Cov) / a^2. The entry at i * n + k is the
      // covariance of intercept i with slope k.
      const double V = (b * b * C[k * n + k] + C[i * n + i] - 2.0 * b * C[i * n + k]) / (a * a);
      EXPECT_NEAR(work.threshold_estimates[c], b, 1e-12 * std::fabs(b));
      EXPECT_NEAR(work.threshold_std_errors[c], std::sqrt(V), 3e-3 * std::sqrt(V));
      EXPECT_NEAR(work.threshold_p_values[c], phi_cdf(-std::fabs(b) / work.threshold_std_errors[c]), 1e-12);
      EXPECT_EQ(work.thresholds[c].value, m.estimates[i]);
    }
    // The arrays have a slot for the last category too, but P(X <= last) is 1 and has no
    // threshold, so the slot must read as missing and not hold a leftover number.
    const int last = m.levels[j] - 1;
    EXPECT_TRUE(is_missing(work.threshold_estimates[last]));
    EXPECT_TRUE(is_missing(work.threshold_std_errors[last]));
    EXPECT_EQ(work.guessing.value, 0.0);
    EXPECT_EQ(work.ceiling.value, 1.0);
  }

  // The iteration history: rows from iteration 0, the first change underscored,
  // closed once.
  ASSERT_FALSE(m.history.empty());
  EXPECT_EQ(m.history.front().iteration, 0);
  // The bytes are compared to pin down this particular missing value. An == would fail for any
  // NaN, even against itself.
  EXPECT_EQ(std::memcmp(&m.history.front().objective_change, &MISSING_UNDERSCORE, sizeof(double)), 0);
  // Row 0 has no predecessor to take a difference from, so the loop starts at 1. It also proves
  // that the iteration numbers run on without gaps.
  for (size_t r = 1; r < m.history.size(); ++r) {
    EXPECT_EQ(m.history[r].iteration, static_cast<int>(r));
    EXPECT_NEAR(m.history[r].objective_change, m.history[r].objective - m.history[r - 1].objective, 1e-15);
  }
  // The optimizer minimizes minus the log likelihood per observation. With N = 1000 and a log
  // likelihood near -2466.65 the last row shows about 2.46665.
  EXPECT_NEAR(m.history.back().objective, -LL / N, 1e-9);
  EXPECT_EQ(m.history_closes, 1);

  // The item order is set only when a fit runs to its end; the failed run below leaves it null.
  // Here it must be the identity, item j at place j.
  ASSERT_NE(m.fx.state.item_order, nullptr);
  for (size_t j = 0; j < m.levels.size(); ++j) EXPECT_EQ(m.fx.state.item_order[j], static_cast<int>(j));
}

// G2, X2 and the sparse count from the reference's pattern probabilities at the
// fitted estimates.
void expect_pattern_fit(const FitModel &m, const Reference &ref, const std::vector<Pattern> &patterns) {
  const double N = static_cast<double>(m.fx.state.total_frequency);
  double G2 = 0.0, X2 = 0.0;
  int sparse = 0;
  for (size_t r = 0; r < patterns.size(); ++r) {
    // The reference numbers patterns by their place in the list it was built from, so the list
    // passed here must be the same one in the same order.
    const double e = N * ref.pattern_probability(free_part(m), static_cast<int>(r));
    const double o = patterns[r].frequency;
    // A pattern nobody gave adds nothing to G2, and the guard avoids 0 * log(0), which is NaN. X2
    // below has no guard because such a pattern still counts there: with o = 0 its term is e^2 / e
    // = e.
    if (o > 0.0) G2 += 2.0 * o * std::log(o / e);
    X2 += (o - e) * (o - e) / e;
    if (e < 5.0) ++sparse;
  }
  const FitResults &fit = m.fx.state.fit_results;
  EXPECT_NEAR(fit.lr_chi_square, G2, 1e-5 * G2);
  EXPECT_NEAR(fit.pearson_chi_square, X2, 1e-5 * X2);
  EXPECT_EQ(fit.possible_patterns, 32.0);
  // One degree goes to the probabilities summing to 1. Five intercepts and five slopes leave 32 -
  // 1 - 10 = 21, and a common slope leaves 32 - 1 - 6 = 25.
  EXPECT_EQ(fit.lr_df, 32.0 - 1.0 - m.free_count);
  EXPECT_EQ(fit.pearson_df, fit.lr_df);
  // The percentage is an integer division: 7 sparse patterns give 700 / 32 = 21 and a warning, 6
  // give 600 / 32 = 18 and none.
  EXPECT_EQ(m.fx.messages_with(MSG_SPARSE).size(), 100 * sparse / 32 > 20 ? 1u : 0u);
}

// Stricter stopping rules bring the engine's remaining error below the tolerances of the
// comparisons. The tests apply this after build and before fit, so the criteria are in place when
// the optimizer starts.
void tighten(FitModel &m) {
  m.fx.model.opt_criteria[OPT_GCONV] = 1e-14;
  m.fx.model.opt_criteria[OPT_ABSGCONV] = 1e-10;
}

// The reference maximum from slopes 1 and intercepts 0.
std::vector<double> reference_solution(const Reference &ref) {
  // The slopes must not start at 0. When all of them are zero the gradient in the slopes vanishes,
  // as theta has mean 0, and Newton steps would never leave that point. With a common slope the
  // loop just writes the same element again.
  std::vector<double> start(ref.parameter_count(), 0.0);
  for (size_t j = 0; j < ref.levels.size(); ++j) start[ref.slope_of(static_cast<int>(j))] = 1.0;
  return ref.maximize(start, 1e-9);
}

TEST(FitModel, Lsat6TwoParameterLogisticMatchesAnIndependentMaximization) {
  const auto patterns = lsat6();
  FitModel m;
  m.build({2, 2, 2, 2, 2}, patterns, false, kPoints);
  tighten(m);
  // A failed fit ends the test here, since the statistics compared below would not have been
  // stored.
  ASSERT_EQ(m.fit(), 0);
  const Reference ref({2, 2, 2, 2, 2}, patterns, false, kPoints);
  const std::vector<double> solution = reference_solution(ref);
  expect_matches_reference(m, ref, solution);
  expect_pattern_fit(m, ref, patterns);
  // The published marginal maximum likelihood solution: -2 log L = 4933.3 and the
  // item slopes 0.83, 0.72, 0.89, 0.69, 0.66.
  EXPECT_NEAR(-2.0 * m.fx.state.fit_results.log_likelihood, 4933.3, 0.1);
  // The published slopes carry two decimals, so 0.01 is as close as they can be held. The real
  // precision check is the comparison with the reference above.
  const double published[5] = {0.83, 0.72, 0.89, 0.69, 0.66};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(m.estimates[ref.slope_of(j)], published[j], 0.01);
}

TEST(FitModel, Lsat6CommonSlopeMatchesAnIndependentMaximization) {
  const auto patterns = lsat6();
  FitModel m;
  m.build({2, 2, 2, 2, 2}, patterns, true, kPoints);
  tighten(m);
  ASSERT_EQ(m.fit(), 0);
  const Reference ref({2, 2, 2, 2, 2}, patterns, true, kPoints);
  const std::vector<double> solution = reference_solution(ref);
  expect_matches_reference(m, ref, solution);
  expect_pattern_fit(m, ref, patterns);
  // This model is the previous one with its slopes held equal, so its -2 log L cannot fall below
  // the 4933.3 found there.
  EXPECT_NEAR(-2.0 * m.fx.state.fit_results.log_likelihood, 4933.9, 0.1);
}

// Five four-category graded items answered by 2000 simulated examinees, collapsed
// into patterns with frequencies.
struct Simulated {
  std::vector<int> levels{4, 4, 4, 4, 4};
  std::vector<double> slopes{1.5, 1.0, 0.8, 1.2, 2.0};
  // Within an item the intercepts increase, which keeps P(X <= c) increasing in c and so gives
  // each category a positive probability.
  std::vector<std::vector<double>> intercepts{
      {-1.5, 0.0, 1.2}, {-1.0, 0.2, 1.5}, {-0.5, 0.5, 2.0}, {-2.0, -0.5, 0.8}, {-1.2, 0.3, 1.0}};
  std::vector<Pattern> patterns;
  Simulated() {
    // The fixed seed repeats the same data on each run with one standard library. The
    // distributions' algorithms are left to the library, so another one may draw other data.
    std::mt19937_64 engine(20261219);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    // The map merges equal answer vectors and hands them back in sorted order, so the patterns are
    // distinct and their order does not depend on the order of drawing.
    std::map<std::vector<int>, double> counts;
    for (int e = 0; e < 2000; ++e) {
      // One theta serves all the answers of an examinee. Drawing it anew for each item would make
      // the items independent and the slopes impossible to recover.
      const double theta = normal(engine);
      std::vector<int> answers;
      for (size_t j = 0; j < levels.size(); ++j) {
        // The category is the first whose cumulative probability reaches u. For the first item at
        // theta = 0 these are 0.18, 0.50 and 0.77, so u = 0.6 gives category 2; a u above them all
        // ends in the last category.
        const double u = uniform(engine);
        int c = 0;
        while (c < levels[j] - 1 && u > 1.0 / (1.0 + std::exp(-(intercepts[j][c] - slopes[j] * theta)))) ++c;
        answers.push_back(c);
      }
      counts[answers] += 1.0;
    }
    for (const auto &[answers, frequency] : counts) {
      Pattern p;
      p.categories = answers;
      p.frequency = frequency;
      patterns.push_back(p);
    }
  }
  // Finds the simulating value of a free parameter through the reference's numbering, so the
  // layout is not repeated here. With four levels each item takes four numbers, three intercepts
  // and a slope: number 5 is the second item's second intercept, 0.2.
  double truth(const Reference &ref, int i) const {
    for (size_t j = 0; j < levels.size(); ++j) {
      if (ref.slope_of(static_cast<int>(j)) == i) return slopes[j];
      for (int c = 0; c + 1 < levels[j]; ++c)
        if (ref.intercept_of(static_cast<int>(j), c) == i) return intercepts[j][c];
    }
    return MISSING_STANDARD;
  }
};

TEST(FitModel, GradedModelRecoversTheSimulatingParameters) {
  const Simulated data;
  FitModel m;
  m.build(data.levels, data.patterns, false, kPoints);
  tighten(m);
  ASSERT_EQ(m.fit(), 0);
  const Reference ref(data.levels, data.patterns, false, kPoints);
  const std::vector<double> x = free_part(m);
  // The engine's estimates maximize the reference likelihood ...
  std::vector<double> g;
  const double LL = ref.loglik(x, &g);
  // This gradient belongs to the summed log likelihood of 2000 examinees. Divided by N, the bound
  // of 1e-4 is 5e-8 on the scale the engine minimizes.
  for (int i = 0; i < m.free_count; ++i) EXPECT_LT(std::fabs(g[i]), 1e-4) << "parameter " << i;
  EXPECT_NEAR(m.fx.state.fit_results.log_likelihood, LL, 1e-9 * std::fabs(LL));
  // ... their standard errors are the reference's, and every estimate lies within
  // four standard errors of the value the data were simulated from.
  const std::vector<double> C = ref.covariance(x);
  const int n = m.free_count;
  for (int i = 0; i < n; ++i) {
    const double se = std::sqrt(C[static_cast<size_t>(i) * n + i]);
    EXPECT_NEAR(m.std_errors[i], se, 2e-3 * se) << "parameter " << i;
    EXPECT_LT(std::fabs(x[i] - data.truth(ref, i)), 4.0 * se) << "parameter " << i;
  }
  // Thresholds of the graded items: tau / a for every category but the last.
  for (size_t j = 0; j < data.levels.size(); ++j)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(m.item_work[j].threshold_estimates[c],
                  x[ref.intercept_of(static_cast<int>(j), c)] / x[ref.slope_of(static_cast<int>(j))], 1e-12);
  // 4^5 possible patterns, far more than were seen: no Pearson statistic.
  EXPECT_EQ(m.fx.state.fit_results.possible_patterns, 1024.0);
  // The unseen patterns would each add their expected count to X2, so a sum over the seen ones
  // alone would not be the statistic.
  EXPECT_TRUE(is_missing(m.fx.state.fit_results.pearson_chi_square));
  EXPECT_EQ(m.fx.state.fit_results.lr_df, 1024.0 - 1.0 - n);
  EXPECT_EQ(m.fx.messages_with(0x863ff8fcu).size(), 1u);
}

struct Outcome {
  std::vector<double> estimates, std_errors;
  FitResults fit;
};

// The thread count is a setting outside the model and outlives it, so it is set back to 0 right
// after the fit, before the result is checked. The outcome is returned by value because the model
// is destroyed on return.
Outcome fit_at(int threads, const Simulated &data) {
  vekhost::set_pass_threads(threads);
  FitModel m;
  m.build(data.levels, data.patterns, false, 21);
  const int result = m.fit();
  vekhost::set_pass_threads(0);
  // The ASSERT macros can only be used in functions returning void, so a failure is recorded here
  // and the function still returns.
  EXPECT_EQ(result, 0);
  return Outcome{free_part(m), std::vector<double>(m.std_errors.begin(), m.std_errors.begin() + m.free_count),
                 m.fx.state.fit_results};
}

// Floating-point sums depend on the order of addition, so equal bits require that partial results
// are combined in an order independent of the thread count. The second run with three threads also
// catches an order that changes between runs.
TEST(FitModel, ResultsAgreeAcrossThreadCountsAndRepeatBitForBit) {
  const Simulated data;
  const Outcome one = fit_at(1, data), three = fit_at(3, data), three_again = fit_at(3, data);
  const size_t bytes = sizeof(double) * one.estimates.size();
  EXPECT_EQ(std::memcmp(three.estimates.data(), one.estimates.data(), bytes), 0);
  EXPECT_EQ(std::memcmp(three.std_errors.data(), one.std_errors.data(), bytes), 0);
  EXPECT_EQ(std::memcmp(&three.fit, &one.fit, sizeof(FitResults)), 0);
  EXPECT_EQ(std::memcmp(three.estimates.data(), three_again.estimates.data(), bytes), 0);
  EXPECT_EQ(std::memcmp(three.std_errors.data(), three_again.std_errors.data(), bytes), 0);
  EXPECT_EQ(std::memcmp(&three.fit, &three_again.fit, sizeof(FitResults)), 0);
}

// MAXCYCLE=0 allows no run: the estimates stay at the starting values, and the
// standard errors and the log likelihood are those of the starting values.
TEST(FitModel, NoCycleAllowedKeepsTheStartingValuesWithTheirStatistics) {
  const Reference ref({2, 2, 2, 2, 2}, lsat6(), false, kPoints);
  // The value -1 selects EM and 10 the direct optimization; both must end with the same
  // statistics.
  for (int technique : {10, -1}) {
    SCOPED_TRACE(technique);
    FitModel m;
    m.build({2, 2, 2, 2, 2}, lsat6(), false, kPoints);
    m.fx.model.technique = technique;
    m.fx.model.em_technique = 10;
    m.fx.model.em_criteria[EM_MAX_CYCLES] = 500;
    m.fx.model.em_criteria[EM_ABSPCONV] = 1e-4;
    // This zero is what forbids a run. The EM limit of 500 cycles above stays generous, so it
    // cannot be the cause of the cycle message.
    m.fx.model.restart_limit = 0;
    const std::vector<double> start = m.estimates;
    ASSERT_EQ(m.fit(), 0);
    EXPECT_EQ(m.fx.messages_with(MSG_CYCLE_LIMIT).size(), 1u);
    EXPECT_TRUE(m.history.empty());
    EXPECT_EQ(m.history_closes, 1);
    // EM: no parameter moved, which is its convergence; direct: a start evaluated.
    EXPECT_EQ(m.fx.state.fit_results.status, technique == -1 ? 9 : 7);
    const int n = m.free_count;
    // The estimates have not moved, so the reference matrix is the inverse information at the
    // starting values, which are not a maximum.
    const std::vector<double> C = ref.covariance(free_part(m));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(m.estimates[i], start[i]);
      EXPECT_NEAR(m.std_errors[i], std::sqrt(C[i * n + i]), 2e-3 * std::sqrt(C[i * n + i])) << i;
    }
    const double LL = ref.loglik(free_part(m));
    EXPECT_NEAR(m.fx.state.fit_results.log_likelihood, LL, 1e-10 * std::fabs(LL));
    EXPECT_NE(m.fx.state.item_order, nullptr);
  }
}

TEST(FitModel, AFailedRunReportsItsStatusAndStopsBeforeTheStandardErrors) {
  FitModel m;
  m.build({2, 2, 2, 2, 2}, lsat6(), false, kPoints);
  // One iteration is too few to converge from the starting values, which forces the failure path
  // with otherwise valid data.
  m.fx.model.opt_criteria[OPT_MAX_ITERATIONS] = 1;
  EXPECT_EQ(m.fit(), 1);
  EXPECT_EQ(m.fx.state.fit_results.status, MINSOLVE_MAX_ITERATIONS);
  const auto reported = m.fx.messages_with(0x863ff90du);
  // The next line reads element 0, so an empty list must end the test here.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].severity, 3);
  EXPECT_EQ(m.history_closes, 1);
  // The standard errors are still missing and the item order is still null, which shows that the
  // steps after the optimization were not run.
  for (int i = 0; i < m.free_count; ++i) EXPECT_TRUE(is_missing(m.std_errors[i]));
  EXPECT_EQ(m.fx.state.item_order, nullptr);
}

TEST(FitModel, DerivativeCheckFindsTheAnalyticGradientAtTheStart) {
  const auto patterns = lsat6();
  FitModel m;
  m.build({2, 2, 2, 2, 2}, patterns, false, kPoints);
  m.fx.model.derivative_check = 1;
  // Copied before the fit, because the check is made at the start and the fit then moves the
  // estimates.
  const std::vector<double> start = free_part(m);
  ASSERT_EQ(m.fit(), 0);
  const DerivativeCheckRecord *record = m.fx.state.derivative_records[0];
  ASSERT_NE(record, nullptr);
  // The optimizer's central differences against the analytic gradient: both are
  // the reference gradient over -N to within the differences' error.
  const Reference ref({2, 2, 2, 2, 2}, patterns, false, kPoints);
  std::vector<double> g;
  ref.loglik(start, &g);
  double largest = 0.0;
  // LSAT6 has 1000 examinees, so dividing by 1000 brings the reference gradient to the scale of
  // the engine's objective. The sign does not matter, as only sizes are compared.
  for (double e : g) largest = std::max(largest, std::fabs(e) / 1000.0);
  // Differences never match to the last bit, so some index is found.
  EXPECT_GE(record->gradient_index, 0);
  EXPECT_LT(record->gradient_index, m.free_count);
  EXPECT_GT(record->gradient_difference, 0.0);
  EXPECT_LT(record->gradient_difference, 1e-6 * largest);
  EXPECT_EQ(record->hessian_index, 0);
  EXPECT_EQ(record->hessian_difference, 0.0);
  // The check leaves the fit as it would be without it.
  FitModel plain;
  plain.build({2, 2, 2, 2, 2}, patterns, false, kPoints);
  ASSERT_EQ(plain.fit(), 0);
  // Exact equality: the check evaluates the objective at displaced points, and any trace of them
  // left in the state would change the path of the optimization.
  for (int i = 0; i < m.free_count; ++i) EXPECT_EQ(m.estimates[i], plain.estimates[i]);
}

}  // namespace
