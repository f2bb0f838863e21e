// The per-row ML and MAP objectives against the log likelihood and log posterior
// written from the model's definition, their gradient and Hessian against central
// differences of it, the floor of a vanishing probability, and the callbacks
// driving a real optimizer to the posterior mode.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fit/optimizer_setup.h"
#include "engine/pass/score_objectives.h"
#include "platform/mod_minsolve.h"
#include "tests/adaptive/row_model.h"

namespace {

using adaptivetest::Item;
using adaptivetest::Pattern;
using adaptivetest::RowModel;

// One response pattern and the points at which its objective is checked; a response of -1 is
// missing, and cov is the packed lower triangle.
struct Case {
  const char *name;
  std::vector<Item> items;
  std::vector<double> mean, cov;
  std::vector<int> responses;
  std::vector<std::vector<double>> thetas;
};

// Between them the responses reach the lowest, a middle and the top category, which take different
// branches of the probability formula.
std::vector<Case> cases() {
  return {
      {"one factor, logit, probit graded and a guessing item",
       {{0, {-0.5}, {1.3}}, {1, {-0.4, 0.7}, {0.8}}, {0, {0.2}, {1.1}, 0.2, 1.0}, {0, {0.1}, {2.0}, 0.0, 0.9}},
       {0.3},
       {1.4},
       {1, 2, 0, -1},
       {{0.0}, {-1.7}, {2.4}}},
      {"two factors, correlated prior, one item missing",
       {{0, {-0.5}, {1.3, 0.4}}, {1, {-0.4, 0.7}, {0.8, -0.6}}, {0, {0.2}, {0.3, 1.5}}, {0, {-1.0, 0.0, 1.0}, {0.9, 0.9}}},
       {0.1, -0.2},
       {1.2, 0.3, 0.8},
       {0, 1, -1, 3},
       {{0.0, 0.0}, {1.1, -0.8}, {-2.0, 1.5}}},
  };
}

TEST(ScoreObjectives, ValueGradientAndHessianFollowTheRowLogPosterior) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    RowModel m;
    Pattern p;
    p.categories = c.responses;
    m.build(c.items, c.mean, c.cov, {p}, false);
    const int F = m.F;
    ScoreWork &work = m.work_for(0);
    for (bool with_prior : {false, true}) {
      SCOPED_TRACE(with_prior ? "MAP" : "ML");
      // The objectives are minimized, so the reference is the negated log posterior, or the
      // negated log likelihood for ML.
      auto value = [&](std::vector<double> theta) { return -m.log_posterior(0, theta.data(), with_prior); };
      // The flags are cleared after each run so that no later call computes derivatives unasked.
      auto run = [&](const std::vector<double> &theta, bool gradient, bool hessian) {
        work.want_gradient = gradient;
        work.want_hessian = hessian;
        const double v = with_prior ? map_score_objective(&work, theta.data()) : ml_score_objective(&work, theta.data());
        work.want_gradient = work.want_hessian = 0;
        return v;
      };
      for (const std::vector<double> &theta : c.thetas) {
        const double expected = value(theta);
        EXPECT_NEAR(run(theta, true, true), expected, 1e-12 * std::fabs(expected));
        // No tolerance here: a call without derivatives must return exactly the value the record
        // holds.
        EXPECT_EQ(work.objective, run(theta, false, false));
        // Copied after the value-only call, so this also relies on that call leaving the earlier
        // derivatives in the record untouched.
        const std::vector<double> gradient(work.gradient, work.gradient + F);
        const std::vector<double> hessian(work.hessian, work.hessian + F * (F + 1) / 2);
        // The second difference divides rounding errors by 4h², here 4e-8, which is why the
        // Hessian gets a wider tolerance than the gradient.
        const double h = 1e-4;
        for (int f = 0; f < F; ++f) {
          std::vector<double> up = theta, down = theta;
          up[f] += h;
          down[f] -= h;
          EXPECT_NEAR(gradient[f], (value(up) - value(down)) / (2 * h), 1e-7) << "gradient " << f;
          for (int e = 0; e <= f; ++e) {
            // For e equal to f the points fold into theta + 2h, theta twice and theta - 2h, which
            // is the ordinary second difference with step 2h.
            std::vector<double> pp = theta, pm = theta, mp = theta, mm = theta;
            pp[f] += h, pp[e] += h;
            pm[f] += h, pm[e] -= h;
            mp[f] -= h, mp[e] += h;
            mm[f] -= h, mm[e] -= h;
            const double second = (value(pp) - value(pm) - value(mp) + value(mm)) / (4 * h * h);
            EXPECT_NEAR(hessian[f * (f + 1) / 2 + e], second, 1e-5) << "hessian " << f << "," << e;
          }
        }
      }
    }
  }
}

