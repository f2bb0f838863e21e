// The score pass after a fit: ML, MAP and EAP scores of stored rows against the
// model's definition solved by plain numerical methods in the test (a root of the
// likelihood or posterior score, a fine grid of the posterior), for two-parameter,
// three-parameter, graded and partial credit items, one and two factors, with
// missing responses; rows without scores; and the rotated solution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/scores/factor_scores.h"
#include "host/modules/engine_modules.h"
#include "include/missing_values.h"
#include "tests/scores/score_model.h"
#include "tests/scores/test_models.h"

namespace scoretest {
namespace {

constexpr uint32_t kScoresNotComputed = 0x863ff8f4u;
constexpr int ML = 1, MAP = 2, EAP = 3;
// The optimizer stops on its default criteria (a relative gradient criterion of
// 1e-8 and an absolute one of 1e-5), which leave a mode within about 1e-4.
constexpr double kModeTolerance = 2e-4;

struct Case {
  ModelCase model;
  int q;
  double fixed_grid_tolerance;  // EAP on the standard nodes: the rule's own error
  double adaptive_tolerance;    // nodes centred at the mode
};

std::vector<Case> cases() {
  const std::vector<ModelCase> &m = model_cases();
  return {{m[0], 41, 3e-5, 1e-7}, {m[1], 41, 3e-5, 1e-7}, {m[2], 41, 3e-5, 1e-7},
          {m[3], 41, 3e-5, 1e-7}, {m[4], 21, 2e-4, 2e-5}};
}

class ScoresAgainstDefinition : public ::testing::TestWithParam<Case> {};

TEST_P(ScoresAgainstDefinition, MlMapAndEapMatchTheModel) {
  const Case &c = GetParam();
  const Model model = c.model.model();
  const std::vector<Row> rows = rows_of(c.model.patterns);
  const char *name = c.model.name;
  const Reference reference(model);
  const int F = model.factors();
  struct Method {
    int method;
    bool adaptive;
    double tolerance;
  };
  for (const Method m : {Method{ML, false, kModeTolerance}, Method{MAP, false, kModeTolerance}, Method{EAP, false, c.fixed_grid_tolerance},
                         Method{EAP, true, c.adaptive_tolerance}}) {
    ScoreModel scores;
    scores.build(model, rows, m.method, m.adaptive, c.q);
    ASSERT_EQ(scores.compute(), 0) << name;
    EXPECT_EQ(scores.reported(kScoresNotComputed), 0) << name << " method " << m.method;
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::vector<double> expected = m.method == EAP ? reference.posterior_mean(rows[r], F == 1 ? 4000 : 300)
                                                           : reference.mode(rows[r], m.method == MAP);
      const std::vector<double> got = scores.scores(static_cast<int>(r));
      for (int f = 0; f < F; ++f)
        EXPECT_NEAR(got[f], expected[f], m.tolerance)
            << name << ", method " << m.method << (m.adaptive ? " adaptive" : "") << ", row " << r << ", factor " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ScoresAgainstDefinition, ::testing::ValuesIn(cases()),
                         [](const auto &test) {
                           std::string name = test.param.model.name;
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Rows without a response get missing scores; under ML an all-lowest or all-highest
// pattern gets -99 or +99 wherever its missing items fall and whatever the items'
// category counts; both are reported once. MAP and EAP score the same patterns.
TEST(ScorePass, RowsWithoutComputedScores) {
  const Model model = graded();
  const std::vector<Row> rows = rows_of({{-1, -1, -1}, {0, -1, 0}, {3, -1, 4}, {3, 2, 4}, {1, 0, 2}});
  {
    ScoreModel scores;
    scores.build(model, rows, ML, false, 21);
    ASSERT_EQ(scores.compute(), 0);
    EXPECT_TRUE(std::isnan(scores.scores(0)[0]));
    EXPECT_EQ(scores.scores(1)[0], -99.0);
    EXPECT_EQ(scores.scores(2)[0], 99.0);
    EXPECT_EQ(scores.scores(3)[0], 99.0);
    EXPECT_TRUE(std::isfinite(scores.scores(4)[0]));
    EXPECT_EQ(scores.reported(kScoresNotComputed), 1);
  }
  for (const int method : {MAP, EAP}) {
    ScoreModel scores;
    scores.build(model, rows, method, true, 21);
    ASSERT_EQ(scores.compute(), 0);
    EXPECT_TRUE(std::isnan(scores.scores(0)[0]));
    const double low = scores.scores(1)[0], high = scores.scores(2)[0];
    EXPECT_TRUE(low < 0.0 && low > -4.0) << method << " " << low;
    EXPECT_TRUE(high > 0.0 && high < 4.0) << method << " " << high;
    EXPECT_EQ(scores.reported(kScoresNotComputed), 1) << method;
  }
}

// Two groups with their own priors, the second without the lowest category of the
// first item: each row is scored with its group's items and prior.
TEST(ScorePass, EachGroupScoresWithItsOwnCategoriesAndPrior) {
  Model model = graded();
  model.groups = {{{0.0}, {1.0}}, {{0.8}, {0.5}}};
  model.present = {{{0, 1, 2, 3}, {0, 1, 2}, {0, 1, 2, 3, 4}}, {{1, 2, 3}, {0, 1, 2}, {0, 1, 2, 3, 4}}};
  const std::vector<Row> rows = {{{2, 1, 3}, 0}, {{2, 1, 3}, 1}, {{1, 0, 0}, 1}, {{0, 1, 2}, 1}};
  const Reference reference(model);
  for (const int method : {MAP, EAP}) {
    ScoreModel scores;
    scores.build(model, rows, method, false, 61);
    ASSERT_EQ(scores.compute(), 0);
    for (int r = 0; r < 3; ++r) {
      const double expected = method == MAP ? reference.mode(rows[r], true)[0] : reference.posterior_mean(rows[r], 4000)[0];
      EXPECT_NEAR(scores.scores(r)[0], expected, method == MAP ? kModeTolerance : 1e-6) << "method " << method << ", row " << r;
    }
    EXPECT_NE(scores.scores(0)[0], scores.scores(1)[0]);
  }
  // Category 0 of the first item is none of the second group's categories.
  ScoreModel ml;
  ml.build(model, rows, ML, false, 21);
  ASSERT_EQ(ml.compute(), 0);
  EXPECT_EQ(ml.scores(2)[0], -99.0);  // the group's lowest categories
}

// The pass gives the same scores, bit for bit, whatever the thread count.
TEST(ScorePass, ScoresDoNotDependOnTheThreadCount) {
  const Model model = two_factor();
  std::vector<Row> rows;
  for (int r = 0; r < 40; ++r) {
    Row row;
    for (int i = 0; i < 6; ++i) row.categories.push_back((r * 7 + i * 3) % model.categories(i) - (r % 9 == i ? 1 : 0));
    for (int &c : row.categories) c = std::max(c, -1);
    rows.push_back(row);
  }
  std::vector<std::vector<double>> results[2];
  for (int run = 0; run < 2; ++run) {
    vekhost::set_pass_threads(run == 0 ? 1 : 5);
    ScoreModel scores;
    scores.build(model, rows, EAP, true, 9);
    ASSERT_EQ(scores.compute(), 0);
    for (int r = 0; r < 40; ++r) results[run].push_back(scores.scores(r));
  }
  vekhost::set_pass_threads(0);
  for (int r = 0; r < 40; ++r)
    for (int f = 0; f < 2; ++f)
      EXPECT_EQ(std::memcmp(&results[0][r][f], &results[1][r][f], sizeof(double)), 0) << r << " " << f;
}

}  // namespace
}  // namespace scoretest

namespace scoretest {
namespace {

// Slopes rotated by a nonsingular M (A* = A M) belong to factors theta* = M^-1 theta
// with covariance M^-1 M^-T: MAP and EAP scores of the rotated solution are M^-1
// times those of the fitted one. The fitted model's fixed values share one slot
// each, which the rotated slopes must not overwrite.
TEST(ScorePass, RotatedSolutionScoresWithTheRotatedFactorCorrelations) {
  Model fitted = two_factor();
  fitted.items[0].slopes = {1.2, 0.0};  // the fixed upper triangle of an exploratory fit
  const std::vector<Row> rows = {{{1, 2, 0, 1, 0, 1}, 0}, {{0, -1, 1, 2, 1, 0}, 0}};
  fitted.groups = {{{0.0, 0.0}, {1.0, 0.0, 1.0}}};
  const double M[2][2] = {{1.0, 0.3}, {0.5, 1.2}};
  const double det = M[0][0] * M[1][1] - M[0][1] * M[1][0];
  const double inverse[2][2] = {{M[1][1] / det, -M[0][1] / det}, {-M[1][0] / det, M[0][0] / det}};
  std::vector<double> rotated_slopes;
  for (const Item &item : fitted.items)
    for (int f = 0; f < 2; ++f) rotated_slopes.push_back(item.slopes[0] * M[0][f] + item.slopes[1] * M[1][f]);
  // Phi = M^-1 M^-T, packed.
  auto phi = [&](int i, int j) { return inverse[i][0] * inverse[j][0] + inverse[i][1] * inverse[j][1]; };
  std::vector<double> rotated_cov = {phi(0, 0), phi(1, 0), phi(1, 1)};
  std::vector<double> rotated_means = {0.0, 0.0};
  const Reference reference(fitted);

  for (const int method : {MAP, EAP}) {
    ScoreModel scores;
    scores.build(fitted, rows, method, true, 15, true);
    scores.fx.model.rotate = 1;
    scores.fx.state.planes.rotated_slopes = rotated_slopes.data();
    scores.fx.state.planes.rotated_covariances = rotated_cov.data();
    scores.fx.state.planes.rotated_means = rotated_means.data();
    const std::vector<double> estimates = scores.estimates;
    ASSERT_EQ(scores.compute(), 0);
    for (int r = 0; r < 2; ++r) {
      const std::vector<double> t = method == MAP ? reference.mode(rows[r], true) : reference.posterior_mean(rows[r], 300);
      const std::vector<double> got = scores.scores(r);
      for (int f = 0; f < 2; ++f)
        EXPECT_NEAR(got[f], inverse[f][0] * t[0] + inverse[f][1] * t[1], method == MAP ? 1e-3 : 1e-4)
            << "method " << method << ", row " << r << ", factor " << f;
    }
    // The fitted model is as it was: estimates, slope numbers and prior.
    ASSERT_EQ(scores.estimates.size(), estimates.size());
    EXPECT_EQ(std::memcmp(scores.estimates.data(), estimates.data(), sizeof(double) * estimates.size()), 0);
    EXPECT_EQ(scores.fx.state.param_vectors.estimates, scores.estimates.data());
    EXPECT_EQ(scores.fx.model.parameter_numbers[KIND_SLOPE], scores.slopes.data());
    EXPECT_EQ(scores.fx.state.latent.covariance[1], 0.0);
  }
}

}  // namespace
}  // namespace scoretest
