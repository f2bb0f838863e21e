// Each technique driven through the Optimizer record: the exact minimum of a convex
// quadratic, the reported criterion against the true Hessian, quasi-Newton started
// from the caller's Hessian, Rosenbrock's valley from (-1.2, 1), a bound active at the
// solution, the run without optimization, the iteration hook, bit-for-bit
// repeatability, restart, a private point and reset.
#include <cstring>
#include <Eigen/Dense>

#include "tests/minsolve/minsolve_fixture.h"

namespace {

struct TechniqueCase {
  const char *name;
  int technique;
  bool with_hessian;
  double tolerance;  // on the coordinates of the known minimum
};

// How far a GCONV measure built on an estimated inverse Hessian (BFGS, conjugate
// gradients) may fall below the true g'H^-1 g / |f| at the stop.
constexpr double kEstimateFactor = 5;

const TechniqueCase kAllTechniques[] = {
    {"NEWRAP analytic Hessian", MINSOLVE_TECH_NEWRAP, true, 1e-9},
    {"NEWRAP differenced Hessian", MINSOLVE_TECH_NEWRAP, false, 1e-7},
    {"NRRIDG", MINSOLVE_TECH_NRRIDG, true, 1e-9},
    {"QUANEW", MINSOLVE_TECH_QUANEW, false, 1e-6},
    {"CONGRA", MINSOLVE_TECH_CONGRA, false, 1e-6},
    {"NMSIMP", MINSOLVE_TECH_NMSIMP, false, 1e-5},
};

TEST_F(MinsolveTest, EveryTechniqueFindsTheMinimumOfAConvexQuadratic) {
  // The default GCONV (1e-8 relative to f = 3) admits coordinate errors near 1e-4 on
  // this quadratic. Stopping on |g| <= 1e-7 instead bounds them: x - c = A^-1 g, and
  // the rows of A^-1 sum to less than 1 in absolute value, so |x - c| < 1e-7.
  criteria_[MINSOLVE_OPT_GCONV] = 0;
  criteria_[MINSOLVE_OPT_ABSGCONV] = 1e-7;
  for (const TechniqueCase &c : kAllTechniques) {
    SCOPED_TRACE(c.name);
    Problem p = quadratic_problem({5, 5, -5});
    if (c.technique == MINSOLVE_TECH_NMSIMP) p.gradient = nullptr;
    ASSERT_EQ(configure(p, c.technique, NAN, NAN, nullptr, nullptr, c.with_hessian), 0);
    const int status = optimizer_->run_optimizer(optimizer_);
    EXPECT_TRUE(converged(status)) << status;
    EXPECT_EQ(optimizer_->status, status);
    EXPECT_NEAR(p.x[0], 1.0, c.tolerance);
    EXPECT_NEAR(p.x[1], -2.0, c.tolerance);
    EXPECT_NEAR(p.x[2], 0.5, c.tolerance);
    EXPECT_NEAR(optimizer_->objective, 3.0, 1e-9);
    EXPECT_EQ(optimizer_->current.x, p.x.data()) << "the start vector is the point";
  }
}

// f = 1 + 1/2 sum w_i (x_i - 1)^2 with curvatures w_i spread geometrically over
// [1, kappa]. Whatever criterion a technique reports, it must hold for the true
// gradient and the true inverse Hessian (g'H^-1 g = sum g_i^2 / w_i), within
// kEstimateFactor for the techniques that only estimate H^-1.
TEST_F(MinsolveTest, TheReportedCriterionHoldsForTheTrueHessian) {
  constexpr int kSize = 20;
  const TechniqueCase cases[] = {
      {"NEWRAP", MINSOLVE_TECH_NEWRAP, true, 0},
      {"NRRIDG", MINSOLVE_TECH_NRRIDG, true, 0},
      {"QUANEW", MINSOLVE_TECH_QUANEW, false, 0},
      {"CONGRA", MINSOLVE_TECH_CONGRA, false, 0},
  };
  for (double kappa : {1e3, 1e5}) {
    std::vector<double> w(kSize);
    for (int i = 0; i < kSize; ++i) w[i] = std::pow(kappa, i / (kSize - 1.0));
    for (const TechniqueCase &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", condition " << kappa);
      Problem p;
      for (int i = 0; i < kSize; ++i) p.x.push_back(i % 3 == 0 ? 5 : -3);
      p.objective = [&](const std::vector<double> &x, double &f) {
        f = 1;
        for (int i = 0; i < kSize; ++i) f += 0.5 * w[i] * (x[i] - 1) * (x[i] - 1);
        return true;
      };
      p.gradient = [&](const std::vector<double> &x, std::vector<double> &g) {
        for (int i = 0; i < kSize; ++i) g[i] = w[i] * (x[i] - 1);
        return true;
      };
      p.hessian = [&](const std::vector<double> &, std::vector<double> &h) {
        std::fill(h.begin(), h.end(), 0.0);
        for (int i = 0; i < kSize; ++i) h[static_cast<size_t>(i * (i + 3) / 2)] = w[i];
        return true;
      };
      ASSERT_EQ(configure(p, c.technique, 10000, 100000, nullptr, nullptr, c.with_hessian), 0);
      const int status = optimizer_->run_optimizer(optimizer_);
      double f = 1, largest_gradient = 0, relative_gradient = 0;
      for (int i = 0; i < kSize; ++i) {
        const double g = w[i] * (p.x[i] - 1);
        f += 0.5 * g * (p.x[i] - 1);
        largest_gradient = std::max(largest_gradient, std::fabs(g));
        relative_gradient += g * g / w[i];
      }
      relative_gradient /= f;
      if (status == MINSOLVE_GCONV) {
        EXPECT_LE(relative_gradient, kEstimateFactor * 1e-8);
      } else {
        ASSERT_EQ(status, MINSOLVE_ABSGCONV);
        EXPECT_LE(largest_gradient, 1e-5);
      }
    }
  }
}

