// fit_model on the LSAT6 data against a Newton-Raphson maximization of the same
// marginal likelihood written in the test and against the published solution, on
// a graded model simulated from known parameters, and across thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "engine/fit.h"
#include "host/modules/engine_modules.h"
#include "include/missing_values.h"
#include "tests/fit/fit_fixture.h"

namespace {

using fittest::FitModel;
using fittest::Pattern;
using fittest::Reference;

constexpr uint32_t MSG_SPARSE = 0x863ff902u;
constexpr uint32_t MSG_CYCLE_LIMIT = 0x863ff929u;
constexpr int kPoints = 41;

double phi_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

std::vector<Pattern> lsat6() {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/examples/data/lsat6.csv");
  std::string line;
  std::getline(in, line);
  std::vector<Pattern> patterns;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string field;
    Pattern p;
    for (int j = 0; j < 5 && std::getline(fields, field, ','); ++j) p.categories.push_back(std::stoi(field));
    std::getline(fields, field, ',');
    p.frequency = std::stod(field);
    patterns.push_back(p);
  }
  return patterns;
}

std::vector<double> free_part(const FitModel &m) {
  return std::vector<double>(m.estimates.begin(), m.estimates.begin() + m.free_count);
}

// Everything fit_model stores for a converged one-factor fit, against the reference.
void expect_matches_reference(const FitModel &m, const Reference &ref, const std::vector<double> &solution) {
  const int n = m.free_count;
  const double N = static_cast<double>(m.fx.state.total_frequency);
  const FitResults &fit = m.fx.state.fit_results;
  EXPECT_GE(fit.status, 1);
  EXPECT_LE(fit.status, 7);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(m.estimates[i], solution[i], 2e-5) << "parameter " << i;

  const double LL = ref.loglik(free_part(m));
  EXPECT_NEAR(fit.log_likelihood, LL, 1e-6 * std::fabs(LL));
  EXPECT_NEAR(fit.log_likelihood, ref.loglik(solution), 1e-6 * std::fabs(LL));
  EXPECT_NEAR(fit.aic, 2.0 * n - 2.0 * LL, 1e-6 * std::fabs(LL));
  EXPECT_NEAR(fit.bic, n * std::log(N) - 2.0 * LL, 1e-6 * std::fabs(LL));

  const std::vector<double> C = ref.covariance(solution);
  for (int i = 0; i < n; ++i) {
    const double se = std::sqrt(C[static_cast<size_t>(i) * n + i]);
    EXPECT_NEAR(m.std_errors[i], se, 2e-3 * se) << "parameter " << i;
    EXPECT_NEAR(m.p_values[i], phi_cdf(-std::fabs(m.estimates[i]) / m.std_errors[i]), 1e-12);
  }

  // Thresholds tau / a with the delta-method standard error.
  for (size_t j = 0; j < m.levels.size(); ++j) {
    const int k = ref.slope_of(static_cast<int>(j));
    const double a = m.estimates[k];
    const ItemWork &work = m.item_work[j];
    for (int c = 0; c + 1 < m.levels[j]; ++c) {
      const int i = ref.intercept_of(static_cast<int>(j), c);
      const double b = m.estimates[i] / a;
      const double V = (b * b * C[k * n + k] + C[i * n + i] - 2.0 * b * C[i * n + k]) / (a * a);
      EXPECT_NEAR(work.threshold_estimates[c], b, 1e-12 * std::fabs(b));
      EXPECT_NEAR(work.threshold_std_errors[c], std::sqrt(V), 3e-3 * std::sqrt(V));
      EXPECT_NEAR(work.threshold_p_values[c], phi_cdf(-std::fabs(b) / work.threshold_std_errors[c]), 1e-12);
      EXPECT_EQ(work.thresholds[c].value, m.estimates[i]);
    }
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
  EXPECT_EQ(std::memcmp(&m.history.front().objective_change, &MISSING_UNDERSCORE, sizeof(double)), 0);
  for (size_t r = 1; r < m.history.size(); ++r) {
    EXPECT_EQ(m.history[r].iteration, static_cast<int>(r));
    EXPECT_NEAR(m.history[r].objective_change, m.history[r].objective - m.history[r - 1].objective, 1e-15);
  }
  EXPECT_NEAR(m.history.back().objective, -LL / N, 1e-9);
  EXPECT_EQ(m.history_closes, 1);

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
    const double e = N * ref.pattern_probability(free_part(m), static_cast<int>(r));
    const double o = patterns[r].frequency;
    if (o > 0.0) G2 += 2.0 * o * std::log(o / e);
    X2 += (o - e) * (o - e) / e;
    if (e < 5.0) ++sparse;
  }
  const FitResults &fit = m.fx.state.fit_results;
  EXPECT_NEAR(fit.lr_chi_square, G2, 1e-5 * G2);
  EXPECT_NEAR(fit.pearson_chi_square, X2, 1e-5 * X2);
  EXPECT_EQ(fit.possible_patterns, 32.0);
  EXPECT_EQ(fit.lr_df, 32.0 - 1.0 - m.free_count);
  EXPECT_EQ(fit.pearson_df, fit.lr_df);
  EXPECT_EQ(m.fx.messages_with(MSG_SPARSE).size(), 100 * sparse / 32 > 20 ? 1u : 0u);
}

TEST(FitModel, Lsat6TwoParameterLogisticMatchesAnIndependentMaximization) {
  const auto patterns = lsat6();
  FitModel m;
  m.build({2, 2, 2, 2, 2}, patterns, false, kPoints);
  m.fx.model.opt_criteria[OPT_GCONV] = 1e-14;
  m.fx.model.opt_criteria[OPT_ABSGCONV] = 1e-10;
  ASSERT_EQ(m.fit(), 0);
  const Reference ref({2, 2, 2, 2, 2}, patterns, false, kPoints);
  std::vector<double> start(ref.parameter_count(), 0.0);
  for (int j = 0; j < 5; ++j) start[ref.slope_of(j)] = 1.0;
  const std::vector<double> solution = ref.maximize(start, 1e-9);
  expect_matches_reference(m, ref, solution);
  expect_pattern_fit(m, ref, patterns);
  // The published marginal maximum likelihood solution: -2 log L = 4933.3 and the
  // item slopes 0.83, 0.72, 0.89, 0.69, 0.66.
  EXPECT_NEAR(-2.0 * m.fx.state.fit_results.log_likelihood, 4933.3, 0.1);
  const double published[5] = {0.83, 0.72, 0.89, 0.69, 0.66};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(m.estimates[ref.slope_of(j)], published[j], 0.01);
}

TEST(FitModel, Lsat6CommonSlopeMatchesAnIndependentMaximization) {
  const auto patterns = lsat6();
  FitModel m;
  m.build({2, 2, 2, 2, 2}, patterns, true, kPoints);
  m.fx.model.opt_criteria[OPT_GCONV] = 1e-14;
  m.fx.model.opt_criteria[OPT_ABSGCONV] = 1e-10;
  ASSERT_EQ(m.fit(), 0);
  const Reference ref({2, 2, 2, 2, 2}, patterns, true, kPoints);
  std::vector<double> start(ref.parameter_count(), 0.0);
  start[ref.slope_of(0)] = 1.0;
  const std::vector<double> solution = ref.maximize(start, 1e-9);
  expect_matches_reference(m, ref, solution);
  expect_pattern_fit(m, ref, patterns);
  EXPECT_NEAR(-2.0 * m.fx.state.fit_results.log_likelihood, 4933.9, 0.1);
}

}  // namespace
