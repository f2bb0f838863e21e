// How runs end without convergence: the iteration and function-call limits, failing
// callbacks, a hook that stops the run, failed trial evaluations that only shorten a
// step, and options the module cannot use.
#include "tests/minsolve/minsolve_fixture.h"

namespace {

struct LimitCase {
  const char *name;
  int technique;
  double max_iterations;
  double max_calls;
  int expected;
};

TEST_F(MinsolveTest, LimitsEndTheRunWithTheirStatus) {
  const LimitCase cases[] = {
      {"NEWRAP iterations", MINSOLVE_TECH_NEWRAP, 2, NAN, MINSOLVE_MAX_ITERATIONS},
      {"NRRIDG iterations", MINSOLVE_TECH_NRRIDG, 2, NAN, MINSOLVE_MAX_ITERATIONS},
      {"QUANEW iterations", MINSOLVE_TECH_QUANEW, 3, NAN, MINSOLVE_MAX_ITERATIONS},
      {"CONGRA iterations", MINSOLVE_TECH_CONGRA, 3, NAN, MINSOLVE_MAX_ITERATIONS},
      {"NMSIMP iterations", MINSOLVE_TECH_NMSIMP, 3, NAN, MINSOLVE_MAX_ITERATIONS},
      {"QUANEW zero iterations", MINSOLVE_TECH_QUANEW, 0, NAN, MINSOLVE_MAX_ITERATIONS},
      {"NEWRAP calls", MINSOLVE_TECH_NEWRAP, NAN, 4, MINSOLVE_MAX_FUNCTION_CALLS},
      {"QUANEW calls", MINSOLVE_TECH_QUANEW, NAN, 5, MINSOLVE_MAX_FUNCTION_CALLS},
      {"CONGRA calls", MINSOLVE_TECH_CONGRA, NAN, 5, MINSOLVE_MAX_FUNCTION_CALLS},
      {"NMSIMP calls", MINSOLVE_TECH_NMSIMP, NAN, 10, MINSOLVE_MAX_FUNCTION_CALLS},
  };
  for (const LimitCase &c : cases) {
    SCOPED_TRACE(c.name);
    Problem p = rosenbrock_problem();
    std::vector<double> last_point;
    auto objective = p.objective;
    p.objective = [&, objective](const std::vector<double> &x, double &f) {
      last_point = x;
      return objective(x, f);
    };
    ASSERT_EQ(configure(p, c.technique, c.max_iterations, c.max_calls, nullptr, nullptr, true), 0);
    EXPECT_EQ(optimizer_->run_optimizer(optimizer_), c.expected);
    // The caller's state belongs to the point returned, and so does the objective.
    EXPECT_EQ(last_point, p.x);
    double at_returned;
    objective(p.x, at_returned);
    EXPECT_EQ(optimizer_->objective, at_returned);
    if (!std::isnan(c.max_iterations)) {
      EXPECT_EQ(optimizer_->iteration, c.max_iterations);
    }
    // The search stays within the limit; one more call may evaluate the point returned.
    if (!std::isnan(c.max_calls)) {
      EXPECT_LE(optimizer_->function_calls, c.max_calls + 1);
    }
    // The best point accepted so far stays in the start vector: never worse than the start (24.2).
    double f;
    p.objective(p.x, f);
    EXPECT_LE(f, 24.2);
  }
}

struct FailureCase {
  const char *name;
  int technique;
  bool with_hessian;
  int fail_objective_after;  // calls that succeed before the objective fails; -1 never
  bool fail_gradient;
  bool fail_hessian;
  int expected;
};

TEST_F(MinsolveTest, FailingCallbacksGiveTheirStatus) {
  const FailureCase cases[] = {
      {"objective at the start", MINSOLVE_TECH_QUANEW, false, 0, false, false, MINSOLVE_START_NOT_EVALUATED},
      {"objective at the start, simplex", MINSOLVE_TECH_NMSIMP, false, 0, false, false,
       MINSOLVE_START_NOT_EVALUATED},
      {"gradient", MINSOLVE_TECH_QUANEW, false, -1, true, false, MINSOLVE_GRADIENT_FAILED},
      {"Hessian", MINSOLVE_TECH_NEWRAP, true, -1, false, true, MINSOLVE_HESSIAN_FAILED},
      {"Hessian, ridged", MINSOLVE_TECH_NRRIDG, true, -1, false, true, MINSOLVE_HESSIAN_FAILED},
      // Every trial point fails: no step can be taken.
      {"every trial, QUANEW", MINSOLVE_TECH_QUANEW, false, 1, false, false, MINSOLVE_LINE_SEARCH_FAILED},
      {"every trial, NEWRAP", MINSOLVE_TECH_NEWRAP, true, 1, false, false, MINSOLVE_LINE_SEARCH_FAILED},
      {"every trial, NRRIDG", MINSOLVE_TECH_NRRIDG, true, 1, false, false, MINSOLVE_NO_IMPROVING_STEP},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    Problem p = rosenbrock_problem();
    int calls = 0;
    auto objective = p.objective;
    p.objective = [&, objective](const std::vector<double> &x, double &f) {
      if (c.fail_objective_after >= 0 && calls++ >= c.fail_objective_after) return false;
      return objective(x, f);
    };
    if (c.fail_gradient) p.gradient = [](const std::vector<double> &, std::vector<double> &) { return false; };
    if (c.fail_hessian) p.hessian = [](const std::vector<double> &, std::vector<double> &) { return false; };
    ASSERT_EQ(configure(p, c.technique, NAN, NAN, nullptr, nullptr, c.with_hessian), 0);
    EXPECT_EQ(optimizer_->run_optimizer(optimizer_), c.expected);
  }
}

TEST_F(MinsolveTest, AHookReturningNonzeroStopsTheRun) {
  Problem p = rosenbrock_problem();
  p.hook_result = 1;
  ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW), 0);
  EXPECT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_STOPPED_BY_HOOK);
  EXPECT_EQ(p.hook_iterations.size(), 1u);
}

