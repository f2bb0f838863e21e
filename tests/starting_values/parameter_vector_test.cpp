// init_parameter_vector and the latent check: starting intercepts from cumulative
// proportions and partial-credit steps from adjacent ones, bounds of guessing and ceiling parameters, latent starting values,
// the inverse and determinant of the latent covariance, and its refusals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/prepare/parameter_vector.h"
#include "include/missing_values.h"
#include "tests/starting_values/engine_fixture.h"

namespace {

using svtest::EngineFixture;
using svtest::Pattern;

constexpr uint32_t MSG_LATENT_NOT_PD = 0x863ff8e2u;
constexpr uint32_t MSG_LATENT_NOT_PD_GROUP = 0x863ff8e3u;
// Phi^-1(0.7) and Phi^-1(0.2), from standard normal tables.
constexpr double QUANTILE_070 = 0.5244005127080407;
constexpr double QUANTILE_020 = -0.8416212335729143;
constexpr double QUANTILE_090 = 1.2815515655446004;

// The record, not its position, leads to the estimate, since free parameters are numbered before
// fixed ones. The records must have been numbered and init_parameter_vector run before this is
// called.
double estimate_of(const EngineFixture &fx, int kind, int record) {
  return fx.state.param_vectors.estimates[fx.records[kind][record].parameter_index];
}

TEST(ParameterVector, BinaryInterceptStartsAtTheScaledQuantile) {
  // 70 of N = 100 observations in category 0 and a starting slope of 0.5:
  // Phi^-1(0.7) sqrt(1.25), about 0.5863.
  EngineFixture fx;
  fx.set_items({2});
  fx.set_patterns({{{0}, 70}, {{1}, 30}});
  fx.set_graded_parameters();
  std::vector<double> loadings = {0.5};
  // The extraction step is bypassed: the slopes come straight from the test's own vector, which
  // has to stay alive through the call.
  fx.state.start_loadings = loadings.data();
  ASSERT_EQ(init_parameter_vector(&fx.state), 0);
  EXPECT_NEAR(estimate_of(fx, KIND_INTERCEPT, 0), QUANTILE_070 * std::sqrt(1.25), 1e-12);
  EXPECT_NEAR(estimate_of(fx, KIND_INTERCEPT, 0), 0.5863, 1e-4);
  EXPECT_EQ(estimate_of(fx, KIND_SLOPE, 0), 0.5);
  EXPECT_TRUE(std::isnan(estimate_of(fx, KIND_INTERCEPT, 1)));  // the last category has none
  EXPECT_EQ(estimate_of(fx, KIND_CEILING, 0), 1.0);

  const ParamVectors &v = fx.state.param_vectors;
  for (int p = 0; p < v.count; ++p) {
    // Numbering puts the free parameters first, so the index alone tells the two kinds apart. A
    // NaN is unequal even to itself, so the missing code of fixed parameters is compared through
    // its bits.
    if (p < v.free_count) {
      EXPECT_EQ(v.std_errors[p], 0.0);
      EXPECT_EQ(v.p_values[p], 0.0);
    } else {
      EXPECT_EQ(missing_bits_of(v.std_errors[p]), MISSING_UNDERSCORE_BITS);
      EXPECT_EQ(missing_bits_of(v.p_values[p]), MISSING_UNDERSCORE_BITS);
    }
  }
  EXPECT_EQ(fx.state.latent_positive_definite, 1);
}

TEST(ParameterVector, PolytomousInterceptsAccumulateOverCategoriesWithTwoFactors) {
  EngineFixture fx;
  fx.set_items({3}, 2);
  fx.set_patterns({{{0}, 20}, {{1}, 50}, {{2}, 30}});
  fx.set_graded_parameters();
  std::vector<double> loadings = {0.6, -0.8};  // S = 1, scale sqrt(2)
  fx.state.start_loadings = loadings.data();
  ASSERT_EQ(init_parameter_vector(&fx.state), 0);
  // The proportions are cumulative: 20 / 100 for category 0 and (20 + 50) / 100 for category 1.
  // The scale sqrt(1 + 0.36 + 0.64) takes in the slopes of both factors.
  EXPECT_NEAR(estimate_of(fx, KIND_INTERCEPT, 0), QUANTILE_020 * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(estimate_of(fx, KIND_INTERCEPT, 1), QUANTILE_070 * std::sqrt(2.0), 1e-12);
}

TEST(ParameterVector, GivenValuesKeepTheRecordValue) {
  EngineFixture fx;
  fx.set_items({3});
  fx.set_patterns({{{0}, 10}, {{1}, 80}, {{2}, 10}});
  fx.set_graded_parameters();
  fx.records[KIND_INTERCEPT][0].has_initial_value = 1;
  fx.records[KIND_INTERCEPT][0].value = 0.25;
  fx.records[KIND_SLOPE][0].has_initial_value = 1;
  fx.records[KIND_SLOPE][0].value = 1.5;
  std::vector<double> loadings = {0.5};
  fx.state.start_loadings = loadings.data();
  ASSERT_EQ(init_parameter_vector(&fx.state), 0);
  EXPECT_EQ(estimate_of(fx, KIND_INTERCEPT, 0), 0.25);
  EXPECT_EQ(estimate_of(fx, KIND_SLOPE, 0), 1.5);
  // The running count grows only for intercepts that take a proportion: category 0
  // kept its value, so category 1 starts from 80 / 100, scaled by sqrt(1 + 1.5^2).
  const double quantile_080 = 0.8416212335729143;
  EXPECT_NEAR(estimate_of(fx, KIND_INTERCEPT, 1), quantile_080 * std::sqrt(1 + 2.25), 1e-12);
}

// Partial-credit items, whose step c sets the log odds of category c against c - 1
// at theta = 0: a free step starts at the empirical log odds log((n_{c-1} + 1/2) /
// (n_c + 1/2)) (Cox 1970) of the data, times sqrt(1 + S) as the cumulative
// thresholds; the first intercept, which cancels out of the model, and given
// values keep their values.
TEST(ParameterVector, PartialCreditStepsStartAtTheScaledLogOddsOfAdjacentCategories) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, double>> counts;  // category, frequency
    double slope;
    int given;          // the step with a given value 0.25, or -1
    double expected[3];  // steps 1 to 3
  };
  const Case cases[] = {
      // Counts 5, 29, 266, 92 and slope 0.5: sqrt(1.25) log(5.5 / 29.5), ...
      {"skewed to the third category",
       {{0, 5}, {1, 29}, {2, 266}, {3, 92}},
       0.5,
       -1,
       {std::log(5.5 / 29.5) * std::sqrt(1.25), std::log(29.5 / 266.5) * std::sqrt(1.25),
        std::log(266.5 / 92.5) * std::sqrt(1.25)}},
      // An empty top category gives a finite step; a given value is kept.
      {"an empty top category and a given step",
       {{0, 40}, {1, 40}, {2, 20}},
       1.0,
       2,
       {0.0, 0.25, std::log(20.5 / 0.5) * std::sqrt(2.0)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture fx;
    fx.set_items({4});
    std::vector<Pattern> patterns;
    for (const auto &[category, count] : c.counts) patterns.push_back({{category}, count});
    fx.set_patterns(patterns);
    fx.set_graded_parameters();
    fx.model.partial_credit_family = 1;
    // As the front end numbers a partial-credit item: the first intercept fixed at 0,
    // one free step per further category.
    fx.records[KIND_INTERCEPT][0] = ParamRecord{{}, 0, PARAM_FIXED_VALUE, 0, 0, 1, 0.0};
    fx.records[KIND_INTERCEPT][3] = ParamRecord{{}, 0, PARAM_FREE, 0, 0, 0, MISSING_STANDARD};
    if (c.given > 0) {
      fx.records[KIND_INTERCEPT][c.given].has_initial_value = 1;
      fx.records[KIND_INTERCEPT][c.given].value = 0.25;
    }
    fx.number_parameters();
    std::vector<double> loadings = {c.slope};
    fx.state.start_loadings = loadings.data();
    ASSERT_EQ(init_parameter_vector(&fx.state), 0);
    EXPECT_EQ(estimate_of(fx, KIND_INTERCEPT, 0), 0.0);
    for (int step = 1; step <= 3; ++step)
      EXPECT_NEAR(estimate_of(fx, KIND_INTERCEPT, step), c.expected[step - 1], 1e-12) << "step " << step;
  }
}

TEST(ParameterVector, FreeGuessingAndCeilingAreBoundedToTheUnitInterval) {
  struct Case {
    bool free_guessing, free_ceiling;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    EngineFixture fx;
    fx.set_items({2, 2});
    fx.set_patterns({{{0, 0}, 40}, {{1, 1}, 50}, {{0, 1}, 10}});
    fx.set_graded_parameters();
    for (int i = 0; i < 2; ++i) {
      // The assignment replaces the whole record, its parameter index included, and changes how
      // many are free. That is why number_parameters has to run again before the vectors are
      // built.
      if (c.free_guessing) fx.records[KIND_GUESSING][i] = ParamRecord{{}, 0, PARAM_FREE, 0, 0, 0, 0.2};
      if (c.free_ceiling) fx.records[KIND_CEILING][i] = ParamRecord{{}, 0, PARAM_FREE, 0, 0, 0, 0.9};
    }
    fx.number_parameters();
    std::vector<double> loadings = {0.5, 0.5};
    fx.state.start_loadings = loadings.data();
    ASSERT_EQ(init_parameter_vector(&fx.state), 0);
    const ParamVectors &v = fx.state.param_vectors;
    EXPECT_EQ(v.bounded, c.free_guessing || c.free_ceiling ? 1 : 0);
    for (int kind : {KIND_GUESSING, KIND_CEILING})
      for (const ParamRecord &record : fx.records[kind]) {
        EXPECT_EQ(v.estimates[record.parameter_index], record.value);
        if (record.status != PARAM_FREE) continue;
        EXPECT_EQ(v.lower[record.parameter_index], 0.0);
        EXPECT_EQ(v.upper[record.parameter_index], 1.0);
      }
    for (const ParamRecord &record : fx.records[KIND_INTERCEPT]) {
      if (record.status != PARAM_FREE) continue;
      // -DBL_MAX and DBL_MAX stand for no bound, so intercepts stay unrestricted even when
      // guessing or ceiling is bounded.
      EXPECT_EQ(v.lower[record.parameter_index], -DBL_MAX);
      EXPECT_EQ(v.upper[record.parameter_index], DBL_MAX);
    }
  }
}

TEST(ParameterVector, FreeLatentCovarianceStartsAtUnitVariancesAndATenthCovariance) {
  EngineFixture fx;
  fx.set_items({2, 2}, 2);
  fx.set_patterns({{{0, 0}, 40}, {{1, 1}, 60}});
  fx.set_graded_parameters();
  for (ParamRecord &record : fx.records[KIND_LATENT_COV]) record = ParamRecord{{}, 0, PARAM_FREE, 0, 0, 0, 0};
  fx.number_parameters();
  std::vector<double> loadings = {0.5, 0.5, 0.5, 0.5};
  fx.state.start_loadings = loadings.data();
  ASSERT_EQ(init_parameter_vector(&fx.state), 0);
  const LatentDistribution &latent = fx.state.latent;
  // The free records' own value of 0 is not used here; the starts replace it. The packed order is
  // (0, 0), (1, 0), (1, 1), and the determinant is 1 x 1 - 0.1 x 0.1 = 0.99.
  EXPECT_EQ(latent.covariance[0], 1.0);
  EXPECT_EQ(latent.covariance[1], 0.1);
  EXPECT_EQ(latent.covariance[2], 1.0);
  EXPECT_EQ(latent.positive_definite, 1);
  EXPECT_NEAR(latent.determinant, 0.99, 1e-14);
  EXPECT_EQ(fx.state.latent_positive_definite, 1);
  EXPECT_TRUE(fx.messages_with(MSG_LATENT_NOT_PD).empty());
}

TEST(ParameterVector, ZeroLatentVarianceIsReportedAndClearsTheFlag) {
  EngineFixture fx;
  fx.set_items({2, 2});
  fx.set_patterns({{{0, 0}, 40}, {{1, 1}, 60}});
  fx.set_graded_parameters();
  fx.records[KIND_LATENT_COV][0] = ParamRecord{{}, 0, PARAM_FIXED_VALUE, 0, 0, 0, 0.0};
  fx.number_parameters();
  std::vector<double> loadings = {0.5, 0.5};
  fx.state.start_loadings = loadings.data();
  // A refused covariance does not make the call fail. Callers have to look at
  // latent_positive_definite, since the return value is 0 here too.
  ASSERT_EQ(init_parameter_vector(&fx.state), 0);
  EXPECT_EQ(fx.state.latent_positive_definite, 0);
  EXPECT_EQ(fx.state.latent.determinant, 0.0);
  EXPECT_EQ(fx.state.latent.inverse[0], DBL_MAX);
  const auto reported = fx.messages_with(MSG_LATENT_NOT_PD);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].severity, 4);
}

