// The finite-difference gradient that the engine's derivative check compares with its
// analytic gradient: central differences inside the box, one-sided at a bound, the
// caller's state left at the point, and a failing objective reported.
#include "tests/minsolve/minsolve_fixture.h"

namespace {

struct DifferenceCase {
  const char *name;
  std::vector<double> x;
  bool on_bounds;  // lower bound at x[0], upper bound at x[1]
  double tolerance; // relative to max(|g_i|, 1)
};

TEST_F(MinsolveTest, TheDifferenceGradientMatchesTheAnalyticOne) {
  // Central differences with step eps^(1/3) err by about eps^(2/3) times the third
  // derivative; the one-sided second-order formula by a few times that.
  const DifferenceCase cases[] = {
      {"inside", {-1.2, 1.0}, false, 1e-8},
      {"far from the origin", {30.5, -7.25}, false, 1e-7},
      {"both coordinates on a bound", {0.5, 2.0}, true, 1e-7},
  };
  for (const DifferenceCase &c : cases) {
    SCOPED_TRACE(c.name);
    Problem p = rosenbrock_problem();
    p.x = c.x;
    std::vector<std::vector<double>> evaluated;
    auto objective = p.objective;
    p.objective = [&, objective](const std::vector<double> &x, double &f) {
      evaluated.push_back(x);
      return objective(x, f);
    };
    const double lower[2] = {c.x[0], -100};
    const double upper[2] = {100, c.x[1]};
    ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW, NAN, NAN, c.on_bounds ? lower : nullptr,
                        c.on_bounds ? upper : nullptr),
              0);
    ASSERT_EQ(optimizer_->finite_difference_gradient(optimizer_), 0);
    std::vector<double> expected(2);
    rosenbrock_problem().gradient(c.x, expected);
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(optimizer_->current.gradient[i], expected[i], c.tolerance * std::max(std::fabs(expected[i]), 1.0))
          << i;
    for (const std::vector<double> &x : evaluated) {
      if (c.on_bounds) {
        EXPECT_GE(x[0], lower[0]) << "no probe outside the box";
        EXPECT_LE(x[1], upper[1]) << "no probe outside the box";
      }
    }
    ASSERT_FALSE(evaluated.empty());
    EXPECT_EQ(evaluated.back(), c.x) << "the caller's state belongs to the point";
    EXPECT_EQ(p.x, c.x);
  }
}

TEST_F(MinsolveTest, AFailingObjectiveGivesNoDifferenceGradient) {
  Problem p = rosenbrock_problem();
  p.objective = [](const std::vector<double> &x, double &f) {
    f = 0;
    return x[0] <= 1;  // fails on the upper probe of x[0] = 1
  };
  p.x = {1, 1};
  ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW), 0);
  EXPECT_EQ(optimizer_->finite_difference_gradient(optimizer_), MINSOLVE_GRADIENT_FAILED);
}

}  // namespace