TEST(ScoreObjectives, VanishingProbabilityCountsAsTheLogOfTheSmallestDouble) {
  RowModel m;
  Pattern p;
  p.categories = {0};
  m.build({{0, {0.0}, {1.0}}}, {0.0}, {1.0}, {p}, false);
  ScoreWork &work = m.work_for(0);
  // With intercept 0 and slope 1, category 0 has probability 1 / (1 + exp(800)); the exponential
  // overflows, the probability is exactly 0 and the floor applies, with its sign turned because
  // the objective is negated.
  const double theta[1] = {800.0};
  EXPECT_DOUBLE_EQ(ml_score_objective(&work, theta), 708.3964185);
}

// Runs the MAP callbacks as the engine would, through configure_optimizer and apply_options before
// run_optimizer, then checks the result against log_posterior alone.
TEST(ScoreObjectives, CallbacksLeadTheOptimizerToThePosteriorMode) {
  RowModel m;
  Pattern p;
  p.categories = {1, 2, 0, 3};
  m.build({{0, {-0.5}, {1.3, 0.4}}, {1, {-0.4, 0.7}, {0.8, -0.6}}, {0, {0.2}, {0.3, 1.5}},
           {0, {-1.0, 0.0, 1.0}, {0.9, 0.9}}},
          {0.1, -0.2}, {1.2, 0.3, 0.8}, {p}, false);
  ScoreWork &work = m.work_for(0);
  work.theta[0] = work.theta[1] = 0.0;
  auto *minsolve = reinterpret_cast<MinsolveModule *>(m.fx.state.minsolve);
  Optimizer *optimizer = minsolve->create_optimizer(minsolve, 0);
  ASSERT_NE(optimizer, nullptr);
  OptimizerSetup setup{};
  setup.dimension = 2;
  // The start vector is the record's own theta, and the checks below read the solution from there.
  setup.start = work.theta;
  setup.context = &work;
  // Newton-Raphson with ridging uses second derivatives, so the Hessian callback must be reached;
  // hessian_calls confirms it.
  setup.technique = MINSOLVE_TECH_NRRIDG;
  setup.max_iterations = 100;
  setup.max_function_calls = 1000;
  setup.callbacks = OptimizerCallbacks{map_score_objective_entry, map_score_gradient_callback,
                                       map_score_hessian_callback, nullptr};
  m.fx.state.param_vectors.bounded = 0;
  configure_optimizer(&m.fx.state, optimizer, setup);
  ASSERT_EQ(optimizer->apply_options(optimizer), 0);
  EXPECT_GE(optimizer->run_optimizer(optimizer), 1);
  EXPECT_GT(optimizer->objective_calls, 0);
  EXPECT_GT(optimizer->hessian_calls, 0);
  // The optimizer's final value must belong to the theta left in the record, not to an earlier
  // trial point.
  EXPECT_NEAR(optimizer->objective, -m.log_posterior(0, work.theta, true), 1e-12);
  const double h = 1e-5;
  // At the mode the slope of the log posterior vanishes in each direction; this is measured by
  // central differences, independently of the gradient callback.
  for (int f = 0; f < 2; ++f) {
    double up[2] = {work.theta[0], work.theta[1]}, down[2] = {work.theta[0], work.theta[1]};
    up[f] += h;
    down[f] -= h;
    EXPECT_NEAR((m.log_posterior(0, up, true) - m.log_posterior(0, down, true)) / (2 * h), 0.0, 1e-6);
  }
  // The optimizer came from the module that m owns, so it has to go before m is destroyed at the
  // end of the scope.
  optimizer->destroy_optimizer(&optimizer);
}

}  // namespace