// f = (1/n) sum w_i (e^u_i - u_i), u_i = x_i - c_i, with curvatures w_i from 1 to 50:
// the minimum is x = c. The M-steps of EM allow quasi-Newton 20 iterations and install
// a Hessian callback; a scaled identity needs more than twice that here, the inverse
// of the caller's Hessian at the start does not. A Hessian that fails or is not
// positive definite must not stop the run, only slow it.
TEST_F(MinsolveTest, QuasiNewtonStartsFromTheCallersHessian) {
  constexpr int kSize = 40;
  std::vector<double> w(kSize), c(kSize);
  for (int i = 0; i < kSize; ++i) {
    w[i] = std::pow(50.0, (i * 7 % kSize) / double(kSize));
    c[i] = std::sin(1.0 + i);
  }
  enum class Hessian { exact, failing, indefinite };
  const struct {
    const char *name;
    Hessian hessian;
    double max_iterations;
  } cases[] = {
      {"exact", Hessian::exact, 20},
      {"failing", Hessian::failing, 500},
      {"indefinite", Hessian::indefinite, 500},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Problem p;
    p.x.assign(kSize, 0);
    p.objective = [&](const std::vector<double> &x, double &f) {
      f = 0;
      for (int i = 0; i < kSize; ++i) f += w[i] * (std::exp(x[i] - c[i]) - (x[i] - c[i])) / kSize;
      return true;
    };
    p.gradient = [&](const std::vector<double> &x, std::vector<double> &g) {
      for (int i = 0; i < kSize; ++i) g[i] = w[i] * (std::exp(x[i] - c[i]) - 1) / kSize;
      return true;
    };
    p.hessian = [&](const std::vector<double> &x, std::vector<double> &h) {
      if (k.hessian == Hessian::failing) return false;
      std::fill(h.begin(), h.end(), 0.0);
      for (int i = 0; i < kSize; ++i) h[static_cast<size_t>(i * (i + 3) / 2)] = w[i] * std::exp(x[i] - c[i]) / kSize;
      if (k.hessian == Hessian::indefinite) h[0] = -h[0];
      return true;
    };
    ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW, k.max_iterations, NAN, nullptr, nullptr, true), 0);
    const int status = optimizer_->run_optimizer(optimizer_);
    // The default criteria, checked with the true derivatives at the point returned:
    // g_i = w_i (e^u_i - 1) / n, H_ii = w_i e^u_i / n.
    double f = 0, largest_gradient = 0, relative_gradient = 0;
    for (int i = 0; i < kSize; ++i) {
      const double u = p.x[i] - c[i];
      const double g = w[i] * (std::exp(u) - 1) / kSize;
      f += w[i] * (std::exp(u) - u) / kSize;
      largest_gradient = std::max(largest_gradient, std::fabs(g));
      relative_gradient += g * g / (w[i] * std::exp(u) / kSize);
    }
    if (status == MINSOLVE_GCONV) {
      EXPECT_LE(relative_gradient / f, kEstimateFactor * 1e-8);
    } else {
      ASSERT_EQ(status, MINSOLVE_ABSGCONV);
      EXPECT_LE(largest_gradient, 1e-5);
    }
  }
}

TEST_F(MinsolveTest, NewtonSolvesAQuadraticInOneIteration) {
  Problem p = quadratic_problem({5, 5, -5});
  ASSERT_EQ(configure(p, MINSOLVE_TECH_NEWRAP, NAN, NAN, nullptr, nullptr, true), 0);
  EXPECT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_ABSGCONV);
  EXPECT_EQ(optimizer_->iteration, 1.0);
}

