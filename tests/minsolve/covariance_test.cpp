// The covariance of the estimates: the inverse Hessian of a quadratic (known in closed
// form) from each source of second derivatives, the inverse information matrix of a
// Poisson regression at its maximum likelihood estimates and away from them, the
// caller's state left at the point itself, and singular or failing Hessians reported.
#include <array>

#include "tests/minsolve/minsolve_fixture.h"

namespace {

using Matrix2 = std::array<std::array<double, 2>, 2>;
using Matrix3 = std::array<std::array<double, 3>, 3>;

// Inverse of the quadratic fixture's A = {{4, 1, 0}, {1, 3, 0.5}, {0, 0.5, 2}}: its
// adjugate over det A = 21, worked by hand.
const Matrix3 kQuadraticInverse = {{{5.75 / 21, -2.0 / 21, 0.5 / 21},
                                    {-2.0 / 21, 8.0 / 21, -2.0 / 21},
                                    {0.5 / 21, -2.0 / 21, 11.0 / 21}}};

// Compares the packed lower triangle by rows with a full matrix, entry by entry,
// relative to the largest entry.
template <size_t N>
void expect_packed(const double *packed, const std::array<std::array<double, N>, N> &expected, double tolerance) {
  ASSERT_NE(packed, nullptr);
  double scale = 0;
  for (const auto &row : expected)
    for (double v : row) scale = std::max(scale, std::fabs(v));
  for (size_t i = 0, k = 0; i < N; ++i)
    for (size_t j = 0; j <= i; ++j, ++k) EXPECT_NEAR(packed[k], expected[i][j], tolerance * scale) << i << "," << j;
}

struct SourceCase {
  const char *name;
  bool with_gradient;  // the gradient callback, else differences of the objective
  bool with_hessian;   // the Hessian callback
  int setting;         // MINSOLVE_FD_CENTRAL or _FORWARD
  double tolerance;    // relative to the largest covariance entry
};

// A quadratic's gradient is linear, so first differences of it are exact but for
// rounding; second differences of the objective lose more to rounding.
const SourceCase kSources[] = {
    {"Hessian callback", true, true, MINSOLVE_FD_CENTRAL, 1e-14},
    {"central differences of the gradient", true, false, MINSOLVE_FD_CENTRAL, 1e-7},
    {"forward differences of the gradient", true, false, MINSOLVE_FD_FORWARD, 1e-7},
    {"second differences of the objective", false, false, MINSOLVE_FD_CENTRAL, 1e-4},
};

TEST_F(MinsolveTest, TheCovarianceOfAQuadraticIsTheInverseOfItsHessian) {
  for (const SourceCase &c : kSources) {
    SCOPED_TRACE(c.name);
    Problem p = quadratic_problem({5, 5, -5});
    if (!c.with_gradient) p.gradient = nullptr;
    ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW, NAN, NAN, nullptr, nullptr, c.with_hessian), 0);
    ASSERT_TRUE(converged(optimizer_->run_optimizer(optimizer_)));
    optimizer_->options.covariance_mode = MINSOLVE_COV_INVERSE_HESSIAN_FIT;
    optimizer_->covariance_kind = MINSOLVE_COV_PACKED_LOWER;
    optimizer_->covariance_setting = c.setting;
    optimizer_->fd_step = 1e-6;
    ASSERT_EQ(optimizer_->compute_covariance(optimizer_), 0);
    expect_packed(optimizer_->covariance, kQuadraticInverse, c.tolerance);
  }
}

// Poisson regression log mu = a + b z on two groups: n0 units with z = 0 and total
// count s0, n1 units with z = 1 and total s1. The negative log likelihood, without
// its constant, is f = n0 e^a + n1 e^(a+b) - (s0 + s1) a - s1 b. Its Hessian does not
// depend on the counts: {{n0 e^a + n1 e^(a+b), n1 e^(a+b)}, {n1 e^(a+b), n1 e^(a+b)}}.
// At the estimates a = log(s0/n0), b = log(s1/n1) - a it is {{s0 + s1, s1}, {s1, s1}},
// whose inverse is {{1/s0, -1/s0}, {-1/s0, 1/s0 + 1/s1}}.
struct PoissonData {
  double n0, s0, n1, s1;
};

