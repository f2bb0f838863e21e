// The adaptive update against each row's posterior mode and covariance found here
// by Newton steps on the log posterior written from the model's definition; the
// changed flag against ADQTOL; a row whose search fails keeps its columns; and the
// same columns for every thread count.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/fit/adaptive_update.h"
#include "host/modules/engine_modules.h"
#include "tests/adaptive/row_model.h"

namespace {

using adaptivetest::Item;
using adaptivetest::Pattern;
using adaptivetest::RowModel;

const std::vector<Item> kOneFactor = {
    {0, {-0.5}, {1.3}}, {1, {-0.4, 0.7}, {0.8}}, {0, {0.2}, {2.5}}, {0, {1.0}, {0.6}}, {0, {-1.2, 0.1, 1.4}, {1.9}}};
const std::vector<Item> kTwoFactors = {{0, {-0.5}, {1.3, 0.0}},       {1, {-0.4, 0.7}, {0.8, 0.5}},
                                       {0, {0.2}, {0.3, 1.5}},        {0, {-1.0, 0.0, 1.0}, {0.9, 0.9}},
                                       {1, {0.3}, {1.1, -0.4}},       {0, {0.6}, {0.0, 1.2}}};

std::vector<Pattern> patterns_of(const std::vector<Item> &items, int count, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::vector<Pattern> out;
  for (int r = 0; r < count; ++r) {
    Pattern p;
    for (const Item &item : items) {
      const int K = static_cast<int>(item.intercepts.size()) + 1;
      const int u = static_cast<int>(engine() % (K + 1)) - 1;  // -1 is missing
      p.categories.push_back(u);
    }
    out.push_back(p);
  }
  return out;
}

// Mode and covariance of the row's posterior by Newton steps with central
// differences of the log posterior.
struct Posterior {
  Eigen::VectorXd mode;
  Eigen::MatrixXd covariance;
};

Posterior posterior_of(const RowModel &m, int r) {
  const int F = m.F;
  const double h = 1e-4;
  auto f = [&](const Eigen::VectorXd &t) { return m.log_posterior(r, t.data(), true); };
  auto derivatives = [&](const Eigen::VectorXd &t, Eigen::VectorXd *g, Eigen::MatrixXd *H) {
    g->resize(F);
    H->resize(F, F);
    for (int i = 0; i < F; ++i) {
      Eigen::VectorXd up = t, down = t;
      up[i] += h;
      down[i] -= h;
      (*g)[i] = (f(up) - f(down)) / (2 * h);
      for (int j = 0; j < F; ++j) {
        Eigen::VectorXd pp = t, pm = t, mp = t, mm = t;
        pp[i] += h, pp[j] += h, pm[i] += h, pm[j] -= h, mp[i] -= h, mp[j] += h, mm[i] -= h, mm[j] -= h;
        (*H)(i, j) = (f(pp) - f(pm) - f(mp) + f(mm)) / (4 * h * h);
      }
    }
  };
  Eigen::VectorXd t = Eigen::VectorXd::Zero(F), g;
  Eigen::MatrixXd H;
  for (int step = 0; step < 50; ++step) {
    derivatives(t, &g, &H);
    const Eigen::VectorXd delta = H.ldlt().solve(g);
    t -= delta;
    if (delta.norm() < 1e-10) break;
  }
  derivatives(t, &g, &H);
  return {t, (-H).inverse()};
}

TEST(AdaptiveUpdate, EachRowGetsItsPosteriorModeCholeskyFactorAndJacobian) {
  for (const std::vector<Item> *items : {&kOneFactor, &kTwoFactors}) {
    const int F = static_cast<int>((*items)[0].slopes.size());
    SCOPED_TRACE(F);
    RowModel m;
    const std::vector<double> mean = F == 1 ? std::vector<double>{0.2} : std::vector<double>{0.1, -0.3};
    const std::vector<double> cov = F == 1 ? std::vector<double>{1.5} : std::vector<double>{1.2, 0.4, 0.9};
    m.build(*items, mean, cov, patterns_of(*items, 12, 7), true);
    ASSERT_EQ(update_adaptive_quadrature(&m.fx.state), 0);
    EXPECT_EQ(m.fx.state.adaptive_changed, 1);
    for (int r = 0; r < 12; ++r) {
      SCOPED_TRACE(r);
      const Posterior p = posterior_of(m, r);
      const Eigen::MatrixXd L = p.covariance.llt().matrixL();
      const std::vector<double> mode = m.stored_mode(r), factor = m.stored_factor(r);
      // The mode search stops at the optimizer's default criteria, some 1e-4 from
      // the mode; nodes that far off centre integrate as well.
      for (int k = 0; k < F; ++k) {
        EXPECT_NEAR(mode[k], p.mode[k], 5e-4);
        for (int j = 0; j <= k; ++j) EXPECT_NEAR(factor[k * (k + 1) / 2 + j], L(k, j), 1e-4);
      }
      EXPECT_NEAR(m.stored_jacobian(r), std::sqrt(p.covariance.determinant()), 1e-4);
    }
  }
}

// After one update at the same estimates the rows hardly move; slightly changed
// estimates move them a little, which only ADQTOL=0 counts as a change.
TEST(AdaptiveUpdate, ChangedFlagFollowsTheTolerance) {
  struct Case {
    double tolerance;
    double slope_scale;
    int changed;
  } cases[] = {{0.1, 1.0, 0}, {0.1, 1.01, 0}, {0.0, 1.01, 1}, {0.1, 1.5, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tolerance);
    SCOPED_TRACE(c.slope_scale);
    RowModel m;
    m.build(kTwoFactors, {0.0, 0.0}, {1.0, 0.3, 1.0}, patterns_of(kTwoFactors, 10, 11), true);
    ASSERT_EQ(update_adaptive_quadrature(&m.fx.state), 0);
    for (int32_t s : m.slopes) m.estimates[s] *= c.slope_scale;
    m.fx.model.adaptive_tolerance = c.tolerance;
    m.fx.state.adaptive_changed = 0;
    ASSERT_EQ(update_adaptive_quadrature(&m.fx.state), 0);
    EXPECT_EQ(m.fx.state.adaptive_changed, c.changed);
  }
}

// A check-only pass (what the fit's iteration hook runs) sets the flag exactly when
// the rows' true posterior modes or Cholesky factors have moved by more than ADQTOL
// from the stored ones, and stores nothing.
TEST(AdaptiveUpdate, ACheckSetsTheFlagWhereTheTruePosteriorMovedAndStoresNothing) {
  for (const std::vector<Item> *items : {&kOneFactor, &kTwoFactors}) {
    const int F = static_cast<int>((*items)[0].slopes.size());
    for (double scale : {1.0, 1.05, 1.2, 1.6, 3.0}) {
      for (double tolerance : {0.1, 0.02}) {
        SCOPED_TRACE(testing::Message() << F << " factors, slopes x " << scale << ", ADQTOL " << tolerance);
        RowModel m;
        const std::vector<double> cov = F == 1 ? std::vector<double>{1.0} : std::vector<double>{1.0, 0.3, 1.0};
        m.build(*items, std::vector<double>(F, 0.0), cov, patterns_of(*items, 20, 13), true);
        ASSERT_EQ(update_adaptive_quadrature(&m.fx.state), 0);
        for (int32_t slope : m.slopes) m.estimates[slope] *= scale;
        for (Item &item : m.items)
          for (double &a : item.slopes) a *= scale;
        m.fx.model.adaptive_tolerance = tolerance;
        double moved = 0.0;
        std::vector<std::vector<double>> before;
        for (int r = 0; r < 20; ++r) {
          const Posterior p = posterior_of(m, r);
          const Eigen::MatrixXd L = p.covariance.llt().matrixL();
          const std::vector<double> mode = m.stored_mode(r), factor = m.stored_factor(r);
          for (int k = 0; k < F; ++k) {
            moved = std::fmax(moved, std::fabs(mode[k] - p.mode[k]));
            for (int j = 0; j <= k; ++j) moved = std::fmax(moved, std::fabs(factor[k * (k + 1) / 2 + j] - L(k, j)));
          }
          std::vector<double> columns = mode;
          columns.insert(columns.end(), factor.begin(), factor.end());
          columns.push_back(m.stored_jacobian(r));
          before.push_back(columns);
        }
        if (std::fabs(moved - tolerance) < 0.01) continue;  // too close to call
        m.fx.state.adaptive_changed = 0;
        m.fx.state.adaptive_check_only = 1;
        ASSERT_EQ(update_adaptive_quadrature(&m.fx.state), 0);
        m.fx.state.adaptive_check_only = 0;
        EXPECT_EQ(m.fx.state.adaptive_changed, moved > tolerance ? 1 : 0) << "largest move " << moved;
        for (int r = 0; r < 20; ++r) {
          std::vector<double> columns = m.stored_mode(r);
          const std::vector<double> factor = m.stored_factor(r);
          columns.insert(columns.end(), factor.begin(), factor.end());
          columns.push_back(m.stored_jacobian(r));
          EXPECT_EQ(columns, before[r]) << r;
        }
      }
    }
  }
}

TEST(AdaptiveUpdate, ARowWhoseSearchFailsKeepsItsColumnsAndSetsNoFlag) {
  RowModel m;
  m.build(kOneFactor, {0.0}, {1.0}, patterns_of(kOneFactor, 6, 3), true);
  ASSERT_EQ(update_adaptive_quadrature(&m.fx.state), 0);
  // No search can start from a mode that is not a number.
  m.set_stored(2, {NAN}, {0.7}, 0.7);
  m.fx.state.adaptive_changed = 0;
  ASSERT_EQ(update_adaptive_quadrature(&m.fx.state), 0);
  EXPECT_TRUE(std::isnan(m.stored_mode(2)[0]));
  EXPECT_EQ(m.stored_factor(2)[0], 0.7);
  EXPECT_EQ(m.stored_jacobian(2), 0.7);
  EXPECT_EQ(m.fx.state.adaptive_changed, 0);
}

TEST(AdaptiveUpdate, ColumnsAreTheSameForEveryThreadCount) {
  const std::vector<Pattern> patterns = patterns_of(kTwoFactors, 60, 5);
  std::vector<std::vector<double>> columns[2];
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    vekhost::set_pass_threads(threads[t]);
    RowModel m;
    m.build(kTwoFactors, {0.1, 0.0}, {1.0, 0.2, 0.8}, patterns, true);
    const int result = update_adaptive_quadrature(&m.fx.state);
    vekhost::set_pass_threads(0);
    ASSERT_EQ(result, 0);
    for (int r = 0; r < 60; ++r) {
      std::vector<double> row = m.stored_mode(r);
      const std::vector<double> factor = m.stored_factor(r);
      row.insert(row.end(), factor.begin(), factor.end());
      row.push_back(m.stored_jacobian(r));
      columns[t].push_back(row);
    }
  }
  for (int r = 0; r < 60; ++r)
    for (size_t k = 0; k < columns[0][r].size(); ++k)
      EXPECT_EQ(std::memcmp(&columns[0][r][k], &columns[1][r][k], sizeof(double)), 0) << r << " " << k;
}

}  // namespace