TEST_F(MinsolveTest, GradientTechniquesFollowRosenbrocksValley) {
  const TechniqueCase cases[] = {
      {"NEWRAP", MINSOLVE_TECH_NEWRAP, true, 1e-6},
      {"NEWRAP differenced Hessian", MINSOLVE_TECH_NEWRAP, false, 1e-6},
      {"NRRIDG", MINSOLVE_TECH_NRRIDG, true, 1e-6},
      {"QUANEW", MINSOLVE_TECH_QUANEW, false, 1e-6},
      {"CONGRA", MINSOLVE_TECH_CONGRA, false, 1e-6},
  };
  criteria_[MINSOLVE_OPT_ABSGCONV] = 1e-10;
  for (const TechniqueCase &c : cases) {
    SCOPED_TRACE(c.name);
    Problem p = rosenbrock_problem();
    ASSERT_EQ(configure(p, c.technique, 5000, 50000, nullptr, nullptr, c.with_hessian), 0);
    const int status = optimizer_->run_optimizer(optimizer_);
    EXPECT_TRUE(converged(status)) << status;
    EXPECT_NEAR(p.x[0], 1.0, c.tolerance);
    EXPECT_NEAR(p.x[1], 1.0, c.tolerance);
    EXPECT_LE(optimizer_->max_gradient, 1e-10);
    EXPECT_EQ(optimizer_->criteria[MINSOLVE_CRIT_ABSGCONV], optimizer_->max_gradient);
  }
}

// f = (x - 2)^2 + (y + 1)^2 on x <= 1, y >= 0: the minimum is the corner (1, 0).
TEST_F(MinsolveTest, ABoundActiveAtTheSolutionHoldsTheCoordinate) {
  const double lower[2] = {-10, 0};
  const double upper[2] = {1, 10};
  for (const TechniqueCase &c : kAllTechniques) {
    SCOPED_TRACE(c.name);
    Problem p;
    p.x = {-3, 4};
    p.objective = [](const std::vector<double> &x, double &f) {
      f = std::pow(x[0] - 2, 2) + std::pow(x[1] + 1, 2);
      return true;
    };
    if (c.technique != MINSOLVE_TECH_NMSIMP)
      p.gradient = [](const std::vector<double> &x, std::vector<double> &g) {
        g[0] = 2 * (x[0] - 2);
        g[1] = 2 * (x[1] + 1);
        return true;
      };
    p.hessian = [](const std::vector<double> &, std::vector<double> &h) {
      h = {2, 0, 2};
      return true;
    };
    ASSERT_EQ(configure(p, c.technique, NAN, NAN, lower, upper, c.with_hessian), 0);
    const int status = optimizer_->run_optimizer(optimizer_);
    EXPECT_TRUE(converged(status)) << status;
    EXPECT_NEAR(p.x[0], 1.0, c.tolerance);
    EXPECT_NEAR(p.x[1], 0.0, c.tolerance);
    EXPECT_LE(p.x[0], 1.0);
    EXPECT_GE(p.x[1], 0.0);
    EXPECT_NEAR(optimizer_->objective, 2.0, 1e-5);
  }
}

TEST_F(MinsolveTest, NoneEvaluatesTheStartPointOnly) {
  Problem p = quadratic_problem({5, 5, -5});
  ASSERT_EQ(configure(p, MINSOLVE_TECH_NONE), 0);
  EXPECT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_NO_OPTIMIZATION);
  EXPECT_EQ(p.x, (std::vector<double>{5, 5, -5}));
  // f at the start, written out: 1/2 d'A d + 3 with d = start - c.
  double expected = 3;
  const double d[3] = {4, 7, -5.5};
  const double a[3][3] = {{4, 1, 0}, {1, 3, 0.5}, {0, 0.5, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) expected += 0.5 * d[i] * a[i][j] * d[j];
  EXPECT_DOUBLE_EQ(optimizer_->objective, expected);
  EXPECT_EQ(optimizer_->function_calls, 1);
  EXPECT_EQ(optimizer_->iteration, 0.0);
  EXPECT_EQ(optimizer_->criteria[MINSOLVE_CRIT_NONE], 0.0);
}

TEST_F(MinsolveTest, TheHookSeesEveryIterationFromTheStart) {
  Problem p = rosenbrock_problem();
  ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW, 500, 5000), 0);
  ASSERT_TRUE(converged(optimizer_->run_optimizer(optimizer_)));
  ASSERT_EQ(p.hook_iterations.size(), static_cast<size_t>(optimizer_->iteration) + 1);
  for (size_t i = 0; i < p.hook_iterations.size(); ++i) EXPECT_EQ(p.hook_iterations[i], static_cast<double>(i));
  // The counters the callbacks advance and the module's own count agree.
  EXPECT_EQ(optimizer_->objective_calls, optimizer_->function_calls);
}

