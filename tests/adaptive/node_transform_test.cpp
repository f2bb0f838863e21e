// The likelihood pass over nodes moved to each row's posterior: with the stored
// mode, lower Cholesky factor and Jacobian of the update, a coarse grid gives the
// row's marginal likelihood that a fine trapezoidal integration of its likelihood
// times the latent density gives here; one and two factors, the latter with a
// correlated posterior, whose factor has an off-diagonal entry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fit/grid_setup.h"
#include "engine/pass/likelihood.h"
#include "engine/fit/adaptive_update.h"
#include "platform/mod_minsolve.h"
#include "tests/adaptive/row_model.h"

namespace {

using adaptivetest::Item;
using adaptivetest::Pattern;
using adaptivetest::RowModel;

// Integral of exp(log posterior) over [-8, 8]^F by the trapezoidal rule, which for
// these smooth, rapidly decaying integrands is exact far below the tolerance.
double marginal(const RowModel &m, int r) {
  const int points = m.F == 1 ? 8001 : 801;
  const double step = 16.0 / (points - 1);
  double total = 0.0;
  for (int i = 0; i < points; ++i) {
    const double wi = (i == 0 || i == points - 1) ? 0.5 : 1.0;
    if (m.F == 1) {
      const double theta[1] = {-8.0 + step * i};
      total += wi * std::exp(m.log_posterior(r, theta, true));
      continue;
    }
    for (int j = 0; j < points; ++j) {
      const double wj = (j == 0 || j == points - 1) ? 0.5 : 1.0;
      const double theta[2] = {-8.0 + step * i, -8.0 + step * j};
      total += wi * wj * std::exp(m.log_posterior(r, theta, true));
    }
  }
  return total * std::pow(step, m.F);
}

TEST(AdaptiveNodes, CoarseMovedGridIntegratesEachRow) {
  struct Case {
    std::vector<Item> items;
    std::vector<double> mean, cov;
    std::vector<std::vector<int>> responses;
    int points;
  };
  const Case cases[] = {
      // Steep items make each posterior narrow and far from the prior's centre.
      {{{0, {-3.0}, {5.0}}, {0, {1.5}, {6.0}}, {1, {-1.0, 2.0}, {3.0}}, {0, {4.0}, {4.5}}},
       {0.0},
       {1.0},
       {{1, 0, 2, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, {1, -1, 2, 1}},
       21},
      {{{0, {-1.0}, {2.5, 0.5}}, {0, {0.5}, {2.0, 1.5}}, {1, {-0.5, 1.0}, {1.8, -0.7}}, {0, {0.3}, {0.4, 2.2}},
        {0, {-0.2}, {1.6, 1.6}}},
       {0.2, -0.1},
       {1.0, 0.5, 1.2},
       {{1, 0, 2, 1, 1}, {0, 0, 0, 1, 0}, {1, 1, -1, 0, 1}},
       21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mean.size());
    std::vector<Pattern> patterns;
    for (const auto &responses : c.responses) {
      Pattern p;
      p.categories = responses;
      patterns.push_back(p);
    }
    RowModel m;
    m.build(c.items, c.mean, c.cov, patterns, true);
    ASSERT_EQ(update_adaptive_quadrature(&m.fx.state), 0);
    ASSERT_EQ(build_quadrature_grid(&m.fx.state, c.points), 0);
    prepare_loglik_pass(&m.fx.state);
    Optimizer optimizer{};
    optimizer.options.user_context = &m.instance;
    ASSERT_EQ(evaluate_objective(&optimizer), 0);
    for (size_t r = 0; r < patterns.size(); ++r) {
      SCOPED_TRACE(r);
      const double expected = marginal(m, static_cast<int>(r));
      EXPECT_NEAR(m.pattern_probability(static_cast<int>(r)), expected, 2e-5 * expected);
    }
  }
}

}  // namespace
