// polychoric_correlation on single tables: recovery of a known correlation from
// exact and from sampled bivariate-normal tables, the saturated 2 x 2 case against
// an independent root of Phi2(a, b; rho) = p00, degenerate tables and the scratch size.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/bivariate_normal.h"
#include "common/normal_distribution.h"
#include "engine/prepare/polychoric.h"
#include "include/missing_values.h"

namespace {

struct Solved {
  int status;
  double correlation;
};

Solved solve(const std::vector<double> &table, int rows, int columns, double tolerance = 1e-10,
             int max_iterations = 100) {
  // Guard doubles behind the scratch catch a solver that writes past its size.
  const size_t size = static_cast<size_t>(polychoric_scratch_size(rows, columns));
  constexpr size_t GUARD = 16;
  constexpr double GUARD_VALUE = -12345.0;
  std::vector<double> scratch(size + GUARD, GUARD_VALUE);
  PolychoricProblem problem{};
  problem.relative_criterion = 1;
  problem.max_iterations = max_iterations;
  problem.rows = rows;
  problem.columns = columns;
  problem.tolerance = tolerance;
  problem.table = table.data();
  problem.scratch = scratch.data();
  const int status = polychoric_correlation(&problem);
  for (size_t g = size; g < size + GUARD; ++g) EXPECT_EQ(scratch[g], GUARD_VALUE) << "scratch overrun";
  return {status, problem.correlation};
}

double phi2(double h, double k, double rho) {
  int error = 0;
  return bivariate_normal_cdf(h, k, rho, &error);
}

// P(X <= h, Y <= k) with the infinite limits written out.
double cumulative(const std::vector<double> &a, const std::vector<double> &b, int r, int c, double rho) {
  const int rows = static_cast<int>(a.size()) + 1, columns = static_cast<int>(b.size()) + 1;
  if (r == 0 || c == 0) return 0.0;
  if (r == rows && c == columns) return 1.0;
  if (r == rows) return normal_cdf(b[c - 1]);
  if (c == columns) return normal_cdf(a[r - 1]);
  return phi2(a[r - 1], b[c - 1], rho);
}

// Expected counts of a table cut at thresholds a (rows) and b (columns).
std::vector<double> expected_table(const std::vector<double> &a, const std::vector<double> &b, double rho,
                                   double total) {
  const int rows = static_cast<int>(a.size()) + 1, columns = static_cast<int>(b.size()) + 1;
  std::vector<double> table;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c)
      table.push_back(total * (cumulative(a, b, r, c, rho) - cumulative(a, b, r - 1, c, rho) -
                               cumulative(a, b, r, c - 1, rho) + cumulative(a, b, r - 1, c - 1, rho)));
  return table;
}