TEST_F(MinsolveTest, TheSameInputsGiveTheSameBits) {
  std::vector<double> first;
  for (int run = 0; run < 2; ++run) {
    Problem p = rosenbrock_problem();
    ASSERT_EQ(configure(p, MINSOLVE_TECH_CONGRA, 2000, 20000), 0);
    optimizer_->run_optimizer(optimizer_);
    if (run == 0) {
      first = p.x;
    } else {
      EXPECT_EQ(std::memcmp(first.data(), p.x.data(), sizeof(double) * 2), 0);
    }
  }
}

// After the objective changes (its minimum moves), a restart runs from the current
// point to the new minimum with the curvature it had learnt, as the
// adaptive-quadrature loop does. The minimum value is
// 0, where GCONV cannot be met (g'H^-1 g / f stays near 2), so the runs stop on
// ABSGCONV: |g| <= 1e-9 puts each coordinate within 5e-10 of the minimum.
TEST_F(MinsolveTest, ARestartRunsAgainFromTheCurrentPoint) {
  // Bounds far from both minima leave the problem as it was, but a bounded restart
  // starts afresh, as one with MINSOLVE_FLAG_FRESH_RESTART does.
  const double lower[2] = {-10, -10}, upper[2] = {10, 10};
  for (const int variant : {0, 1, 2}) {
    const bool bounded = variant == 1, fresh = variant != 0;
    SCOPED_TRACE(variant == 0 ? "unbounded" : bounded ? "bounded" : "fresh restart asked");
    double centre = 1;
    std::vector<std::vector<double>> evaluated;
    Problem p;
    p.x = {0, 0};
    p.objective = [&](const std::vector<double> &x, double &f) {
      evaluated.push_back(x);
      f = std::pow(x[0] - centre, 2) + 2 * std::pow(x[1] + centre, 2);
      return true;
    };
    p.gradient = [&](const std::vector<double> &x, std::vector<double> &g) {
      g[0] = 2 * (x[0] - centre);
      g[1] = 4 * (x[1] + centre);
      return true;
    };
    criteria_[MINSOLVE_OPT_ABSGCONV] = 1e-9;
    // The iterations each run needs on its own, from freshly configured optimizers.
    auto run_alone = [&](std::vector<double> start, double at_centre) {
      p.x = std::move(start);
      centre = at_centre;
      EXPECT_EQ(configure(p, MINSOLVE_TECH_QUANEW, NAN, NAN, bounded ? lower : nullptr, bounded ? upper : nullptr), 0);
      EXPECT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_ABSGCONV);
      return optimizer_->iteration;
    };
    const double first_alone = run_alone({0, 0}, 1);
    const std::vector<double> reached = p.x;
    const double second_alone = run_alone(reached, 3);
    ASSERT_GT(std::min(first_alone, second_alone), 1);

    // With a limit that each run meets only if the restart counts afresh.
    const double limit = std::max(first_alone, second_alone);
    p.x = {0, 0};
    centre = 1;
    ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW, limit, NAN, bounded ? lower : nullptr, bounded ? upper : nullptr), 0);
    if (variant == 2) optimizer_->options.flags |= MINSOLVE_FLAG_FRESH_RESTART;
    ASSERT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_ABSGCONV);
    EXPECT_EQ(p.x, reached);
    EXPECT_NEAR(p.x[0], 1, 1e-9);
    EXPECT_NEAR(p.x[1], -1, 1e-9);

    centre = 3;
    evaluated.clear();
    p.hook_iterations.clear();
    ASSERT_EQ(optimizer_->restart_optimizer(optimizer_), 0);
    ASSERT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_ABSGCONV);
    ASSERT_FALSE(evaluated.empty());
    EXPECT_EQ(evaluated.front(), reached) << "the second run starts where the first ended";
    EXPECT_EQ(p.hook_iterations.front(), 0.0);
    // Unbounded, the curvature of the first run carries over: the same quadratic,
    // moved, takes fewer iterations than from a fresh optimizer.
    if (fresh)
      EXPECT_EQ(optimizer_->iteration, second_alone);
    else
      EXPECT_LT(optimizer_->iteration, second_alone);
    EXPECT_NEAR(p.x[0], 3, 1e-9);
    EXPECT_NEAR(p.x[1], -3, 1e-9);
    EXPECT_NEAR(optimizer_->objective, 0, 1e-17);
  }
}

