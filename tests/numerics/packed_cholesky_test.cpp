// Packed Cholesky with log determinant: hand-computed factors and determinants, and
// the count of non-positive pivots.
#include "engine/numerics/packed_cholesky.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(PackedCholeskyLogdet, FactorsAndLogDeterminants) {
  struct Case {
    const char *name;
    int n;
    std::vector<double> matrix;  // packed lower triangle by rows
    std::vector<double> factor;
    double logdet;
  };
  const Case cases[] = {
      {"1x1", 1, {9.0}, {3.0}, std::log(9.0)},
      // [[4, 2], [2, 3]]: L = (2; 1, sqrt 2), det 8.
      {"2x2", 2, {4.0, 2.0, 3.0}, {2.0, 1.0, std::sqrt(2.0)}, std::log(8.0)},
      // [[4, 2, 0], [2, 5, 3], [0, 3, 10]]: L = (2; 1, 2; 0, 1.5, sqrt 7.75), det 4 * 4 * 7.75.
      {"3x3", 3, {4.0, 2.0, 5.0, 0.0, 3.0, 10.0}, {2.0, 1.0, 2.0, 0.0, 1.5, std::sqrt(7.75)},
       std::log(124.0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = c.matrix;
    double logdet = 0.0;
    ASSERT_EQ(packed_cholesky_logdet(a.data(), c.n, 0.0, &logdet), 0);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], c.factor[i], 1e-15) << i;
    EXPECT_NEAR(logdet, c.logdet, 1e-14);
  }
}

TEST(PackedCholeskyLogdet, CountsNonPositivePivots) {
  struct Case {
    const char *name;
    int n;
    std::vector<double> matrix;
    double tolerance;
    int result;
  };
  const Case cases[] = {
      {"singular [[1,1],[1,1]]", 2, {1.0, 1.0, 1.0}, 0.0, -1},
      {"two negative pivots", 2, {-1.0, 0.0, -2.0}, 0.0, -2},
      // The default tolerance 1.11e-12 counts a pivot of 1e-13; a smaller one does not.
      {"tiny pivot, default tolerance", 1, {1e-13}, 0.0, -1},
      {"tiny pivot, smaller tolerance", 1, {1e-13}, 1e-14, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = c.matrix;
    double logdet = 0.0;
    EXPECT_EQ(packed_cholesky_logdet(a.data(), c.n, c.tolerance, &logdet), c.result);
    EXPECT_EQ(logdet, c.result < 0 ? -708.3964185 : std::log(1e-13));
  }
  // The zeroed pivot also zeroes what lies below it.
  double a[3] = {0.0, 5.0, 4.0};
  double logdet = 0.0;
  EXPECT_EQ(packed_cholesky_logdet(a, 2, 0.0, &logdet), -1);
  EXPECT_EQ(a[0], 0.0);
  EXPECT_EQ(a[1], 0.0);
  EXPECT_EQ(a[2], 2.0);
}

TEST(PackedCholeskyLogdet, EmptyMatrixLeavesLogdetAlone) {
  double logdet = 42.0;
  EXPECT_EQ(packed_cholesky_logdet(nullptr, 0, 0.0, &logdet), 0);
  EXPECT_EQ(logdet, 42.0);
}

}  // namespace