TEST(ParameterVector, EachGroupIsCheckedAndEmModeCopiesTheStart) {
  EngineFixture fx;
  fx.set_items({2, 2});
  fx.set_groups({{{0, 1}, {0, 1}}, {{0, 1}, {0, 1}}});
  fx.set_patterns({{{0, 0}, 40, 0}, {{1, 1}, 60, 0}, {{0, 1}, 10, 1}, {{1, 0}, 90, 1}});
  fx.model.technique = -1;
  // Both groups share the single-group records of the fixture; group 1 is given a
  // variance of -1 of its own.
  fx.set_graded_parameters();
  std::vector<ParamRecord> bad_cov = {ParamRecord{{}, 0, PARAM_FIXED_VALUE, 0, 0, 0, -1.0}};
  // This record is outside the fixture's arrays and so was not numbered with them. It takes the
  // first index after the last one, and the count grows by one so that the vectors have a slot for
  // it.
  bad_cov[0].parameter_index = fx.model.parameter_count;
  fx.model.parameter_count += 1;
  for (int g = 0; g < 2; ++g)
    for (int kind = 0; kind < PARAMETER_KIND_COUNT; ++kind) fx.groups[g].parameter_arrays[kind] = fx.records[kind].data();
  // This has to follow the loop, which would otherwise point group 1 back at the shared
  // covariance.
  fx.groups[1].parameter_arrays[KIND_LATENT_COV] = bad_cov.data();
  std::vector<double> loadings = {0.5, 0.5};
  fx.state.groups[0].start_loadings = loadings.data();
  fx.state.groups[1].start_loadings = loadings.data();
  // Both groups share one intercept slot. Group 0 would start it from 40 / 100; the value checked
  // below is that of group 1, 10 / 100, so the later group's start is the one that stays.
  ASSERT_EQ(init_parameter_vector(&fx.state), 0);

  EXPECT_EQ(fx.state.groups[0].latent.positive_definite, 1);
  EXPECT_EQ(fx.state.groups[1].latent.positive_definite, 0);
  EXPECT_EQ(fx.state.latent_positive_definite, 0);
  EXPECT_EQ(fx.messages_with(MSG_LATENT_NOT_PD_GROUP).size(), 1u);
  // Group 1 holds 10 of its 100 observations in item 0's first category.
  EXPECT_NEAR(fx.state.param_vectors.estimates[fx.records[KIND_INTERCEPT][0].parameter_index],
              -QUANTILE_090 * std::sqrt(1.25), 1e-12);
  const ParamVectors &v = fx.state.param_vectors;
  // A byte comparison also covers the last intercepts, whose estimates are NaN and would fail an
  // == check.
  EXPECT_EQ(std::memcmp(v.previous, v.estimates, sizeof(double) * v.count), 0);
  EXPECT_EQ(fx.state.groups[0].estep_latent.determinant, fx.state.groups[0].latent.determinant);
  EXPECT_EQ(fx.state.groups[0].estep_latent.covariance[0], 1.0);
}