// With MINSOLVE_FLAG_PRIVATE_POINT the callbacks read the module's own buffer and the
// start vector receives only the result.
TEST_F(MinsolveTest, APrivatePointLeavesTheStartVectorUntilTheEnd) {
  struct Context {
    std::vector<double> start = {5, 5, -5};
    bool start_moved_during_run = false;
  } context;
  static const Problem quadratic = quadratic_problem({0, 0, 0});
  auto point = [](Optimizer *o) {
    return std::vector<double>(o->current.x, o->current.x + o->current.dimension);
  };
  OptimizerOptions &o = optimizer_->options;
  ASSERT_EQ(optimizer_->set_defaults(optimizer_, &o), 0);
  o.flags |= MINSOLVE_FLAG_PRIVATE_POINT;
  o.dimension = 3;
  o.start = context.start.data();
  o.user_context = &context;
  optimizer_->callbacks.objective = [](Optimizer *optimizer) {
    auto &c = *static_cast<Context *>(optimizer->options.user_context);
    c.start_moved_during_run |= c.start != std::vector<double>{5, 5, -5};
    quadratic.objective(std::vector<double>(optimizer->current.x, optimizer->current.x + 3), optimizer->objective);
    return 0;
  };
  optimizer_->callbacks.gradient = [](Optimizer *optimizer) {
    std::vector<double> g(3);
    quadratic.gradient(std::vector<double>(optimizer->current.x, optimizer->current.x + 3), g);
    std::copy(g.begin(), g.end(), optimizer->current.gradient);
    return 0;
  };
  ASSERT_EQ(optimizer_->apply_options(optimizer_), 0);
  EXPECT_NE(optimizer_->current.x, context.start.data());
  o.criteria[MINSOLVE_OPT_GCONV] = 0;
  o.criteria[MINSOLVE_OPT_ABSGCONV] = 1e-7;
  ASSERT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_ABSGCONV);
  EXPECT_FALSE(context.start_moved_during_run);
  EXPECT_EQ(context.start, point(optimizer_));
  EXPECT_NEAR(context.start[0], 1.0, 1e-7);
  EXPECT_NEAR(context.start[1], -2.0, 1e-7);
  EXPECT_NEAR(context.start[2], 0.5, 1e-7);
}

// The scoring optimizers are reset and configured again for the next observation.
TEST_F(MinsolveTest, AResetOptimizerIsConfiguredAfresh) {
  Problem first = rosenbrock_problem();
  ASSERT_EQ(configure(first, MINSOLVE_TECH_NRRIDG, NAN, NAN, nullptr, nullptr, true), 0);
  optimizer_->run_optimizer(optimizer_);
  ASSERT_EQ(optimizer_->reset_optimizer(optimizer_), 0);
  EXPECT_EQ(optimizer_->callbacks.objective, nullptr);
  EXPECT_EQ(optimizer_->options.start, nullptr);
  EXPECT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_INVALID_OPTIONS);
  Problem second = quadratic_problem({0, 0, 0});
  ASSERT_EQ(configure(second, MINSOLVE_TECH_NRRIDG, NAN, NAN, nullptr, nullptr, true), 0);
  EXPECT_TRUE(converged(optimizer_->run_optimizer(optimizer_)));
  EXPECT_NEAR(second.x[1], -2, 1e-9);
}

}  // namespace

// A coordinate a rounding error above its bound, pushed towards it, is held as if
// it were on it; free, it would cut every step to that distance and stop the search.
TEST_F(MinsolveTest, ACoordinateWithinRoundingOfItsBoundIsHeld) {
  const double lower[2] = {-10, 0};
  const double upper[2] = {10, 10};
  for (const TechniqueCase &c : kAllTechniques) {
    if (c.technique == MINSOLVE_TECH_NMSIMP) continue;
    SCOPED_TRACE(c.name);
    Problem p;
    p.x = {-3, 2e-17};
    // Correlated, so that the Newton and quasi-Newton directions push y downwards.
    p.objective = [](const std::vector<double> &x, double &f) {
      f = std::pow(x[0] - 2, 2) + std::pow(x[1] + 1, 2) - 1.2 * (x[0] - 2) * (x[1] + 1);
      return true;
    };
    p.gradient = [](const std::vector<double> &x, std::vector<double> &g) {
      g[0] = 2 * (x[0] - 2) - 1.2 * (x[1] + 1);
      g[1] = 2 * (x[1] + 1) - 1.2 * (x[0] - 2);
      return true;
    };
    p.hessian = [](const std::vector<double> &, std::vector<double> &h) {
      h = {2, -1.2, 2};
      return true;
    };
    ASSERT_EQ(configure(p, c.technique, NAN, NAN, lower, upper, c.with_hessian), 0);
    const int status = optimizer_->run_optimizer(optimizer_);
    EXPECT_TRUE(converged(status)) << status;
    // On y = 0 the minimum in x is at 2 + 0.6; the default GCONV admits errors
    // near 1e-4.
    EXPECT_NEAR(p.x[0], 2.6, 1e-4);
    EXPECT_NEAR(p.x[1], 0.0, 1e-15);
  }
}

