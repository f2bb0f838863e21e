// Starting slopes from extracted loadings: the default +-0.5 pattern and the Heywood
// rule for items whose unique variance is not positive.
#include "engine/numerics/initial_loadings.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "include/missing_values.h"

namespace {

// Packed 4 x 4 correlations whose first column is 1, 0.3, -0.2, missing.
const std::vector<double> kCorrelations = {
    1.0,
    0.3, 1.0,
    -0.2, 0.1, 1.0,
    MISSING_STANDARD, 0.2, 0.4, 1.0};

TEST(InitialLoadings, DefaultsFollowTheSignOfTheFirstColumn) {
  std::vector<double> loadings(8, 0.0);
  default_initial_loadings(4, 2, kCorrelations.data(), loadings.data());
  // One row of two factors per item. The first column 1, 0.3, -0.2, missing gives the signs +, +,
  // -, +, so a missing correlation counts as positive.
  EXPECT_EQ(loadings, (std::vector<double>{0.5, 0.5, 0.5, 0.5, -0.5, -0.5, 0.5, 0.5}));
}

TEST(InitialLoadings, RescalesByUniqueVarianceAndResetsHeywoodItems) {
  std::vector<double> loadings = {0.6, 0.0, 0.8, 0.1, 0.5, -0.5, 0.3, 0.4};
  // The unique variances cover both outcomes: 0.64 and 0.25 divide their rows by 0.8 and 0.5,
  // while 0.0 and -0.1 reset theirs. Zero has to count as Heywood because the slope divides by its
  // square root.
  const std::vector<double> unique = {0.64, 0.0, -0.1, 0.25};
  std::vector<uint8_t> heywood(4, 9);
  EXPECT_EQ(slopes_from_extracted_loadings(4, 2, kCorrelations.data(), unique.data(),
                                           loadings.data(), heywood.data()),
            2);
  // Item 2 was extracted as 0.5, -0.5 but becomes -0.5, -0.5: a reset row takes its sign from the
  // correlation of -0.2, not from the loadings it replaces.
  const std::vector<double> expected = {0.6 / 0.8, 0.0, 0.5, 0.5, -0.5, -0.5, 0.3 / 0.5, 0.4 / 0.5};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(loadings[i], expected[i]) << i;
  EXPECT_EQ(heywood, (std::vector<uint8_t>{0, 1, 1, 0}));
}

TEST(InitialLoadings, MissingUniqueVarianceCountsAsHeywood) {
  std::vector<double> loadings = {0.6, 0.7};
  const std::vector<double> unique = {0.5, MISSING_STANDARD};
  // Packing by rows makes the first three entries the leading 2 x 2 matrix, so the same array
  // serves two items. The heywood array is optional, and the count is returned without it.
  EXPECT_EQ(slopes_from_extracted_loadings(2, 1, kCorrelations.data(), unique.data(),
                                           loadings.data(), nullptr),
            1);
  EXPECT_DOUBLE_EQ(loadings[0], 0.6 / std::sqrt(0.5));
  EXPECT_EQ(loadings[1], 0.5);
}

}  // namespace