TEST(LatentCheck, InverseDeterminantAndRefusals) {
  struct Case {
    const char *what;
    int k;
    std::vector<double> covariance;
    bool positive_definite;
    double determinant;              // NaN: compare bits with MISSING_I
    std::vector<double> inverse;     // empty: not checked
  };
  const double nan = std::nan("");
  // The indefinite case has determinant 1 - 4 = -3. In the last one the product 1e330 does not fit
  // a double, yet the matrix is positive definite and its inverse representable, so it is accepted
  // with a missing code as determinant.
  const Case cases[] = {
      {"two factors, covariance 0.1", 2, {1, 0.1, 1}, true, 0.99, {1 / 0.99, -0.1 / 0.99, 1 / 0.99}},
      {"one factor", 1, {2}, true, 2, {0.5}},
      {"zero variance", 1, {0}, false, 0, {DBL_MAX}},
      {"negative variance", 1, {-3}, false, 0, {DBL_MAX}},
      {"missing variance", 1, {nan}, false, 0, {}},
      {"missing covariance", 2, {1, nan, 1}, false, 0, {}},
      {"missing variance of two", 2, {nan, 0.2, 1}, false, 0, {}},
      {"indefinite", 2, {1, 2, 1}, false, 0, {}},
      {"infinite variance", 2, {INFINITY, 0, 1}, false, 0, {}},
      {"determinant beyond the double range", 3, {1e110, 0, 1e110, 0, 0, 1e110}, true, nan, {1e-110, 0, 1e-110, 0, 0, 1e-110}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The inverse is filled with -7 so that an entry the check failed to write cannot pass for a
    // result.
    std::vector<double> covariance = c.covariance, inverse(c.covariance.size(), -7.0);
    LatentDistribution latent{};
    latent.covariance = covariance.data();
    latent.inverse = inverse.data();
    EXPECT_EQ(check_latent_covariance(&latent, c.k), c.positive_definite);
    EXPECT_EQ(latent.positive_definite, c.positive_definite ? 1 : 0);
    if (std::isnan(c.determinant))
      EXPECT_EQ(missing_bits_of(latent.determinant), MISSING_I_BITS);
    else
      EXPECT_NEAR(latent.determinant, c.determinant, 1e-14);
    // The tolerance scales with the expected entry, since a fixed one would accept almost anything
    // near 1e-110. The added 1e-300 gives expected zeros some room, and an empty list skips the
    // loop.
    for (size_t e = 0; e < c.inverse.size(); ++e) EXPECT_NEAR(inverse[e], c.inverse[e], 1e-12 * std::fabs(c.inverse[e]) + 1e-300);
    // The covariance itself is left alone (bitwise, so NaNs compare too).
    EXPECT_EQ(std::memcmp(covariance.data(), c.covariance.data(), covariance.size() * sizeof(double)), 0);
  }
}

}  // namespace