namespace {

// f = 1/2 (x - c)'A(x - c) on x_0 >= 0 with c_0 < 0: the minimum lies on the face
// x_0 = 0, at x_F = c_F + A_FF^-1 A_F0 c_0 = (1/7, 17/7).
constexpr double kFaceA[3][3] = {{2, 1.5, 0}, {1.5, 2, 0.5}, {0, 0.5, 1}};
constexpr double kFaceC[3] = {-1, 1, 2};

Problem face_problem(std::vector<double> start) { return quadratic_problem(kFaceA, kFaceC, 0, std::move(start)); }

}  // namespace

// With the exact Hessian, one step reaches the minimum on the face of the bound that
// holds a coordinate: the step of the model with that coordinate fixed, not the
// unconstrained step cut at the bound nor the free block of the inverse.
TEST_F(MinsolveTest, AStepWithTheExactHessianReachesTheMinimumOnTheHeldFace) {
  const double lower[3] = {0, -10, -10};
  const double upper[3] = {10, 10, 10};
  const struct {
    const char *name;
    std::vector<double> start;
  } starts[] = {
      // g_0 = 5 > 0: the gradient pushes x_0 against its bound.
      {"gradient outward", {0, 3, 0}},
      // g_0 = -4 < 0, but the unconstrained step c - x moves x_0 by -1, out of the box.
      {"step outward", {0, -3, 0}},
  };
  const TechniqueCase techniques[] = {
      {"QUANEW from the caller's Hessian", MINSOLVE_TECH_QUANEW, true, 1e-12},
      {"NEWRAP", MINSOLVE_TECH_NEWRAP, true, 1e-12},
  };
  for (const TechniqueCase &c : techniques)
    for (const auto &s : starts) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << s.name);
      Problem p = face_problem(s.start);
      ASSERT_EQ(configure(p, c.technique, NAN, NAN, lower, upper, c.with_hessian), 0);
      const int status = optimizer_->run_optimizer(optimizer_);
      EXPECT_TRUE(converged(status)) << status;
      EXPECT_EQ(optimizer_->iteration, 1);
      EXPECT_EQ(p.x[0], 0.0);
      EXPECT_NEAR(p.x[1], 1.0 / 7, c.tolerance);
      EXPECT_NEAR(p.x[2], 17.0 / 7, c.tolerance);
    }
}

// f = 1/2 (x - c)'A(x - c) with x_0 and x_1 strongly coupled, c = (-11, 10, 1/2), on
// x_0 >= 0: the minimum lies on the face x_0 = 0, at x_1 = c_1 + 0.99 c_0 = -0.89,
// where f = c_0^2 (1 - 0.99^2) / 2. From a start a little above that face the Newton
// step carries x_0 far past the bound and moves x_1 uphill to suit; cut at the bound,
// that step climbs at once. Left to the line search on the cut path, an iteration
// only took x_0 part of its way down, and the run crept on until the line search
// found no step.
TEST_F(MinsolveTest, ANewtonStepTakesACoordinateItCarriesPastItsBoundToIt) {
  static const double a[3][3] = {{1, 0.99, 0}, {0.99, 1, 0}, {0, 0, 1}};
  static const double c[3] = {-11, 10, 0.5};
  const double lower[3] = {0, -100, -100};
  const double upper[3] = {100, 100, 100};
  const std::vector<double> starts[] = {{1e-1, 1, 0}, {1e-2, 0, 0}, {1e-5, 0, 0}, {1e-8, 1, 0}};
  for (const std::vector<double> &start : starts) {
    for (bool with_hessian : {true, false}) {
      SCOPED_TRACE(testing::Message() << "x_0 " << start[0] << ", x_1 " << start[1]
                                      << (with_hessian ? ", Hessian" : ", differenced Hessian"));
      Problem p = quadratic_problem(a, c, 0, start);
      ASSERT_EQ(configure(p, MINSOLVE_TECH_NEWRAP, NAN, NAN, lower, upper, with_hessian), 0);
      const int status = optimizer_->run_optimizer(optimizer_);
      EXPECT_TRUE(converged(status)) << status;
      EXPECT_LE(optimizer_->iteration, 2);
      EXPECT_EQ(p.x[0], 0.0);
      EXPECT_NEAR(p.x[1], -0.89, 1e-6);
      EXPECT_NEAR(p.x[2], 0.5, 1e-6);
      EXPECT_NEAR(optimizer_->objective, 121 * (1 - 0.99 * 0.99) / 2, 1e-10);
    }
  }
}

