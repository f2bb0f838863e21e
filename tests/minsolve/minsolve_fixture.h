// Shared set-up of the minsolve tests: an optimizer made through the module record and
// configured the way the engine configures its optimizers, with callbacks that read
// the point from the caller's own vector (the start vector) and count themselves.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "host/minsolve/minsolve_module.h"
#include "platform/mod_minsolve.h"

// A test problem: objective with optional derivatives, each able to fail.
struct Problem {
  std::function<bool(const std::vector<double> &, double &)> objective;
  std::function<bool(const std::vector<double> &, std::vector<double> &)> gradient;
  // Packed lower triangle by rows.
  std::function<bool(const std::vector<double> &, std::vector<double> &)> hessian;
  std::vector<double> x;  // the start vector; the optimizer moves it in place
  std::vector<double> hook_iterations;
  int hook_result = 0;
};

inline Problem &problem_of(Optimizer *optimizer) { return *static_cast<Problem *>(optimizer->options.user_context); }

inline int objective_callback(Optimizer *optimizer) {
  Problem &p = problem_of(optimizer);
  double f = NAN;
  const bool ok = p.objective(p.x, f);
  optimizer->objective = ok ? f : NAN;
  optimizer->current.objective = optimizer->objective;
  ++optimizer->objective_calls;
  return ok ? 0 : 1;
}

inline int gradient_callback(Optimizer *optimizer) {
  Problem &p = problem_of(optimizer);
  ++optimizer->gradient_calls;
  std::vector<double> g(p.x.size());
  if (!p.gradient(p.x, g)) return 1;
  for (size_t i = 0; i < g.size(); ++i) optimizer->current.gradient[i] = g[i];
  return 0;
}

inline int hessian_callback(Optimizer *optimizer) {
  Problem &p = problem_of(optimizer);
  ++optimizer->gradient_calls;
  ++optimizer->hessian_calls;
  const size_t n = p.x.size();
  std::vector<double> g(n), h(n * (n + 1) / 2);
  if (!p.gradient(p.x, g) || !p.hessian(p.x, h)) return 1;
  for (size_t i = 0; i < n; ++i) optimizer->current.gradient[i] = g[i];
  for (size_t k = 0; k < h.size(); ++k) optimizer->current.hessian[k] = h[k];
  return 0;
}

inline int hook_callback(Optimizer *optimizer) {
  Problem &p = problem_of(optimizer);
  p.hook_iterations.push_back(optimizer->iteration);
  return p.hook_result;
}

class MinsolveTest : public testing::Test {
 protected:
  void SetUp() override {
    module_ = reinterpret_cast<MinsolveModule *>(vekhost::create_minsolve_module(nullptr));
    ASSERT_NE(module_, nullptr);
    optimizer_ = module_->create_optimizer(module_, 0);
    ASSERT_NE(optimizer_, nullptr);
  }
  void TearDown() override {
    if (optimizer_ != nullptr) {
      EXPECT_EQ(optimizer_->destroy_optimizer(&optimizer_), 0);
    }
    EXPECT_EQ(optimizer_, nullptr);
    vekhost::destroy_minsolve_module(reinterpret_cast<ExtModule *>(module_));
  }

  // As the engine does: defaults, first flag bit cleared, bounds only with the flag,
  // the two switches 1, the start vector, the user context, technique, limits (NaN
  // leaves the default), the five criteria, the callbacks, then apply_options.
  int configure(Problem &problem, int technique, double max_iterations = NAN, double max_calls = NAN,
                const double *lower = nullptr, const double *upper = nullptr, bool with_hessian = false) {
    OptimizerOptions &o = optimizer_->options;
    EXPECT_EQ(optimizer_->set_defaults(optimizer_, &o), 0);
    o.flags &= ~1u;
    o.bounds = lower != nullptr || upper != nullptr ? 1 : 0;
    o.lower = lower;
    o.upper = upper;
    o.dimension = static_cast<int32_t>(problem.x.size());
    o.switches[0] = 1;
    o.switches[1] = 1;
    o.start = problem.x.data();
    o.user_context = &problem;
    o.technique = technique;
    o.max_iterations = max_iterations;
    o.max_function_calls = max_calls;
    for (int i = 0; i < MINSOLVE_OPTION_CRITERIA; ++i) o.criteria[i] = criteria_[i];
    optimizer_->callbacks.objective = objective_callback;
    optimizer_->callbacks.gradient = problem.gradient ? gradient_callback : nullptr;
    optimizer_->callbacks.hessian = with_hessian ? hessian_callback : nullptr;
    optimizer_->callbacks.iteration_hook = hook_callback;
    return optimizer_->apply_options(optimizer_);
  }

  // The covariance settings of the engine's main fit.
  int covariance(double fd_step = 1e-6) {
    optimizer_->options.covariance_mode = MINSOLVE_COV_INVERSE_HESSIAN_FIT;
    optimizer_->covariance_kind = MINSOLVE_COV_PACKED_LOWER;
    optimizer_->covariance_setting = MINSOLVE_FD_CENTRAL;
    optimizer_->fd_step = fd_step;
    return optimizer_->compute_covariance(optimizer_);
  }

  MinsolveModule *module_ = nullptr;
  Optimizer *optimizer_ = nullptr;
  double criteria_[MINSOLVE_OPTION_CRITERIA] = {NAN, NAN, NAN, NAN, NAN};
};

// f = 1/2 (x - c)'A(x - c) + offset in three dimensions, with A positive definite.
inline Problem quadratic_problem(const double (&a)[3][3], const double (&c)[3], double offset,
                                 std::vector<double> start) {
  Problem p;
  p.x = std::move(start);
  p.objective = [&a, &c, offset](const std::vector<double> &x, double &f) {
    f = offset;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) f += 0.5 * (x[i] - c[i]) * a[i][j] * (x[j] - c[j]);
    return true;
  };
  p.gradient = [&a, &c](const std::vector<double> &x, std::vector<double> &g) {
    for (int i = 0; i < 3; ++i) {
      g[i] = 0;
      for (int j = 0; j < 3; ++j) g[i] += a[i][j] * (x[j] - c[j]);
    }
    return true;
  };
  p.hessian = [&a](const std::vector<double> &, std::vector<double> &h) {
    for (int i = 0, k = 0; i < 3; ++i)
      for (int j = 0; j <= i; ++j) h[k++] = a[i][j];
    return true;
  };
  return p;
}

// The quadratic above with minimum 3 at c.
inline Problem quadratic_problem(std::vector<double> start) {
  static const double a[3][3] = {{4, 1, 0}, {1, 3, 0.5}, {0, 0.5, 2}};
  static const double c[3] = {1, -2, 0.5};
  return quadratic_problem(a, c, 3, std::move(start));
}

// Rosenbrock (1960): 100 (y - x^2)^2 + (1 - x)^2, minimum 0 at (1, 1).
inline Problem rosenbrock_problem() {
  Problem p;
  p.x = {-1.2, 1.0};
  p.objective = [](const std::vector<double> &x, double &f) {
    f = 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
    return true;
  };
  p.gradient = [](const std::vector<double> &x, std::vector<double> &g) {
    g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
    g[1] = 200 * (x[1] - x[0] * x[0]);
    return true;
  };
  p.hessian = [](const std::vector<double> &x, std::vector<double> &h) {
    h[0] = 1200 * x[0] * x[0] - 400 * x[1] + 2;
    h[1] = -400 * x[0];
    h[2] = 200;
    return true;
  };
  return p;
}

inline bool converged(int status) { return status >= 1 && status <= 7; }
