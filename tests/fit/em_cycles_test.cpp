// EM cycles on the one-factor fixture: the maximum of an independent Newton
// maximization reached with each M-step technique, the log likelihood of the final
// estimates, convergence in the last allowed cycle, one comparison for the stop and
// the status, the failure of the cycle limit, and M-steps cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "include/missing_values.h"
#include "platform/mod_minsolve.h"
#include "tests/fit/fit_fixture.h"

namespace {

using fittest::FitModel;
using fittest::lsat6;
using fittest::Pattern;
using fittest::Reference;

constexpr int kPoints = 41;
constexpr uint32_t MSG_MSTEP_ITERATION_LIMIT = 0x863ff917u;
constexpr uint32_t MSG_MSTEP_CALL_LIMIT = 0x863ff918u;
constexpr uint32_t MSG_EM_NOT_FITTED = 0x863ff92du;

void use_em(FitModel &m, int m_technique, double cycles, double abspconv) {
  ModelBlock &b = m.fx.model;
  b.technique = -1;
  b.em_technique = m_technique;
  for (double &c : b.em_criteria) c = MISSING_STANDARD;
  b.em_criteria[EM_MAX_CYCLES] = cycles;
  b.em_criteria[EM_MAX_M_ITERATIONS] = 20;
  b.em_criteria[EM_MAX_M_FUNCTION_CALLS] = 500;
  b.em_criteria[EM_ABSPCONV] = abspconv;
}

std::vector<double> free_part(const FitModel &m) {
  return std::vector<double>(m.estimates.begin(), m.estimates.begin() + m.free_count);
}

TEST(EmCycles, EveryMStepTechniqueReachesTheMaximum) {
  const auto patterns = lsat6();
  const Reference ref({2, 2, 2, 2, 2}, patterns, false, kPoints);
  std::vector<double> start(ref.parameter_count(), 0.0);
  for (int j = 0; j < 5; ++j) start[ref.slope_of(j)] = 1.0;
  const double maximum = ref.loglik(ref.maximize(start, 1e-9));
  for (int technique : {MINSOLVE_TECH_QUANEW, MINSOLVE_TECH_NEWRAP, MINSOLVE_TECH_NRRIDG}) {
    SCOPED_TRACE(technique);
    FitModel m;
    m.build({2, 2, 2, 2, 2}, patterns, false, kPoints);
    use_em(m, technique, 500, 1e-5);
    ASSERT_EQ(m.fit(), 0);
    const FitResults &fit = m.fx.state.fit_results;
    EXPECT_EQ(fit.status, 9);
    EXPECT_EQ(fit.criterion, 1e-5);
    EXPECT_NEAR(fit.log_likelihood, maximum, 1e-7 * std::fabs(maximum));
    // The log likelihood is that of the final estimates, not of the last E-step.
    const double LL = ref.loglik(free_part(m));
    EXPECT_NEAR(fit.log_likelihood, LL, 1e-10 * std::fabs(LL));
    EXPECT_NEAR(fit.aic, 2.0 * m.free_count - 2.0 * LL, 1e-9 * std::fabs(LL));
    const int n = m.free_count;
    const std::vector<double> C = ref.covariance(free_part(m));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(m.std_errors[i], std::sqrt(C[i * n + i]), 2e-3 * std::sqrt(C[i * n + i]));
    EXPECT_EQ(m.history_closes, 1);
    ASSERT_FALSE(m.history.empty());
    EXPECT_EQ(std::memcmp(&m.history[0].em_objective_change, &MISSING_UNDERSCORE, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&m.history[0].max_parameter_change, &MISSING_UNDERSCORE, sizeof(double)), 0);
    for (size_t r = 0; r < m.history.size(); ++r) EXPECT_EQ(m.history[r].em_cycle, static_cast<int>(r));
    EXPECT_LE(m.history.back().max_parameter_change, 1e-5);
  }
}

// The cycles of a converging run, then the same run with the limit at those
// cycles, one fewer, and ABSPCONV at exactly a change the history shows.
TEST(EmCycles, LimitAndCriterionAgreeWithTheCyclesRun) {
  const auto patterns = lsat6();
  FitModel first;
  first.build({2, 2, 2, 2, 2}, patterns, false, kPoints);
  use_em(first, MINSOLVE_TECH_QUANEW, 500, 1e-4);
  ASSERT_EQ(first.fit(), 0);
  const int cycles = static_cast<int>(first.history.size());
  ASSERT_GT(cycles, 5);
  const double shown = first.history[3].max_parameter_change;

  struct Case {
    const char *name;
    double limit, abspconv;
    int result, status;
    size_t rows;
  } cases[] = {
      {"converging in the last allowed cycle", static_cast<double>(cycles), 1e-4, 0, 9, static_cast<size_t>(cycles)},
      {"the limit one cycle short", cycles - 1.0, 1e-4, 1, -1, static_cast<size_t>(cycles - 1)},
      {"a change equal to ABSPCONV", 500, shown, 0, 9, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FitModel m;
    m.build({2, 2, 2, 2, 2}, patterns, false, kPoints);
    use_em(m, MINSOLVE_TECH_QUANEW, c.limit, c.abspconv);
    EXPECT_EQ(m.fit(), c.result);
    EXPECT_EQ(m.fx.state.fit_results.status, c.status);
    EXPECT_EQ(m.history.size(), c.rows);
    EXPECT_EQ(m.history_closes, 1);
    // Cycles that stop short are a fit that did not converge, not an error.
    EXPECT_TRUE(m.fx.messages_with(MSG_EM_NOT_FITTED).empty());
  }
}

// An M-step cut short after some steps has still raised Q and the cycles go on;
// one that could not take a single step ends the fit with its warning.
TEST(EmCycles, MStepLimits) {
  const auto patterns = lsat6();
  const Reference ref({2, 2, 2, 2, 2}, patterns, false, kPoints);
  FitModel partial;
  partial.build({2, 2, 2, 2, 2}, patterns, false, kPoints);
  use_em(partial, MINSOLVE_TECH_QUANEW, 2000, 1e-5);
  partial.fx.model.em_criteria[EM_MAX_M_ITERATIONS] = 1;
  partial.fx.model.em_criteria[EM_MGCONV] = 1e-30;
  partial.fx.model.em_criteria[EM_ABSMGCONV] = 1e-30;
  ASSERT_EQ(partial.fit(), 0);
  EXPECT_EQ(partial.fx.state.fit_results.status, 9);
  EXPECT_TRUE(partial.fx.messages_with(MSG_MSTEP_ITERATION_LIMIT).empty());
  std::vector<double> start(ref.parameter_count(), 0.0);
  for (int j = 0; j < 5; ++j) start[ref.slope_of(j)] = 1.0;
  const double maximum = ref.loglik(ref.maximize(start, 1e-9));
  EXPECT_NEAR(partial.fx.state.fit_results.log_likelihood, maximum, 1e-6 * std::fabs(maximum));

  FitModel stuck;
  stuck.build({2, 2, 2, 2, 2}, patterns, false, kPoints);
  use_em(stuck, MINSOLVE_TECH_QUANEW, 500, 1e-4);
  stuck.fx.model.em_criteria[EM_MAX_M_FUNCTION_CALLS] = 1;
  EXPECT_EQ(stuck.fit(), 1);
  const auto reported = stuck.fx.messages_with(MSG_MSTEP_CALL_LIMIT);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].severity, 3);
  EXPECT_EQ(stuck.fx.messages_with(MSG_EM_NOT_FITTED).size(), 1u);
  EXPECT_EQ(stuck.fx.state.fit_results.status, 0);
  EXPECT_EQ(stuck.history_closes, 1);
  for (int i = 0; i < stuck.free_count; ++i) EXPECT_TRUE(is_missing(stuck.std_errors[i]));
}

}  // namespace