TEST(PolychoricCorrelation, RecoversTheCorrelationOfExactExpectedTables) {
  // Counts equal to N times the cell probabilities: the model fits exactly, so the
  // maximum-likelihood estimate is the correlation that made the table.
  struct Case {
    double rho;
    std::vector<double> row_thresholds, column_thresholds;
  };
  const Case cases[] = {
      {0.0, {-0.5}, {0.3}},
      {0.3, {-1.0, 0.0, 1.0}, {-0.5, 0.5}},
      {-0.6, {-0.8, 0.4}, {-1.2, -0.2, 0.6, 1.5}},
      {0.85, {0.0, 0.7}, {-0.3, 0.9}},
      {-0.95, {-0.2}, {0.1, 1.0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rho);
    const auto table = expected_table(c.row_thresholds, c.column_thresholds, c.rho, 1e6);
    const int rows = static_cast<int>(c.row_thresholds.size()) + 1;
    const int columns = static_cast<int>(c.column_thresholds.size()) + 1;
    const Solved tight = solve(table, rows, columns);
    ASSERT_EQ(tight.status, POLYCHORIC_OK);
    EXPECT_NEAR(tight.correlation, c.rho, 1e-7);
    // The engine's own tolerance for pooled tables still lands close.
    const Solved pooled = solve(table, rows, columns, 0.001);
    ASSERT_EQ(pooled.status, POLYCHORIC_OK);
    EXPECT_NEAR(pooled.correlation, c.rho, 5e-3);
  }
}

TEST(PolychoricCorrelation, RecoversTheCorrelationOfASampledTableWithinSamplingError) {
  const double rho = 0.5;
  const int samples = 200000;
  const std::vector<double> a = {-0.9, 0.1, 1.1}, b = {-0.4, 0.8};
  std::vector<double> table(4 * 3, 0.0);
  std::mt19937_64 engine(20261219);
  std::normal_distribution<double> normal;
  for (int s = 0; s < samples; ++s) {
    const double x = normal(engine);
    const double y = rho * x + std::sqrt(1 - rho * rho) * normal(engine);
    int r = 0, c = 0;
    while (r < 3 && x > a[r]) ++r;
    while (c < 2 && y > b[c]) ++c;
    table[r * 3 + c] += 1.0;
  }
  const Solved solved = solve(table, 4, 3, 0.001);
  ASSERT_EQ(solved.status, POLYCHORIC_OK);
  // The standard error is about (1 - rho^2) / sqrt(N) times a small factor for the
  // coarse categories, near 0.003 here; five of them.
  EXPECT_NEAR(solved.correlation, rho, 0.015);
}

TEST(PolychoricCorrelation, SaturatedTwoByTwoTableSolvesTheQuadrantEquation) {
  // With two categories each the model is saturated: the thresholds are the
  // marginal ones and rho is the root of Phi2(a, b; rho) = p00, found here by bisection.
  struct Case {
    double n00, n01, n10, n11;
  };
  const Case cases[] = {{40, 10, 10, 40}, {30, 20, 25, 25}, {5, 45, 40, 10}, {70, 5, 20, 5}, {12, 1, 3, 9}};
  for (const Case &c : cases) {
    const double total = c.n00 + c.n01 + c.n10 + c.n11;
    const double a = normal_quantile((c.n00 + c.n01) / total);
    const double b = normal_quantile((c.n00 + c.n10) / total);
    double low = -1 + 1e-15, high = 1 - 1e-15;
    for (int step = 0; step < 200; ++step) {
      const double middle = 0.5 * (low + high);
      (phi2(a, b, middle) < c.n00 / total ? low : high) = middle;
    }
    const Solved solved = solve({c.n00, c.n01, c.n10, c.n11}, 2, 2);
    ASSERT_EQ(solved.status, POLYCHORIC_OK);
    EXPECT_NEAR(solved.correlation, 0.5 * (low + high), 1e-9) << c.n00 << " " << c.n01 << " " << c.n10;
  }
}

TEST(PolychoricCorrelation, IndependentTableGivesAZeroCorrelation) {
  const double rows[] = {0.2, 0.5, 0.3}, columns[] = {0.1, 0.4, 0.3, 0.2};
  std::vector<double> table;
  for (double r : rows)
    for (double c : columns) table.push_back(1000.0 * r * c);
  const Solved solved = solve(table, 3, 4);
  ASSERT_EQ(solved.status, POLYCHORIC_OK);
  EXPECT_NEAR(solved.correlation, 0.0, 1e-8);
}

TEST(PolychoricCorrelation, DegenerateAndInvalidTables) {
  struct Case {
    const char *what;
    int rows, columns;
    std::vector<double> table;
    int status;
    double correlation;  // checked when status is 0
  };
  const Case cases[] = {
      {"counts on the diagonal", 2, 2, {5, 0, 0, 7}, POLYCHORIC_OK, 1.0},
      {"counts on the anti-diagonal", 2, 2, {0, 4, 6, 0}, POLYCHORIC_OK, -1.0},
      {"three by three diagonal", 3, 3, {2, 0, 0, 0, 3, 0, 0, 0, 4}, POLYCHORIC_OK, 1.0},
      {"one row", 1, 3, {1, 2, 3}, POLYCHORIC_TOO_FEW_CATEGORIES, 0},
      {"one column", 3, 1, {1, 2, 3}, POLYCHORIC_TOO_FEW_CATEGORIES, 0},
      {"empty row", 2, 2, {3, 4, 0, 0}, POLYCHORIC_EMPTY_MARGIN, 0},
      {"empty column", 2, 2, {3, 0, 4, 0}, POLYCHORIC_EMPTY_MARGIN, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Solved solved = solve(c.table, c.rows, c.columns, 0.001);
    EXPECT_EQ(solved.status, c.status);
    if (c.status == POLYCHORIC_OK) {
      EXPECT_EQ(solved.correlation, c.correlation);
    }
  }
}

TEST(PolychoricCorrelation, NoIterationsReturnTheClampedStartValue) {
  struct Case {
    bool use_start;
    double start, expected;
  };
  const Case cases[] = {{false, 0.7, 0.2}, {true, 0.45, 0.45}, {true, 1.5, 0.99}, {true, -1.0, -0.99}};
  const std::vector<double> table = {10, 5, 4, 12};
  std::vector<double> scratch(static_cast<size_t>(polychoric_scratch_size(2, 2)));
  for (const Case &c : cases) {
    PolychoricProblem problem{};
    problem.use_start = c.use_start ? 1 : 0;
    problem.rows = problem.columns = 2;
    problem.table = table.data();
    problem.scratch = scratch.data();
    problem.correlation = c.start;
    EXPECT_EQ(polychoric_correlation(&problem), POLYCHORIC_OK);
    EXPECT_EQ(problem.correlation, c.expected);
  }
}

TEST(PolychoricCorrelation, IterationLimitWithoutConvergenceFails) {
  const auto table = expected_table({-0.3, 0.6}, {0.2}, 0.7, 500.0);
  const Solved solved = solve(table, 3, 2, 1e-14, 1);
  EXPECT_EQ(solved.status, POLYCHORIC_NOT_CONVERGED);
  EXPECT_TRUE(std::isnan(solved.correlation));
}

TEST(PolychoricCorrelation, ScratchSizeCoversTheLargestTable) {
  // 19 parameters of a 10 x 10 table: 20 x 21 / 2 + 60 + 400.
  EXPECT_EQ(polychoric_scratch_size(10, 10), 670);
  EXPECT_EQ(polychoric_scratch_size(2, 2), 10 + 12 + 16);
}

}  // namespace