// f = sum_i w_i (e^v_i - v_i) / n with v = R(x - c): convex, its Hessian
// R' diag(w_i e^v_i / n) R ill-conditioned (w over [1, kappa]) and coupled by R, and
// every fourth coordinate held by a lower bound above its unconstrained minimum.
// A GCONV stop must hold for the true Hessian of the free coordinates, within
// kEstimateFactor: on such a face the updated inverse had passed it 1e4 times too
// early.
TEST_F(MinsolveTest, AGconvStopOnAFaceHoldsForTheTrueHessianThere) {
  constexpr int kSize = 15;
  for (double kappa : {1e4, 1e5})
    for (int seed = 0; seed < 4; ++seed) {
      SCOPED_TRACE(testing::Message() << "condition " << kappa << ", seed " << seed);
      Eigen::VectorXd w(kSize), c(kSize);
      Eigen::MatrixXd R(kSize, kSize);
      std::vector<double> lower(kSize, -100), upper(kSize, 100);
      const double r = 0.2 + 0.07 * seed;
      for (int i = 0; i < kSize; ++i) {
        w[i] = std::pow(kappa, ((i * 7 + seed) % kSize) / (kSize - 1.0)) / kSize;
        c[i] = std::sin(1.0 + i + seed);
        for (int j = 0; j < kSize; ++j) R(i, j) = std::pow(r, std::abs(i - j)) * ((i + j + seed) % 3 == 0 ? -1 : 1);
      }
      for (int i = 0; i < kSize; i += 4) lower[static_cast<size_t>(i)] = c[i] + 0.3;
      auto v_at = [&](const std::vector<double> &x) -> Eigen::VectorXd {
        return R * (Eigen::Map<const Eigen::VectorXd>(x.data(), kSize) - c);
      };
      Problem p;
      for (int i = 0; i < kSize; ++i) p.x.push_back(std::max(lower[static_cast<size_t>(i)], i % 3 == 0 ? 1.0 : -1.0));
      p.objective = [&](const std::vector<double> &x, double &f) {
        const Eigen::VectorXd v = v_at(x);
        f = (w.array() * (v.array().exp() - v.array())).sum();
        return std::isfinite(f);
      };
      p.gradient = [&](const std::vector<double> &x, std::vector<double> &g) {
        const Eigen::VectorXd v = v_at(x);
        Eigen::Map<Eigen::VectorXd>(g.data(), kSize) = R.transpose() * (w.array() * (v.array().exp() - 1)).matrix();
        return true;
      };
      ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW, 10000, 100000, lower.data(), upper.data()), 0);
      const int status = optimizer_->run_optimizer(optimizer_);
      const Eigen::VectorXd v = v_at(p.x);
      const double f = (w.array() * (v.array().exp() - v.array())).sum();
      const Eigen::VectorXd g = R.transpose() * (w.array() * (v.array().exp() - 1)).matrix();
      const Eigen::MatrixXd h = R.transpose() * (w.array() * v.array().exp()).matrix().asDiagonal() * R;
      std::vector<int> free;
      int held = 0;
      for (int i = 0; i < kSize; ++i) {
        const bool on_bound = p.x[static_cast<size_t>(i)] <= lower[static_cast<size_t>(i)] + 1e-14;
        if (on_bound && g[i] > 0)
          ++held;
        else
          free.push_back(i);
      }
      EXPECT_GT(held, 0) << "the minimum lies on a face";
      const Eigen::MatrixXd h_free = h(free, free);
      const Eigen::VectorXd g_free = g(free);
      const double relative_gradient = g_free.dot(h_free.ldlt().solve(g_free)) / f;
      if (status == MINSOLVE_GCONV) {
        EXPECT_LE(relative_gradient, kEstimateFactor * 1e-8);
      } else {
        ASSERT_EQ(status, MINSOLVE_ABSGCONV);
        EXPECT_LE(g_free.cwiseAbs().maxCoeff(), 1e-5);
      }
    }
}