Problem poisson_problem(const PoissonData &d, std::vector<double> start) {
  Problem p;
  p.x = std::move(start);
  p.objective = [d](const std::vector<double> &x, double &f) {
    f = d.n0 * std::exp(x[0]) + d.n1 * std::exp(x[0] + x[1]) - (d.s0 + d.s1) * x[0] - d.s1 * x[1];
    return true;
  };
  p.gradient = [d](const std::vector<double> &x, std::vector<double> &g) {
    const double m0 = d.n0 * std::exp(x[0]), m1 = d.n1 * std::exp(x[0] + x[1]);
    g[0] = m0 + m1 - d.s0 - d.s1;
    g[1] = m1 - d.s1;
    return true;
  };
  p.hessian = [d](const std::vector<double> &x, std::vector<double> &h) {
    const double m0 = d.n0 * std::exp(x[0]), m1 = d.n1 * std::exp(x[0] + x[1]);
    h = {m0 + m1, m1, m1};
    return true;
  };
  return p;
}

Matrix2 inverse_of(double h00, double h10, double h11) {
  const double det = h00 * h11 - h10 * h10;
  return {{{h11 / det, -h10 / det}, {-h10 / det, h00 / det}}};
}

TEST_F(MinsolveTest, TheCovarianceOfAPoissonFitIsTheInverseInformation) {
  const PoissonData data{40, 52, 25, 90};
  const Matrix2 expected = {{{1 / data.s0, -1 / data.s0}, {-1 / data.s0, 1 / data.s0 + 1 / data.s1}}};
  // The estimates are met to about 1e-10, which bounds even the Hessian callback's
  // agreement; the gradient is not linear here, so central differences err by O(h^2)
  // and forward ones by O(h).
  const double tolerances[] = {1e-10, 1e-8, 2e-5, 1e-4};
  for (size_t i = 0; i < std::size(kSources); ++i) {
    const SourceCase &c = kSources[i];
    SCOPED_TRACE(c.name);
    Problem p = poisson_problem(data, {0, 0});
    criteria_[MINSOLVE_OPT_GCONV] = 1e-14;
    ASSERT_EQ(configure(p, MINSOLVE_TECH_NEWRAP, NAN, NAN, nullptr, nullptr, true), 0);
    ASSERT_TRUE(converged(optimizer_->run_optimizer(optimizer_)));
    EXPECT_NEAR(p.x[0], std::log(data.s0 / data.n0), 1e-7);
    EXPECT_NEAR(p.x[1], std::log(data.s1 / data.n1) - std::log(data.s0 / data.n0), 1e-7);
    // The covariance source is chosen apart from the run's own derivatives.
    optimizer_->callbacks.gradient = c.with_gradient ? gradient_callback : nullptr;
    optimizer_->callbacks.hessian = c.with_hessian ? hessian_callback : nullptr;
    optimizer_->options.covariance_mode = MINSOLVE_COV_INVERSE_HESSIAN_FIT;
    optimizer_->covariance_setting = c.setting;
    optimizer_->fd_step = 1e-6;
    ASSERT_EQ(optimizer_->compute_covariance(optimizer_), 0);
    expect_packed(optimizer_->covariance, expected, tolerances[i]);
  }
}

// The final covariance of the EM cycles and a fit with no cycles: compute_covariance
// right after apply_options, at the start vector, with no run before it. The caller's
// state must end at that point (the engine reads its own objective afterwards).
TEST_F(MinsolveTest, TheCovarianceWithoutARunIsTakenAtTheStartVector) {
  const PoissonData data{40, 52, 25, 90};
  const std::vector<double> start = {0.3, -0.4};
  std::vector<double> last_objective_point, last_gradient_point;
  Problem p = poisson_problem(data, start);
  auto objective = p.objective;
  auto gradient = p.gradient;
  p.objective = [&, objective](const std::vector<double> &x, double &f) {
    last_objective_point = x;
    return objective(x, f);
  };
  p.gradient = [&, gradient](const std::vector<double> &x, std::vector<double> &g) {
    last_gradient_point = x;
    return gradient(x, g);
  };
  for (double mode : {MINSOLVE_COV_INVERSE_HESSIAN, MINSOLVE_COV_INVERSE_HESSIAN_FIT}) {
    SCOPED_TRACE(mode);
    p.x = start;
    ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW, 1), 0);
    optimizer_->options.covariance_mode = static_cast<int32_t>(mode);
    optimizer_->covariance_kind = MINSOLVE_COV_PACKED_LOWER;
    optimizer_->covariance_setting = MINSOLVE_FD_CENTRAL;
    optimizer_->fd_step = 1e-6;
    ASSERT_EQ(optimizer_->compute_covariance(optimizer_), 0);
    const double m0 = data.n0 * std::exp(start[0]), m1 = data.n1 * std::exp(start[0] + start[1]);
    expect_packed(optimizer_->covariance, inverse_of(m0 + m1, m1, m1), 1e-8);
    EXPECT_EQ(p.x, start) << "the point is not moved";
    EXPECT_EQ(last_objective_point, start);
    EXPECT_EQ(last_gradient_point, start);
  }
}

