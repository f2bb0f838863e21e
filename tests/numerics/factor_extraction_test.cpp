// One group's starting slopes through the real loadrot solver: rescaled loadings of an
// exact one-factor structure, the Heywood fallback, confirmatory defaults, eigenvalues.
#include "engine/numerics/factor_extraction.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "host/loadrot/loadrot_module.h"

namespace {

// Gives each test its own solver module and output buffers. Tests go through run(), which sizes
// and prefills the buffers before calling the extraction, then read the members it filled.
class GroupExtractionTest : public testing::Test {
 protected:
  void SetUp() override {
    loadrot_ = reinterpret_cast<LoadrotModule *>(vekhost::create_loadrot_module(nullptr));
    ASSERT_NE(loadrot_, nullptr);
  }
  void TearDown() override { vekhost::destroy_loadrot_module(reinterpret_cast<ExtModule *>(loadrot_)); }

  // Packed one-factor correlations r_ij = l_i l_j.
  static std::vector<double> one_factor(const std::vector<double> &l) {
    std::vector<double> packed;
    // The diagonal stays 1 whatever the loading. A loading of 1.1 therefore gives ordinary
    // correlations of 1.1 * 0.6 = 0.66, yet implies a negative unique variance, which is how the
    // Heywood case is built.
    for (size_t i = 0; i < l.size(); ++i)
      for (size_t j = 0; j <= i; ++j) packed.push_back(i == j ? 1.0 : l[i] * l[j]);
    return packed;
  }

  int run(const std::vector<double> &r, int n, int k, bool exploratory) {
    // NaN and 9 mark entries the extraction did not write: a NaN fails the comparisons the tests
    // make, and 9 is neither of the expected flags 0 and 1. Slopes are laid out by item, with
    // factor j of item i at i * k + j.
    slopes_.assign(size_t(n) * k, NAN);
    unique_.assign(n, NAN);
    eigenvalues_.assign(n, NAN);
    heywood_.assign(n, 9);
    return extract_group_loadings(loadrot_, n, k, r.data(), exploratory ? 1 : 0, slopes_.data(),
                                  unique_.data(), eigenvalues_.data(), heywood_.data(), &result_);
  }

  LoadrotModule *loadrot_ = nullptr;
  std::vector<double> slopes_, unique_, eigenvalues_;
  std::vector<uint8_t> heywood_;
  GroupExtractionResult result_{};
};

TEST_F(GroupExtractionTest, ExploratorySlopesAreLoadingsOverUniqueDeviation) {
  const std::vector<double> l = {0.8, 0.7, 0.6, 0.5};
  ASSERT_EQ(run(one_factor(l), 4, 1, true), GROUP_EXTRACTION_OK);
  EXPECT_EQ(result_.extraction_ran, 1);
  EXPECT_EQ(result_.extraction_status, LOADROT_OK);
  EXPECT_EQ(result_.heywood_items, 0);
  for (int i = 0; i < 4; ++i) {
    // Item 0 gives 0.8 / sqrt(1 - 0.64) = 0.8 / 0.6, about 1.333. The positive sign is part of the
    // check, although a factor's sign is arbitrary in the model itself.
    EXPECT_NEAR(slopes_[i], l[i] / std::sqrt(1 - l[i] * l[i]), 1e-7) << i;
    EXPECT_EQ(heywood_[i], 0);
  }
  // The eigenvalues come back in descending order and sum to the trace, 4.
  double trace = 0.0;
  for (double v : eigenvalues_) trace += v;
  EXPECT_NEAR(trace, 4.0, 1e-12);
  EXPECT_EQ(result_.eigenvalue_status, LOADROT_OK);
  for (int i = 1; i < 4; ++i) EXPECT_GE(eigenvalues_[i - 1], eigenvalues_[i]);
}

TEST_F(GroupExtractionTest, HeywoodItemTakesTheDefaultRow) {
  // Correlations of loadings 1.1, 0.6, 0.6, 0.6: item 0 has unique variance 1 - 1.21.
  ASSERT_EQ(run(one_factor({1.1, 0.6, 0.6, 0.6}), 4, 1, true), GROUP_EXTRACTION_OK);
  // The solver itself reports success; the Heywood item is dealt with item by item afterwards, so
  // the other three rows keep their extracted slopes.
  ASSERT_EQ(result_.extraction_status, LOADROT_OK);
  EXPECT_EQ(result_.heywood_items, 1);
  EXPECT_EQ(heywood_, (std::vector<uint8_t>{1, 0, 0, 0}));
  // Exactly 0.5, since the row is replaced and not rescaled. Its sign comes from the item's entry
  // in the first correlation column, which for item 0 is the diagonal 1. The others give 0.6 /
  // sqrt(1 - 0.36) = 0.75.
  EXPECT_EQ(slopes_[0], 0.5);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(slopes_[i], 0.6 / 0.8, 1e-6) << i;
}

TEST_F(GroupExtractionTest, ConfirmatoryAndFailedRunsUseTheSignPattern) {
  // First column 1, 0.4, -0.3; 2 x 2 block [[1, 0.4], [0.4, 1]] has eigenvalues 1.4, 0.6.
  const std::vector<double> r = {1.0, 0.4, 1.0, -0.3, 0.0, 1.0};
  ASSERT_EQ(run(r, 3, 2, false), GROUP_EXTRACTION_OK);
  EXPECT_EQ(result_.extraction_ran, 0);
  // Both factors of an item share one sign, taken from column one: 1 and 0.4 give +0.5, -0.3 gives
  // -0.5. Eigenvalues are still computed although no extraction ran.
  EXPECT_EQ(slopes_, (std::vector<double>{0.5, 0.5, 0.5, 0.5, -0.5, -0.5}));
  EXPECT_EQ(result_.eigenvalue_status, LOADROT_OK);
  // Eigenvalues of [[1, .4, -.3], [.4, 1, 0], [-.3, 0, 1]]: 1 and 1 +- 0.5.
  EXPECT_NEAR(eigenvalues_[0], 1.5, 1e-14);
  EXPECT_NEAR(eigenvalues_[1], 1.0, 1e-14);
  EXPECT_NEAR(eigenvalues_[2], 0.5, 1e-14);

  // Four factors from three items cannot be extracted: the run fails, defaults stay.
  ASSERT_EQ(run(r, 3, 4, true), GROUP_EXTRACTION_OK);
  // The return value stays OK and extraction_ran is 1 even when the solver fails, so a caller has
  // to read extraction_status to tell a failed run from a good one.
  EXPECT_EQ(result_.extraction_ran, 1);
  EXPECT_NE(result_.extraction_status, LOADROT_OK);
  // With four factors per item, index 4 is item 1 on the first factor and index 8 is item 2, whose
  // correlation of -0.3 turns the default negative.
  EXPECT_EQ(slopes_[4], 0.5);
  EXPECT_EQ(slopes_[8], -0.5);
}

TEST_F(GroupExtractionTest, NoSolverWritesNothing) {
  std::vector<double> r = {1.0};
  // The sevens show whether an output was touched; a missing solver must be reported before slopes
  // or eigenvalues are written.
  double slope = 7.0, unique = 7.0, eigenvalue = 7.0;
  uint8_t heywood = 7;
  GroupExtractionResult result{};
  EXPECT_EQ(extract_group_loadings(nullptr, 1, 1, r.data(), 1, &slope, &unique, &eigenvalue, &heywood,
                                   &result),
            GROUP_EXTRACTION_NO_SOLVER);
  EXPECT_EQ(slope, 7.0);
  EXPECT_EQ(eigenvalue, 7.0);
}

}  // namespace
