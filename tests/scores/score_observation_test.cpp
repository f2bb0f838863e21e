// Scoring single observations from a stored model: the same scores as the score
// pass after a fit for the same model and grid (so OUT= of a fit and of INMODEL=
// agree), the observation's group choosing its items and prior, the extreme ML
// patterns, the grid's default size, and the category functions' far tails.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "common/normal_distribution.h"
#include "engine/numerics/densities.h"
#include "engine/engine_state.h"
#include "engine/scores/scoring_setup.h"
#include "tests/scores/stored_model.h"
#include "tests/scores/test_models.h"

namespace scoretest {
namespace {

constexpr int ML = 1, MAP = 2, EAP = 3;

struct Method {
  int method;
  bool adaptive;
  int q;
};
const Method kMethods[] = {{ML, false, 21}, {MAP, false, 21}, {EAP, false, 21}, {EAP, true, 9}};

void expect_same_scores(const Model &model, const std::vector<Row> &rows, const std::string &name) {
  for (const Method &m : kMethods) {
    ScoreModel fitted;
    fitted.build(model, rows, m.method, m.adaptive, m.q);
    ASSERT_EQ(fitted.compute(), 0);
    StoredModel stored;
    stored.build(model, m.method, m.adaptive, m.q);
    ASSERT_EQ(stored.prepare(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      std::vector<double> scores;
      EXPECT_EQ(stored.score(rows[r], &scores), 0);
      const std::vector<double> expected = fitted.scores(static_cast<int>(r));
      for (size_t f = 0; f < scores.size(); ++f)
        EXPECT_NEAR(scores[f], expected[f], 1e-12) << name << ", method " << m.method << (m.adaptive ? " adaptive" : "")
                                                   << ", row " << r << ", factor " << f;
    }
  }
}

TEST(ScoreObservation, GivesTheScoresOfTheScorePassAfterAFit) {
  for (const ModelCase &c : model_cases()) expect_same_scores(c.model(), rows_of(c.patterns), c.name);
}

// The record's group value selects the group's items (the second group lacks the
// first item's lowest category, so its indexes count from the second) and prior.
TEST(ScoreObservation, TheRecordsGroupSelectsItsItemsAndPrior) {
  Model model = graded();
  model.groups = {{{0.0}, {1.0}}, {{0.8}, {0.5}}};
  model.present = {{{0, 1, 2, 3}, {0, 1, 2}, {0, 1, 2, 3, 4}}, {{1, 2, 3}, {0, 1, 2}, {0, 1, 2, 3, 4}}};
  expect_same_scores(model, {{{2, 1, 3}, 0}, {{2, 1, 3}, 1}, {{3, 0, -1}, 1}}, "two groups");
}

// ML for every answered item at its lowest, or at its highest, category: -99 or
// +99 wherever the missing items fall and whatever the category counts; MAP and
// EAP give finite scores pulled towards the mean.
TEST(ScoreObservation, ExtremePatterns) {
  const Model model = graded();
  const std::vector<Row> rows = {{{0, -1, 0}, 0}, {{3, -1, 4}, 0}, {{3, 2, 4}, 0}};
  StoredModel ml;
  ml.build(model, ML, false, 0);
  ASSERT_EQ(ml.prepare(), 0);
  const double expected[] = {-99.0, 99.0, 99.0};
  for (int r = 0; r < 3; ++r) {
    std::vector<double> scores;
    EXPECT_EQ(ml.score(rows[r], &scores), 0);
    EXPECT_EQ(scores[0], expected[r]) << r;
  }
  for (const int method : {MAP, EAP}) {
    StoredModel stored;
    stored.build(model, method, true, 0);
    ASSERT_EQ(stored.prepare(), 0);
    std::vector<double> low, high;
    stored.score(rows[0], &low);
    stored.score(rows[1], &high);
    EXPECT_TRUE(low[0] < 0.0 && low[0] > -4.0) << method << " " << low[0];
    EXPECT_TRUE(high[0] > 0.0 && high[0] < 4.0) << method << " " << high[0];
  }
}

TEST(PrepareScoring, GridPointsByFactorCountAndAdaptiveQuadrature) {
  struct Case {
    int factors;
    bool adaptive;
    int given;
    int expected;
  };
  const Case cases[] = {{1, false, 0, 31}, {1, true, 0, 15}, {2, false, 0, 15}, {2, true, 0, 7},
                        {3, false, 0, 11}, {3, true, 0, 5},  {2, true, 4, 4}};
  for (const Case &c : cases) {
    Model model;
    for (int i = 0; i < 3; ++i) model.items.push_back({0, {0.0}, std::vector<double>(c.factors, 1.0)});
    std::vector<double> cov;
    for (int r = 0; r < c.factors; ++r)
      for (int k = 0; k <= r; ++k) cov.push_back(r == k ? 1.0 : 0.0);
    model.groups = {{std::vector<double>(c.factors, 0.0), cov}};
    StoredModel stored;
    stored.build(model, EAP, c.adaptive, c.given);
    ASSERT_EQ(stored.prepare(), 0);
    const ScoringSetup &setup = *stored.fx.state.scoring_setup;
    EXPECT_EQ(setup.eap_points_per_dimension, c.expected) << c.factors << " " << c.adaptive;
    EXPECT_EQ(setup.eap_total_points, static_cast<int>(std::pow(c.expected, c.factors)));
  }
}

// The category functions where cancellation or overflow would lose them.
TEST(CategoryFunctions, FarTailsAndTheirCurvature) {
  std::vector<double> thresholds = {0.0, 0.0}, slopes = {1.0};
  ScoringItem item{0, 2, 0.0, 1.0, thresholds.data(), slopes.data(), std_logistic_cdf, std_logistic_pdf};
  // The top category at x = 6 comes from the lower tail of -x.
  const double theta_low = -6.0;
  EXPECT_NEAR(graded_category_prob(&theta_low, &item, 1, 1) / (1.0 / (1.0 + std::exp(6.0))), 1.0, 1e-14);
  item.link = 1;
  item.cdf = normal_cdf;
  item.pdf = std_normal_pdf;
  EXPECT_NEAR(graded_category_prob(&theta_low, &item, 1, 1) / (0.5 * std::erfc(6.0 / std::sqrt(2.0))), 1.0, 1e-12);
  // A lower asymptote of 0.2 leaves 0.8 for the lowest category far below.
  item.lower_asymptote = 0.2;
  const double far_below = -40.0;
  EXPECT_NEAR(graded_category_prob(&far_below, &item, 0, 1), 0.8, 1e-15);
  item.lower_asymptote = 0.0;
  // The curvature term of ln P: at x = 0 the link's density score is 0 for both
  // links, so d2 ln P = -r^2; at x = 1, u = -1 (probit) and 1 - 2F(1) (logit).
  for (const int link : {0, 1}) {
    item.link = link;
    item.cdf = link == 1 ? normal_cdf : std_logistic_cdf;
    item.pdf = link == 1 ? std_normal_pdf : std_logistic_pdf;
    for (const double x : {0.0, 1.0}) {
      const double theta = -x;  // x = threshold 0 - theta
      double g = 0.0, h = 0.0;
      const double P = graded_category_prob_grad_hess(&theta, &item, 0, 1, &g, &h);
      const double f = item.pdf(x), r = f / P, u = link == 1 ? -x : 1.0 - 2.0 * item.cdf(x);
      EXPECT_NEAR(g, -r, 1e-14) << link << " " << x;
      EXPECT_NEAR(h, u * r - r * r, 1e-14) << link << " " << x;
    }
  }
  // Partial credit far out: the exponentials of (k + 1) s would overflow, the
  // probabilities do not.
  std::vector<double> steps = {0.2, -0.1, 0.4};
  ScoringItem pc{0, 3, 0.0, 1.0, steps.data(), slopes.data(), nullptr, nullptr};
  const double far = 400.0;
  double g = 0.0;
  EXPECT_NEAR(partial_credit_category_prob(&far, &pc, 2, 1), 1.0, 1e-15);
  EXPECT_EQ(partial_credit_category_prob_grad(&far, &pc, 0, 1, &g), 0.0);
  EXPECT_EQ(g, 0.0);
  const double near = 0.3;
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) sum += partial_credit_category_prob(&near, &pc, k, 1);
  EXPECT_NEAR(sum, 1.0, 1e-15);
}

}  // namespace
}  // namespace scoretest