// The engine takes the step from fd_step; 0 takes the module's own (the cube root of
// epsilon), which must give the covariance too.
TEST_F(MinsolveTest, AMissingDifferenceStepTakesTheDefault) {
  for (double step : {0.0, static_cast<double>(NAN)}) {
    SCOPED_TRACE(step);
    Problem p = quadratic_problem({1, -2, 0.5});
    ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW), 0);
    ASSERT_EQ(covariance(step), 0);
    expect_packed(optimizer_->covariance, kQuadraticInverse, 1e-8);
  }
}

// Objectives of s = x + y and z only, so that the Hessian is singular along
// (1, -1, 0): no covariance, from the Hessian callback or from differences of the
// gradient. With (s - 1)^2 the gradient is linear and its differences exact; with
// e^s - 2s they carry rounding noise of about epsilon / step, far above any fixed
// tolerance for an exactly zero eigenvalue.
TEST_F(MinsolveTest, ASingularHessianIsReported) {
  struct Case {
    const char *name;
    bool exponential;
    bool with_hessian;
  };
  const Case cases[] = {
      {"square, Hessian callback", false, true},
      {"square, differences of the gradient", false, false},
      {"exponential, Hessian callback", true, true},
      {"exponential, differences of the gradient", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bool exponential = c.exponential;
    Problem p;
    // Unequal coordinates take unequal difference steps, so that the two columns of
    // the differenced Hessian do not round alike.
    p.x = {0.3, 2.7, 0.1};
    p.objective = [=](const std::vector<double> &x, double &f) {
      const double s = x[0] + x[1];
      f = (exponential ? std::exp(s) - 2 * s : std::pow(s - 1, 2)) + x[2] * x[2];
      return true;
    };
    p.gradient = [=](const std::vector<double> &x, std::vector<double> &g) {
      const double s = x[0] + x[1];
      const double d = exponential ? std::exp(s) - 2 : 2 * (s - 1);
      g = {d, d, 2 * x[2]};
      return true;
    };
    p.hessian = [=](const std::vector<double> &x, std::vector<double> &h) {
      const double d2 = exponential ? std::exp(x[0] + x[1]) : 2;
      h = {d2, d2, d2, 0, 0, 2};
      return true;
    };
    ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW, NAN, NAN, nullptr, nullptr, c.with_hessian), 0);
    EXPECT_EQ(covariance(), MINSOLVE_SINGULAR_HESSIAN);
    EXPECT_EQ(optimizer_->covariance, nullptr);
  }
}

// A gradient or Hessian that cannot be had at the point gives no covariance either.
TEST_F(MinsolveTest, AFailingDerivativeGivesNoCovariance) {
  struct Case {
    const char *name;
    bool with_hessian;
    bool fail_gradient;
    bool fail_hessian;
  };
  const Case cases[] = {
      {"gradient for the differences", false, true, false},
      {"Hessian callback", true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Problem p = quadratic_problem({1, -2, 0.5});
    if (c.fail_gradient) p.gradient = [](const std::vector<double> &, std::vector<double> &) { return false; };
    if (c.fail_hessian) p.hessian = [](const std::vector<double> &, std::vector<double> &) { return false; };
    ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW, NAN, NAN, nullptr, nullptr, c.with_hessian), 0);
    EXPECT_NE(covariance(), 0);
    EXPECT_EQ(optimizer_->covariance, nullptr);
  }
}

}  // namespace
