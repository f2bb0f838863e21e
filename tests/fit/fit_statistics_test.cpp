// Standard errors, thresholds and the pattern fit statistics on hand-made inputs,
// against values worked from their definitions here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fit/fit_statistics.h"
#include "include/missing_values.h"
#include "tests/starting_values/engine_fixture.h"

namespace {

using svtest::EngineFixture;
using svtest::Pattern;

// Each condition has a number of its own, so the tests can show both that the expected warning was
// given and that a neighbouring one was not.
constexpr uint32_t MSG_ZERO_STD_ERROR = 0x863ff8e8u;
constexpr uint32_t MSG_ZERO_EXPLORATORY_SLOPE = 0x863ff8e9u;
constexpr uint32_t MSG_TINY_EXPECTED = 0x863ff8fbu;
constexpr uint32_t MSG_FEWER_PATTERNS = 0x863ff8fcu;
constexpr uint32_t MSG_SPARSE = 0x863ff902u;
constexpr uint32_t MSG_SPARSE_GROUP = 0x863ff903u;
constexpr uint32_t MSG_FEW_POSSIBLE = 0x863ff905u;
constexpr uint32_t MSG_NO_COMPLETE = 0x863ff906u;

// The lower normal tail, for one-tailed p-values. An estimate 1.5 standard errors from zero gives
// phi_cdf(-1.5), about 0.0668.
double phi_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Parameter vectors of the given free estimates and fixed values.
struct Vectors {
  // These vectors own the storage that the engine state only points to, so they must outlive its
  // use. A test that later assigns std_errors keeps the same length, because growth would move the
  // storage and leave the state with a stale pointer.
  std::vector<double> estimates, std_errors, p_values;
  void attach(EngineState *state, int free_count, const std::vector<double> &values) {
    estimates = values;
    // Both result vectors start as missing, so an entry the code under test does not write stays
    // recognizable.
    std_errors.assign(values.size(), MISSING_STANDARD);
    p_values.assign(values.size(), MISSING_STANDARD);
    ParamVectors &v = state->param_vectors;
    // Free parameters come first and fixed values after them, so free_count may be smaller than
    // count. Only the free ones have rows in the packed covariance.
    v.free_count = free_count;
    v.count = static_cast<int>(values.size());
    v.estimates = estimates.data();
    v.std_errors = std_errors.data();
    v.p_values = p_values.data();
  }
};

TEST(StandardErrors, DiagonalOverNGivesTheErrorOrMarksItDegenerate) {
  EngineFixture fx;
  fx.state.total_frequency = 100;
  Vectors v;
  v.attach(&fx.state, 4, {0.5, -1.0, 2.0, 3.0});
  // Packed lower triangle: diagonal entries at 0, 2, 5, 9.
  const double C[10] = {0.0, 9.0, -0.25, 9.0, 9.0, 1e-153, 9.0, 9.0, 9.0, 400.0};
  store_standard_errors(&fx.state, C);
  EXPECT_EQ(v.std_errors[0], 0.0);  // exactly zero
  // The p-value divides by the standard error, so with an error of zero it has to be missing.
  EXPECT_TRUE(is_missing(v.p_values[0]));
  EXPECT_TRUE(is_missing(v.std_errors[1]));  // negative
  EXPECT_TRUE(is_missing(v.p_values[1]));
  // The square root of 1e-155 could be represented, yet exactly 0 is expected: a variance this
  // small counts as none.
  EXPECT_EQ(v.std_errors[2], 0.0);  // 1e-155 after division by N
  EXPECT_TRUE(is_missing(v.p_values[2]));
  EXPECT_DOUBLE_EQ(v.std_errors[3], 2.0);
  EXPECT_NEAR(v.p_values[3], phi_cdf(-1.5), 1e-15);  // one-tailed
}

TEST(InformationCriteria, FromTheObjectiveAndWithoutObservations) {
  EngineFixture fx;
  Vectors v;
  v.attach(&fx.state, 3, {0.0, 0.0, 0.0});
  fx.state.total_frequency = 250;
  fx.state.param_vectors.objective = 1.2;
  store_information_criteria(&fx.state);
  // The objective is minus the log likelihood per observation, so -1.2 * 250 = -300. With three
  // free parameters AIC is 2 * 3 + 600 = 606.
  EXPECT_DOUBLE_EQ(fx.state.fit_results.log_likelihood, -300.0);
  EXPECT_DOUBLE_EQ(fx.state.fit_results.aic, 606.0);
  EXPECT_DOUBLE_EQ(fx.state.fit_results.bic, 3.0 * std::log(250.0) + 600.0);
  // With no observations log(N) has no value, and a finite floor takes its place in BIC. The
  // second call must also overwrite the results of the first.
  fx.state.total_frequency = 0;
  store_information_criteria(&fx.state);
  EXPECT_EQ(fx.state.fit_results.log_likelihood, 0.0);
  EXPECT_DOUBLE_EQ(fx.state.fit_results.bic, 3.0 * -708.3964185);
}

// Two binary items on one factor with hand-set parameter numbers: item 1 has free
// intercept 0 and slope 1, item 2 free intercept 2 and a slope held at fixed 3;
// the last intercepts, asymptotes and latent entries point to fixed slots.
struct ThresholdCase {
  EngineFixture fx;
  Vectors v;
  // The numbers index the seven values attached in the constructor: 4 is the constant 0, 5 the
  // constant 1 and 6 the missing value. Each item has two intercept slots, and its second one
  // points to 6.
  std::vector<int32_t> guessing{4, 4}, ceiling{5, 5}, intercepts{0, 6, 2, 6}, slopes{1, 3}, means{4}, covs{5};
  std::vector<ItemWork> work{2};
  // The first index is the kind of result, estimate, standard error or p-value, and the second is
  // the item.
  std::vector<double> arrays[3][2];
  EngineInstance instance{};
  ThresholdCase(double slope_1, double fixed_slope_2) {
    fx.set_items({2, 2}, 1);
    fx.state.total_frequency = 50;
    ModelBlock &m = fx.model;
    m.parameter_numbers[KIND_GUESSING] = guessing.data();
    m.parameter_numbers[KIND_CEILING] = ceiling.data();
    m.parameter_numbers[KIND_INTERCEPT] = intercepts.data();
    m.parameter_numbers[KIND_SLOPE] = slopes.data();
    m.mean_parameter_index = means.data();
    m.cov_parameter_index = covs.data();
    v.attach(&fx.state, 3, {0.6, slope_1, -0.9, fixed_slope_2, 0.0, 1.0, MISSING_STANDARD});
    for (int j = 0; j < 2; ++j) {
      // The filler -99 is neither a plausible result nor a missing value, so a slot that was never
      // written differs from one set to missing.
      for (int k = 0; k < 3; ++k) arrays[k][j].assign(2, -99.0);
      work[j].threshold_estimates = arrays[0][j].data();
      work[j].threshold_std_errors = arrays[1][j].data();
      work[j].threshold_p_values = arrays[2][j].data();
    }
    fx.state.items = work.data();
    // State, model and work records now point into this object's own members. A copy would still
    // point at the original, so the tests construct the case in place.
    instance.state = &fx.state;
  }
};

TEST(Thresholds, DeltaMethodStandardErrorsOfInterceptOverSlope) {
  ThresholdCase t(1.5, 0.8);
  // Covariance of the scaled objective (times N): var tau1 = 0.04, var a1 = 0.09,
  // cov = 0.012; var tau2 = 0.0225.
  const double N = 50.0;
  // The packed lower triangle holds var tau1, cov(tau1, a1), var a1, two zero covariances and var
  // tau2. The entries are scaled up by N because the function divides by it.
  const double C[6] = {0.04 * N, 0.012 * N, 0.09 * N, 0.0, 0.0, 0.0225 * N};
  // These are the square roots of the variances above, 0.2, 0.3 and 0.15, so the two inputs agree
  // with each other.
  t.v.std_errors = {0.2, 0.3, 0.15, MISSING_STANDARD, MISSING_STANDARD, MISSING_STANDARD, MISSING_STANDARD};
  ASSERT_EQ(derive_threshold_estimates(&t.instance, C), 0);
  const double b1 = 0.6 / 1.5;
  // With b1 = 0.4 this is (0.0144 + 0.04 - 0.0096) / 2.25 = 0.0199, a standard error of about
  // 0.141.
  const double var1 = (b1 * b1 * 0.09 + 0.04 - 2.0 * b1 * 0.012) / (1.5 * 1.5);
  EXPECT_DOUBLE_EQ(t.work[0].threshold_estimates[0], b1);
  EXPECT_NEAR(t.work[0].threshold_std_errors[0], std::sqrt(var1), 1e-15);
  EXPECT_NEAR(t.work[0].threshold_p_values[0], phi_cdf(-b1 / std::sqrt(var1)), 1e-15);
  // A fixed slope adds no variance: sd(tau) / |a|.
  EXPECT_DOUBLE_EQ(t.work[1].threshold_estimates[0], -0.9 / 0.8);
  // The slope of item 2 is number 3, beyond the three free parameters, so it has no row in C. What
  // remains is 0.15 / 0.8 = 0.1875.
  EXPECT_NEAR(t.work[1].threshold_std_errors[0], 0.15 / 0.8, 1e-15);
  // The missing last intercept gives a missing threshold.
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(is_missing(t.arrays[k][0][1]));
  EXPECT_TRUE(t.fx.messages.empty());
}

TEST(Thresholds, ZeroSlopeIsMissingAndZeroVarianceWarnsOnce) {
  ThresholdCase t(0.0, 0.8);
  // Only the variance of the first slope is nonzero. Item 1 has slope 0 and cannot be divided,
  // while item 2 has a usable slope but an intercept without variance.
  const double C[6] = {0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
  t.v.std_errors = {0.0, 0.1, 0.0, MISSING_STANDARD, MISSING_STANDARD, MISSING_STANDARD, MISSING_STANDARD};
  derive_threshold_estimates(&t.instance, C);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(is_missing(t.arrays[k][0][0]));
  // Item 2: no variance at all, so the threshold has standard error 0.
  EXPECT_DOUBLE_EQ(t.work[1].threshold_estimates[0], -0.9 / 0.8);
  EXPECT_EQ(t.work[1].threshold_std_errors[0], 0.0);
  EXPECT_TRUE(is_missing(t.work[1].threshold_p_values[0]));
  // Two items are handled, but only item 2 reaches a zero variance; the zero slope of item 1 must
  // not raise this message as well.
  EXPECT_EQ(t.fx.messages_with(MSG_ZERO_STD_ERROR).size(), 1u);
}

TEST(Thresholds, TwoFactorsDeriveNoneAndWarnPerModelKind) {
  for (const bool exploratory : {true, false}) {
    EngineFixture fx;
    fx.set_items({2}, 2);
    fx.model.exploratory = exploratory ? 1 : 0;
    // One binary item on two factors: two free slopes, two latent means fixed at 0, and the lower
    // triangle 1, 0, 1 of an identity covariance.
    std::vector<int32_t> guessing{4}, ceiling{5}, intercepts{0, 6}, slopes{1, 2}, means{4, 4}, covs{5, 4, 5};
    ModelBlock &m = fx.model;
    m.parameter_numbers[KIND_GUESSING] = guessing.data();
    m.parameter_numbers[KIND_CEILING] = ceiling.data();
    m.parameter_numbers[KIND_INTERCEPT] = intercepts.data();
    m.parameter_numbers[KIND_SLOPE] = slopes.data();
    m.mean_parameter_index = means.data();
    m.cov_parameter_index = covs.data();
    Vectors v;
    v.attach(&fx.state, 3, {0.1, 0.7, 0.5, 0.0, 0.0, 1.0, MISSING_STANDARD});
    v.std_errors[0] = 0.2;
    v.std_errors[1] = 0.1;
    // Small enough to count as zero. It belongs to the second slope, so an exploratory model gets
    // the message about slopes and any other model the general one.
    v.std_errors[2] = 1e-160;
    std::vector<double> arrays(2, -99.0);
    std::vector<ItemWork> work(1);
    work[0].threshold_estimates = arrays.data();
    fx.state.items = work.data();
    EngineInstance instance{nullptr, &fx.state, nullptr, nullptr};
    const double C[6] = {};
    derive_threshold_estimates(&instance, C);
    // With two slopes there is no single quotient tau / a, so the array must keep its filler and
    // not even be set to missing.
    EXPECT_EQ(arrays[0], -99.0);
    EXPECT_EQ(fx.messages_with(MSG_ZERO_EXPLORATORY_SLOPE).size(), exploratory ? 1u : 0u);
    EXPECT_EQ(fx.messages_with(MSG_ZERO_STD_ERROR).size(), exploratory ? 0u : 1u);
  }
}

// Five binary items: every pattern of the 32 (or the first `observed`), with the
// chosen model probabilities written where the likelihood pass leaves them.
struct PatternCase {
  EngineFixture fx;
  std::vector<double> probability, frequency;
  Vectors v;
  // The test fills probability and frequency first, with at least `observed` entries each, since
  // build reads them while it makes the patterns and the rows.
  void build(int observed, int free_count) {
    fx.set_items({2, 2, 2, 2, 2}, 1);
    std::vector<Pattern> patterns;
    for (int r = 0; r < observed; ++r) {
      Pattern p;
      // Bit j of r is the answer to item j, so r = 6 gives 0, 1, 1, 0, 0. Counting r to 31 yields
      // each of the 32 patterns once.
      for (int j = 0; j < 5; ++j) p.categories.push_back((r >> j) & 1);
      p.frequency = frequency[r];
      patterns.push_back(p);
    }
    fx.set_patterns(patterns);
    RowTable *table = fx.state.pattern_table;
    // The rows exist only after set_patterns, so the probabilities are written now, between
    // opening and closing the row access.
    table->open_row_access(table, 0);
    for (int r = 0; r < observed; ++r)
      static_cast<double *>(table->fetch_row(table, r, 0))[fx.state.row_layout.pattern_probability] = probability[r];
    table->close_row_access(table, 0);
    // The goodness-of-fit code reads these totals, which are set by hand here: all rows count as
    // complete.
    fx.state.obs_totals.complete_patterns = observed;
    fx.state.obs_totals.complete_frequencies = fx.state.total_frequency;
    v.attach(&fx.state, free_count, std::vector<double>(free_count, 0.0));
  }
  // G2 and X2 from their definitions.
  void expected(int observed, double *G2, double *X2) const {
    const double N = static_cast<double>(fx.state.total_frequency);
    *G2 = *X2 = 0.0;
    for (int r = 0; r < observed; ++r) {
      const double e = N * probability[r], o = frequency[r];
      // An observed count of zero adds nothing to G2 and would make the logarithm infinite, but it
      // does add its expected count to X2.
      if (o > 0.0) *G2 += 2.0 * o * std::log(o / e);
      *X2 += (o - e) * (o - e) / e;
    }
  }
};

TEST(PatternFit, SparseWarningFollowsTheIntegerPercentOfPossiblePatterns) {
  struct Case {
    int sparse;
    bool warned;
  };
  // 7 of 32 is 21.875 percent, 6 of 32 is 18.75.
  for (const Case c : {Case{7, true}, Case{6, false}}) {
    PatternCase p;
    p.probability.assign(32, 0.0);
    p.frequency.assign(32, 0.0);
    // What the sparse patterns leave over is shared equally by the others, so the probabilities
    // sum to 1. With 7 sparse patterns each of the other 25 gets 0.9657 / 25, about 38.6 expected
    // of 1000.
    double rest = 1.0;
    for (int r = 0; r < c.sparse; ++r) {
      p.probability[r] = 0.0049;  // 4.9 of 1000 expected
      p.frequency[r] = 3.0 + r % 3;
      rest -= 0.0049;
    }
    double counted = 0.0;
    for (int r = 0; r < c.sparse; ++r) counted += p.frequency[r];
    for (int r = c.sparse; r < 32; ++r) {
      p.probability[r] = rest / (32 - c.sparse);
      // The last pattern is left at 0 for now and takes the remainder after the loop, so the total
      // is exactly 1000. With 7 sparse patterns that remainder is 204, with 6 it is 176.
      p.frequency[r] = r + 1 < 32 ? 30.0 + (r % 5) : 0.0;
      counted += p.frequency[r];
    }
    p.frequency[31] = 1000.0 - counted;
    p.build(32, 10);
    // The expected counts of 4.9 rest on this total; with another N the chosen patterns might not
    // be the sparse ones.
    ASSERT_EQ(p.fx.state.total_frequency, 1000);
    pattern_goodness_of_fit(&p.fx.state);
    double G2, X2;
    p.expected(32, &G2, &X2);
    const FitResults &fit = p.fx.state.fit_results;
    // The absolute 1e-12 keeps the tolerance above zero should G2 come out close to 0.
    EXPECT_NEAR(fit.lr_chi_square, G2, 1e-10 * std::fabs(G2) + 1e-12);
    EXPECT_NEAR(fit.pearson_chi_square, X2, 1e-10 * X2);
    EXPECT_EQ(fit.possible_patterns, 32.0);
    EXPECT_EQ(fit.lr_df, 21.0);
    EXPECT_EQ(fit.pearson_df, 21.0);
    EXPECT_EQ(p.fx.messages_with(MSG_SPARSE).size(), c.warned ? 1u : 0u) << c.sparse;
    EXPECT_TRUE(p.fx.messages_with(MSG_FEWER_PATTERNS).empty());
  }
}

TEST(PatternFit, FewerPatternsThanPossibleLeavesOnlyTheLikelihoodRatio) {
  PatternCase p;
  // The 20 probabilities sum to 1 and the frequencies 10 to 29 sum to 390, so each pattern has an
  // expected count of 19.5.
  p.probability.assign(20, 0.05);
  p.frequency.assign(20, 0.0);
  for (int r = 0; r < 20; ++r) p.frequency[r] = 10.0 + r;
  p.build(20, 40);
  pattern_goodness_of_fit(&p.fx.state);
  double G2, X2;
  p.expected(20, &G2, &X2);
  const FitResults &fit = p.fx.state.fit_results;
  EXPECT_NEAR(fit.lr_chi_square, G2, 1e-10 * std::fabs(G2));
  // The 12 patterns without a row would each add their expected count to X2. G2 needs no such
  // terms, since a zero count adds nothing to it, and so it is still reported.
  EXPECT_TRUE(is_missing(fit.pearson_chi_square));
  EXPECT_EQ(p.fx.messages_with(MSG_FEWER_PATTERNS).size(), 1u);
  // 40 free parameters against 32 possible patterns.
  EXPECT_EQ(p.fx.messages_with(MSG_FEW_POSSIBLE).size(), 1u);
  // The difference is -9 and is stored as it stands; it is not cut off at zero.
  EXPECT_EQ(fit.lr_df, 32.0 - 1.0 - 40.0);
}

TEST(PatternFit, VanishingExpectedCountOrNoCompletePatternLeavesBothMissing) {
  PatternCase p;
  p.probability.assign(32, 1.0 / 31.0);
  // A pattern seen twice but given probability 0 would need log(o / 0) and a division by 0, which
  // is why both statistics are withheld.
  p.probability[5] = 0.0;
  p.frequency.assign(32, 2.0);
  p.build(32, 10);
  pattern_goodness_of_fit(&p.fx.state);
  EXPECT_TRUE(is_missing(p.fx.state.fit_results.lr_chi_square));
  EXPECT_TRUE(is_missing(p.fx.state.fit_results.pearson_chi_square));
  EXPECT_EQ(p.fx.messages_with(MSG_TINY_EXPECTED).size(), 1u);
  // The degrees of freedom come from counts alone, so they are stored even though the statistics
  // are missing.
  EXPECT_EQ(p.fx.state.fit_results.lr_df, 21.0);

  PatternCase none;
  none.probability.assign(1, 1.0);
  none.frequency.assign(1, 1.0);
  none.build(1, 10);
  // Set after build, which has just written 1 here. The row is still in the table, so it is the
  // total and not an empty table that leads to the message.
  none.fx.state.obs_totals.complete_patterns = 0;
  pattern_goodness_of_fit(&none.fx.state);
  EXPECT_EQ(none.fx.messages_with(MSG_NO_COMPLETE).size(), 1u);
  EXPECT_TRUE(is_missing(none.fx.state.fit_results.lr_chi_square));
  EXPECT_EQ(none.fx.state.fit_results.possible_patterns, 0.0);
}

TEST(PatternFit, IncompleteRowsAreLeftOut) {
  PatternCase p;
  // Each pattern has 256 / 32 = 8 expected and 8 observed, so each row adds exactly 0 and both
  // sums are 0.
  p.probability.assign(32, 1.0 / 32.0);
  p.frequency.assign(32, 8.0);
  p.build(32, 3);
  // A row marked incomplete with a probability that would flag the pass.
  RowTable *table = p.fx.state.pattern_table;
  table->open_row_access(table, 0);
  auto *row = static_cast<double *>(table->fetch_row(table, 0, 0));
  row[ROW_INCOMPLETE] = 1.0;
  // A zero probability triggers the warning about tiny expected counts if the row is used, so the
  // absence of that warning below proves that the row was skipped.
  row[p.fx.state.row_layout.pattern_probability] = 0.0;
  table->close_row_access(table, 0);
  pattern_goodness_of_fit(&p.fx.state);
  double G2, X2;
  p.probability[0] = 1.0 / 32.0;  // the row adds 0 to both when left out
  p.expected(32, &G2, &X2);
  EXPECT_TRUE(p.fx.messages_with(MSG_TINY_EXPECTED).empty());
  EXPECT_NEAR(p.fx.state.fit_results.lr_chi_square, G2, 1e-12);
  EXPECT_NEAR(p.fx.state.fit_results.pearson_chi_square, X2, 1e-12);
}

TEST(PatternFit, TwoGroupsWeighTheirRowsByTheirShareOfTheCompleteFrequency) {
  EngineFixture fx;
  fx.set_items({2, 2}, 1);
  fx.set_groups({{{0, 1}, {0, 1}}, {{0, 1}, {0, 1}}});
  std::vector<Pattern> patterns;
  // The frequencies sum to 10 and 20 and the probabilities of each group sum to 1, so the expected
  // counts of a group add up to its own total.
  const double freq[2][4] = {{3, 1, 2, 4}, {6, 5, 2, 7}};
  const double prob[2][4] = {{0.3, 0.2, 0.1, 0.4}, {0.25, 0.25, 0.2, 0.3}};
  for (int g = 0; g < 2; ++g)
    for (int r = 0; r < 4; ++r) {
      Pattern p;
      // The low bit of r is the first item and the high bit the second, so r = 2 means answers 0
      // and 1.
      p.categories = {r & 1, r >> 1};
      p.frequency = freq[g][r];
      p.group = g;
      patterns.push_back(p);
    }
  fx.set_patterns(patterns);
  RowTable *table = fx.state.pattern_table;
  table->open_row_access(table, 0);
  for (int g = 0; g < 2; ++g)
    for (int r = 0; r < 4; ++r)
      static_cast<double *>(table->fetch_row(table, g * 4 + r, 0))[fx.state.row_layout.pattern_probability] =
          prob[g][r];
  table->close_row_access(table, 0);
  const double Ng[2] = {10.0, 20.0};
  for (int g = 0; g < 2; ++g) {
    fx.state.groups[g].counts.complete_patterns = 4;
    fx.state.groups[g].counts.complete_frequencies = static_cast<int64_t>(Ng[g]);
  }
  fx.state.obs_totals.complete_patterns = 8;
  fx.state.obs_totals.complete_frequencies = 30;
  Vectors v;
  v.attach(&fx.state, 2, {0.0, 0.0});
  pattern_goodness_of_fit(&fx.state);
  double G2 = 0.0, X2 = 0.0;
  for (int g = 0; g < 2; ++g)
    for (int r = 0; r < 4; ++r) {
      // Expected counts use the group's own total, and the weight is its share of all 30, one
      // third and two thirds. The second row of the first group has e = 2 and o = 1 and adds 1/3 *
      // 1/2 to X2.
      const double e = Ng[g] * prob[g][r], o = freq[g][r], w = Ng[g] / 30.0;
      G2 += w * 2.0 * o * std::log(o / e);
      X2 += w * (o - e) * (o - e) / e;
    }
  const FitResults &fit = fx.state.fit_results;
  EXPECT_NEAR(fit.lr_chi_square, G2, 1e-12);
  EXPECT_NEAR(fit.pearson_chi_square, X2, 1e-12);
  // Here the eight rows of both groups stand in for the number of possible patterns: 8 - 1 - 2 =
  // 5.
  EXPECT_EQ(fit.lr_df, 8.0 - 1.0 - 2.0);
  EXPECT_EQ(fit.possible_patterns, 0.0);
  // Every expected count is below 5 in both groups: one warning.
  EXPECT_EQ(fx.messages_with(MSG_SPARSE_GROUP).size(), 1u);
}

TEST(Thresholds, EachGroupGetsItsOwnFromItsOwnNumbers) {
  // One binary item in two groups: group A has intercept 0 and slope 1, group B
  // intercept 2 and slope 1 shared with A.
  EngineFixture fx;
  fx.set_items({2}, 1);
  fx.set_groups({{{0, 1}}, {{0, 1}}});
  fx.state.total_frequency = 40;
  // Number 3 is the constant 0, 4 the constant 1 and 5 the missing value. Only the first intercept
  // number differs between the groups, so reading the other group's numbers would show at once.
  std::vector<int32_t> intercepts_a{0, 5}, intercepts_b{2, 5}, slope{1}, guessing{3}, ceiling{4}, means{3},
      covs{4};
  // Intercept and slope numbers are reached through a pointer per item. With one item each group
  // needs one row; the slope row is shared because both groups have the same slope.
  int32_t *intercept_rows[2] = {intercepts_a.data(), intercepts_b.data()};
  int32_t *slope_rows[1] = {slope.data()};
  for (int g = 0; g < 2; ++g) {
    GroupRecord &record = fx.groups[g];
    record.intercept_numbers = &intercept_rows[g];
    record.slope_numbers = slope_rows;
    record.guessing_numbers = guessing.data();
    record.ceiling_numbers = ceiling.data();
    record.mean_numbers = means.data();
    record.cov_numbers = covs.data();
  }
  Vectors v;
  v.attach(&fx.state, 3, {0.4, 2.0, -1.0, 0.0, 1.0, MISSING_STANDARD});
  v.std_errors = {0.1, 0.2, 0.3, MISSING_STANDARD, MISSING_STANDARD, MISSING_STANDARD};
  const double N = 40.0;
  // Packed order is intercept A, slope, intercept B. The slope's covariance with A is at index 1
  // and with B at index 4, on either side of the diagonal position, and the opposite signs expose
  // a mix-up.
  const double C[6] = {0.01 * N, 0.005 * N, 0.04 * N, 0.0, -0.006 * N, 0.09 * N};
  std::vector<double> arrays[2][3];
  std::vector<ItemWork> work[2];
  for (int g = 0; g < 2; ++g) {
    for (auto &a : arrays[g]) a.assign(2, -99.0);
    work[g].assign(1, ItemWork{});
    work[g][0].threshold_estimates = arrays[g][0].data();
    work[g][0].threshold_std_errors = arrays[g][1].data();
    work[g][0].threshold_p_values = arrays[g][2].data();
    fx.state.groups[g].items = work[g].data();
  }
  EngineInstance instance{nullptr, &fx.state, nullptr, nullptr};
  derive_threshold_estimates(&instance, C);
  struct Expected {
    double tau, var_tau, cov;
  };
  const Expected expected[2] = {{0.4, 0.01, 0.005}, {-1.0, 0.09, -0.006}};
  for (int g = 0; g < 2; ++g) {
    const double b = expected[g].tau / 2.0;
    // The 4 is the square of the slope 2. Group A has b = 0.2 and variance 0.0096 / 4 = 0.0024,
    // group B has b = -0.5 and variance 0.094 / 4 = 0.0235.
    const double var = (b * b * 0.04 + expected[g].var_tau - 2.0 * b * expected[g].cov) / 4.0;
    EXPECT_DOUBLE_EQ(arrays[g][0][0], b) << g;
    EXPECT_NEAR(arrays[g][1][0], std::sqrt(var), 1e-15) << g;
    EXPECT_NEAR(arrays[g][2][0], phi_cdf(-std::fabs(b) / std::sqrt(var)), 1e-15) << g;
    EXPECT_TRUE(is_missing(arrays[g][0][1])) << g;
  }
}

}  // namespace