// f = x - log x has its minimum at x = 1 and no value for x <= 0. From x = 5 the full
// Newton step lands at x = -15; the failed evaluation only shortens the step.
TEST_F(MinsolveTest, AFailedTrialEvaluationShortensTheStep) {
  for (int technique : {MINSOLVE_TECH_NEWRAP, MINSOLVE_TECH_NRRIDG, MINSOLVE_TECH_QUANEW, MINSOLVE_TECH_CONGRA}) {
    SCOPED_TRACE(technique);
    Problem p;
    p.x = {5};
    p.objective = [](const std::vector<double> &x, double &f) {
      if (x[0] <= 0) return false;
      f = x[0] - std::log(x[0]);
      return true;
    };
    p.gradient = [](const std::vector<double> &x, std::vector<double> &g) {
      g[0] = 1 - 1 / x[0];
      return true;
    };
    p.hessian = [](const std::vector<double> &x, std::vector<double> &h) {
      h[0] = 1 / (x[0] * x[0]);
      return true;
    };
    ASSERT_EQ(configure(p, technique, 500, 5000, nullptr, nullptr, true), 0);
    const int status = optimizer_->run_optimizer(optimizer_);
    EXPECT_TRUE(converged(status)) << status;
    // Near x = 1, g = x - 1 roughly and f = 1: ABSGCONV (1e-5) stops within 1e-5, the
    // default GCONV (g'H^-1 g / f <= 1e-8) within 1e-4.
    EXPECT_NEAR(p.x[0], 1.0, status == MINSOLVE_GCONV ? 1e-4 : 1e-5);
  }
}

TEST_F(MinsolveTest, UnusableOptionsAreRefused) {
  Problem p = quadratic_problem({0, 0, 0});
  EXPECT_EQ(configure(p, 2), MINSOLVE_INVALID_OPTIONS) << "no technique 2";
  EXPECT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_INVALID_OPTIONS);
  const double lower[3] = {0, 1, 0};
  const double upper[3] = {1, 0, 1};
  EXPECT_EQ(configure(p, MINSOLVE_TECH_QUANEW, NAN, NAN, lower, upper), MINSOLVE_INFEASIBLE);
  ASSERT_EQ(configure(p, MINSOLVE_TECH_QUANEW), 0);
  optimizer_->callbacks.objective = nullptr;
  EXPECT_EQ(optimizer_->run_optimizer(optimizer_), MINSOLVE_INVALID_OPTIONS);
}

}  // namespace