// f = 1e6 + sum_i w_i (e^u_i - u_i), u = x - c: near the minimum the decrease of a
// Newton step, g'H^-1 g / 2, falls below the rounding of f (1e6 eps, 2e-10) while
// |g| is still near 1e-5. A ridged Newton run asked for |g| <= 1e-10, with no
// criterion relative to f, must get there by the gradient rather than stop for
// want of a step that decreases f.
TEST_F(MinsolveTest, ARidgedNewtonRunMeetsAGradientCriterionBeyondTheRoundingOfTheObjective) {
  const double w[3] = {1, 4, 9}, c[3] = {0.5, -1, 2};
  Problem p;
  p.x = {0, 0, 0};
  p.objective = [&](const std::vector<double> &x, double &f) {
    f = 1e6;
    for (int i = 0; i < 3; ++i) f += w[i] * (std::exp(x[i] - c[i]) - (x[i] - c[i]));
    return true;
  };
  p.gradient = [&](const std::vector<double> &x, std::vector<double> &g) {
    for (int i = 0; i < 3; ++i) g[i] = w[i] * (std::exp(x[i] - c[i]) - 1);
    return true;
  };
  p.hessian = [&](const std::vector<double> &x, std::vector<double> &h) {
    h = {w[0] * std::exp(x[0] - c[0]), 0, w[1] * std::exp(x[1] - c[1]), 0, 0, w[2] * std::exp(x[2] - c[2])};
    return true;
  };
  criteria_[MINSOLVE_OPT_GCONV] = 0;
  criteria_[MINSOLVE_OPT_FCONV] = 0;
  criteria_[MINSOLVE_OPT_ABSGCONV] = 1e-10;
  ASSERT_EQ(configure(p, MINSOLVE_TECH_NRRIDG, NAN, NAN, nullptr, nullptr, true), 0);
  EXPECT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_ABSGCONV);
  // |x_i - c_i| = |log(1 + g_i / w_i)|, below 1e-10 for |g_i| <= 1e-10.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.x[i], c[i], 1e-10) << i;
}

// f = 1 + 1/2 (x - c)'A(x - c) in 10 and 15 dimensions, A = R' diag(w) R with w over
// [1, kappa] and R coupling neighbours, and in the bounded cases every third
// coordinate held by x_i >= 0 with c_i < 0. The minimum, on that face, comes from the
// linear system of the free coordinates and must meet the multiplier test g_A > 0.
// Within 5,000 iterations the simplex must get there: projected onto the face its
// vertices flattened there and took up to 30,000, and with the classic coefficients
// the unbounded 15-dimensional case took 8,800.
TEST_F(MinsolveTest, TheSimplexConvergesInManyDimensionsAndOnTheFaceOfABound) {
  const struct {
    int n;
    double kappa;
    bool bounded;
  } cases[] = {{15, 100, false}, {10, 1, true}, {10, 100, true}, {15, 1, true}, {15, 100, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " dimensions, condition " << c.kappa
                                    << (c.bounded ? ", bounded" : ", unbounded"));
    const int n = c.n;
    Eigen::MatrixXd R(n, n);
    Eigen::VectorXd w(n), center(n);
    std::vector<double> lower(static_cast<size_t>(n), -100), upper(static_cast<size_t>(n), 100);
    std::vector<int> free, held;
    for (int i = 0; i < n; ++i) {
      w[i] = std::pow(c.kappa, i / (n - 1.0));
      center[i] = std::sin(1.0 + 2 * i);
      for (int j = 0; j < n; ++j) R(i, j) = std::pow(0.3, std::abs(i - j)) * ((i + j) % 3 == 0 ? -1 : 1);
      if (c.bounded && i % 3 == 0) {
        center[i] = -0.5 - 0.1 * i;
        lower[static_cast<size_t>(i)] = 0;
        held.push_back(i);
      } else {
        free.push_back(i);
      }
    }
    const Eigen::MatrixXd A = R.transpose() * w.asDiagonal() * R;
    Eigen::VectorXd minimum = Eigen::VectorXd::Zero(n);
    const Eigen::MatrixXd a_free = A(free, free);
    const Eigen::VectorXd shifted = center(free) - (held.empty() ? Eigen::VectorXd::Zero(static_cast<int>(free.size()))
                                                                  : Eigen::VectorXd(a_free.ldlt().solve(
                                                                        A(free, held) * (-center(held)))));
    minimum(free) = shifted;
    const Eigen::VectorXd g_min = A * (minimum - center);
    for (int i : held) ASSERT_GT(g_min[i], 0) << "the face holds coordinate " << i;
    const double f_min = 1 + 0.5 * (minimum - center).dot(A * (minimum - center));

    Problem p;
    p.x.assign(static_cast<size_t>(n), 0.5);
    p.objective = [&](const std::vector<double> &x, double &f) {
      const Eigen::VectorXd d = Eigen::Map<const Eigen::VectorXd>(x.data(), n) - center;
      f = 1 + 0.5 * d.dot(A * d);
      return true;
    };
    ASSERT_EQ(configure(p, MINSOLVE_TECH_NMSIMP, 5000, 10000, lower.data(), upper.data()), 0);
    const int status = optimizer_->run_optimizer(optimizer_);
    EXPECT_TRUE(converged(status)) << status;
    EXPECT_NEAR(optimizer_->objective, f_min, 1e-12);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(p.x[static_cast<size_t>(i)], minimum[i], 1e-5) << i;
    for (int i : held) EXPECT_GE(p.x[static_cast<size_t>(i)], 0.0) << i;
  }
}
