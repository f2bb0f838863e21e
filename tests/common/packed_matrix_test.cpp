/* Packed symmetric kernels: index, product, sweep and the positive-definite
   inverse with its decimal determinant, checked against dense computations. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/packed_matrix.h"

namespace {

using Dense = std::vector<std::vector<double>>;

// Stores the lower triangle row by row, the layout that the packed kernels in these tests work on:
// element (i, j) with j <= i goes to position i(i + 1)/2 + j. The upper triangle is not looked at,
// so the input has to be symmetric for nothing to be lost. A 3 by 3 matrix becomes six numbers in
// the order 00, 10, 11, 20, 21, 22.
std::vector<double> pack(const Dense &full) {
  std::vector<double> packed;
  for (size_t i = 0; i < full.size(); ++i)
    for (size_t j = 0; j <= i; ++j) packed.push_back(full[i][j]);
  return packed;
}

Dense unpack(const std::vector<double> &packed, int n) {
  Dense full(n, std::vector<double>(n));
  // Each stored element is written to both (i, j) and (j, i), so the result is a full symmetric
  // matrix that the dense checks can multiply directly.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) full[i][j] = full[j][i] = packed[i * (i + 1) / 2 + j];
  return full;
}

// B B' + n I with B uniform in [-1, 1]: symmetric positive definite.
Dense random_spd(int n, unsigned seed) {
  // A fixed seed makes a run repeatable, but the standard does not fix how
  // uniform_real_distribution turns generator output into numbers. The matrices may therefore
  // differ between standard libraries, so the tests check properties of the result and not stored
  // values.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  Dense b(n, std::vector<double>(n)), a(n, std::vector<double>(n));
  for (auto &row : b)
    for (double &v : row) v = uniform(generator);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = i == j ? n : 0;
      for (int k = 0; k < n; ++k) s += b[i][k] * b[j][k];
      a[i][j] = s;
    }
  return a;
}

// Largest |(A X - I)(i, j)|.
double residual_from_identity(const Dense &a, const Dense &x) {
  const size_t n = a.size();
  double worst = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      double s = 0;
      for (size_t k = 0; k < n; ++k) s += a[i][k] * x[k][j];
      worst = std::fmax(worst, std::fabs(s - (i == j ? 1 : 0)));
    }
  return worst;
}

// Determinant by Gaussian elimination with partial pivoting.
double dense_determinant(Dense a) {
  const size_t n = a.size();
  double det = 1;
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (pivot != c) {
      // The matrix was passed by value, so elimination may destroy it. Each row exchange changes
      // the sign of the determinant, which the next line makes up for.
      std::swap(a[pivot], a[c]);
      det = -det;
    }
    det *= a[c][c];
    for (size_t r = c + 1; r < n; ++r) {
      // The factor is taken before the inner loop, whose first step clears a[r][c]. The division
      // needs a nonzero pivot, so this helper is meant for nonsingular matrices, such as those of
      // random_spd.
      const double f = a[r][c] / a[c][c];
      for (size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  return det;
}

TEST(PackedLowerIndex, EitherOrder) {
  // Row 5 starts at 5 * 6 / 2 = 15, so column 2 is at 17. The larger index is used as the row
  // whichever way round the two are given.
  EXPECT_EQ(packed_lower_index(2, 5), 17);
  EXPECT_EQ(packed_lower_index(5, 2), 17);
  EXPECT_EQ(packed_lower_index(0, 0), 0);
  EXPECT_EQ(packed_lower_index(3, 3), 9);
  EXPECT_EQ(packed_lower_index(0, 4), 10);
}

TEST(PackedSymmetricMultiply, MatchesTheDenseProduct) {
  const Dense q = {{2, -1, 0.5, 3}, {-1, 4, 1.5, -2}, {0.5, 1.5, -3, 1}, {3, -2, 1, 0.25}};
  const int m = 4, n = 3;
  std::vector<double> r(m * n);
  // r and p are stored by columns, with element (k, j) at k + j * m, unlike the packed matrix,
  // which runs by rows. All entries of q and r are small multiples of 1/4, so the products and
  // sums are exact and can be compared for equality.
  for (int i = 0; i < m * n; ++i) r[i] = 0.5 * i - 2.25;
  std::vector<double> p(m * n, -1);
  const auto packed = pack(q);
  packed_symmetric_multiply(p.data(), packed.data(), r.data(), m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < m; ++k) s += q[i][k] * r[k + j * m];
      EXPECT_EQ(p[i + j * m], s) << i << "," << j;  // same order of additions
    }
  std::vector<double> untouched(m * n, -1);
  // Zero rows or zero columns must leave the output alone, which the -1 in every slot would
  // reveal.
  packed_symmetric_multiply(untouched.data(), packed.data(), r.data(), 0, n);
  packed_symmetric_multiply(untouched.data(), packed.data(), r.data(), m, 0);
  EXPECT_EQ(untouched, std::vector<double>(m * n, -1));
}

TEST(SweepPackedSymmetric, SweepsAndUndoesTwoPivots) {
  double a[3] = {4, 2, 3};
  char status[3] = "00";
  double work[2];
  struct Step {
    int pivot;
    double a0, a1, a2;
    const char *status;
  };
  // [[4, 2], [2, 3]]: pivot 0 swept; both swept (the inverse); pivot 1 unswept.
  const Step steps[] = {{0, 0.25, 0.5, 2, "10"}, {1, 0.375, -0.25, 0.5, "11"}, {1, 0.25, 0.5, 2, "10"}};
  // The matrix and the status text carry over from step to step. Sweeping pivot 0 divides by 4:
  // 1/4, 2/4 and 3 - 2 * 2/4 = 2. Sweeping pivot 1 then divides by that 2 and gives 0.375, -0.25,
  // 0.5, the inverse. Its flag is now '1', so the third call on the same pivot undoes the second
  // and restores the earlier numbers.
  for (const Step &s : steps) {
    sweep_packed_symmetric(a, s.pivot, 2, status, work, 1e-8);
    EXPECT_DOUBLE_EQ(a[0], s.a0);
    EXPECT_DOUBLE_EQ(a[1], s.a1);
    EXPECT_DOUBLE_EQ(a[2], s.a2);
    EXPECT_STREQ(status, s.status);
  }
}

TEST(SweepPackedSymmetric, SkipRules) {
  struct Case {
    double pivot, tolerance;
    bool swept;
  };
  // The sign of the tolerance chooses which pivots are accepted. With 1e-8 the pivot has to be
  // above it, so -5 is skipped; with -1e-8 it has to be below it, so -5 is swept but -1e-9 is not.
  const Case cases[] = {{0, 1e-8, false}, {-5, 1e-8, false}, {-5, -1e-8, true}, {1e-9, 1e-8, false},
                        {-1e-9, -1e-8, false}, {2, 1e-8, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pivot);
    SCOPED_TRACE(c.tolerance);
    double a[3] = {c.pivot, 1, 2};
    char status[3] = "00";
    double work[2] = {-7, -7};
    sweep_packed_symmetric(a, 0, 2, status, work, c.tolerance);
    if (c.swept) {
      EXPECT_STREQ(status, "10");
      EXPECT_DOUBLE_EQ(a[0], 1 / c.pivot);
      EXPECT_DOUBLE_EQ(a[1], 1 / c.pivot);
      // The other diagonal element loses 1 * 1 / pivot: for pivot 2 it becomes 1.5, for pivot -5
      // it becomes 2.2.
      EXPECT_DOUBLE_EQ(a[2], 2 - 1 / c.pivot);
    } else {
      EXPECT_STREQ(status, "00");
      EXPECT_EQ(a[0], c.pivot);
      EXPECT_EQ(a[1], 1);
      EXPECT_EQ(a[2], 2);
      // A skipped pivot leaves even the work array unwritten, besides the matrix and the status.
      EXPECT_EQ(work[0], -7);
    }
  }
}

TEST(SweepPackedSymmetric, AllPivotsInAnyOrderGiveTheInverseAndSweepBack) {
  const int n = 5;
  const Dense original = random_spd(n, 11);
  const int orders[][n] = {{0, 1, 2, 3, 4}, {4, 2, 0, 3, 1}, {3, 1, 4, 0, 2}};
  for (const auto &order : orders) {
    auto a = pack(original);
    std::string status(n, '0');
    std::vector<double> work(n);
    // Sweeps on different pivots can be done in any order, so each of the three orders must end at
    // the same inverse.
    for (int k : order) sweep_packed_symmetric(a.data(), k, n, status.data(), work.data(), 1e-8);
    EXPECT_EQ(status, std::string(n, '1'));
    EXPECT_LT(residual_from_identity(original, unpack(a, n)), 1e-13);

    // The second pass uses the same order again, not the reverse. The flags are all '1' now, so
    // every call undoes its pivot and the original matrix returns, up to rounding.
    for (int k : order) sweep_packed_symmetric(a.data(), k, n, status.data(), work.data(), 1e-8);
    EXPECT_EQ(status, std::string(n, '0'));
    const auto back = pack(original);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(a[i], back[i], 1e-12 * std::fabs(back[i]) + 1e-13);
  }
}

TEST(PackedSpdInverse, HandComputedMatrices) {
  struct Case {
    std::vector<double> packed, inverse;
    double mantissa, exponent;
  };
  const Case cases[] = {
      {{4, 2, 3}, {0.375, -0.25, 0.5}, 8, 0},
      {{250}, {0.004}, 2.5, 2},
      // [[4, 2, 0], [2, 5, 1], [0, 1, 3]]: determinant 44, inverse adj / 44.
      {{4, 2, 5, 0, 1, 3}, {14 / 44.0, -6 / 44.0, 12 / 44.0, 2 / 44.0, -4 / 44.0, 16 / 44.0}, 4.4, 1},
      {{0.02, 0, 0.005}, {50, 0, 200}, 1, -4},
  };
  for (const Case &c : cases) {
    auto a = c.packed;
    // Solves n(n + 1)/2 = size for n. Six elements give (sqrt(49) - 1)/2 = 3; lround protects the
    // conversion to int from a root that comes out slightly low.
    const int n = int(std::lround((std::sqrt(8.0 * a.size() + 1) - 1) / 2));
    PackedDeterminant det{-1, -1};
    EXPECT_EQ(packed_spd_inverse(a.data(), n, SPD_PIVOT_TOLERANCE, &det), 0);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], c.inverse[i], 1e-15 * (1 + std::fabs(c.inverse[i])));
    EXPECT_NEAR(det.mantissa, c.mantissa, 1e-14);
    // The determinant is mantissa * 10^exponent: 250 is held as 2.5 and 2, and 0.02 * 0.005 as 1
    // and -4. The exponent must match exactly, while the mantissa may carry rounding.
    EXPECT_EQ(det.exponent, c.exponent);
  }
}

TEST(PackedSpdInverse, RandomMatricesMultiplyBackToIdentity) {
  for (int n : {2, 3, 6, 10}) {
    SCOPED_TRACE(n);
    const Dense original = random_spd(n, 100 + n);
    auto a = pack(original);
    PackedDeterminant det{};
    ASSERT_EQ(packed_spd_inverse(a.data(), n, SPD_PIVOT_TOLERANCE, &det), 0);
    EXPECT_LT(residual_from_identity(original, unpack(a, n)), 1e-13);
    // The mantissa is kept in [1, 10) so that each determinant has one representation.
    EXPECT_GE(std::fabs(det.mantissa), 1);
    EXPECT_LT(std::fabs(det.mantissa), 10);
    const double expected = dense_determinant(original);
    // A positive definite matrix has a positive determinant, so the expected value can scale the
    // tolerance without fabs.
    EXPECT_NEAR(det.mantissa * std::pow(10.0, det.exponent), expected, 1e-12 * expected);
  }
}

TEST(PackedSpdInverse, FailingPivotIsReported) {
  struct Case {
    std::vector<double> packed;
    int expected;
  };
  // The return value is minus the one-based position of the first failing pivot. For [[1, 2], [2,
  // 1]] the first pivot is 1 and the second 1 - 2 * 2 = -3, so the result is -2; the singular
  // matrix reaches 1 - 1 = 0 at the same place.
  const Case cases[] = {
      {{1, 2, 1}, -2},                               // [[1, 2], [2, 1]]
      {{1, 0, 1, 0, 0, -1}, -3},                      // indefinite in the last pivot
      {{-4}, -1},
      {{SPD_PIVOT_TOLERANCE}, -1},                    // a pivot equal to the tolerance fails
      {{1, 1, 1}, -2},                                // singular
  };
  for (const Case &c : cases) {
    auto a = c.packed;
    const int n = int(std::lround((std::sqrt(8.0 * a.size() + 1) - 1) / 2));
    PackedDeterminant det{5, 5};
    EXPECT_EQ(packed_spd_inverse(a.data(), n, SPD_PIVOT_TOLERANCE, &det), c.expected);
    // On failure both parts are cleared, so the determinant reads as 0 and not as the product of
    // the pivots passed so far; the starting 5s prove that they are written.
    EXPECT_EQ(det.mantissa, 0);
    EXPECT_EQ(det.exponent, 0);
  }
}

TEST(PackedSpdInverse, EmptyMatrixAndWideDeterminants) {
  PackedDeterminant det{-1, -1};
  // With n = 0 there is nothing to read, so a null matrix is accepted, and the determinant is the
  // empty product 1.
  EXPECT_EQ(packed_spd_inverse(nullptr, 0, SPD_PIVOT_TOLERANCE, &det), 0);
  EXPECT_EQ(det.mantissa, 1);
  EXPECT_EQ(det.exponent, 0);

  // 1e200 squared overflows a double; the decimal pair keeps it.
  double a[3] = {1e200, 0, 1e200};
  EXPECT_EQ(packed_spd_inverse(a, 2, SPD_PIVOT_TOLERANCE, &det), 0);
  EXPECT_NEAR(det.mantissa, 1, 1e-13);
  EXPECT_EQ(det.exponent, 400);
  EXPECT_DOUBLE_EQ(a[0], 1e-200);
}

// A pivot with no decimal form (infinite, or zero under a negative tolerance)
// must not send the determinant normalisation into an endless loop.
TEST(PackedSpdInverse, NonFinitePivotsTerminate) {
  const double inf = std::numeric_limits<double>::infinity();
  double infinite[1] = {inf};
  PackedDeterminant det{};
  EXPECT_EQ(packed_spd_inverse(infinite, 1, SPD_PIVOT_TOLERANCE, &det), 0);
  EXPECT_TRUE(std::isinf(det.mantissa));
  EXPECT_EQ(infinite[0], 0);

  double zero[1] = {0};
  // The tolerance of -1 lets a zero pivot through, which the normal tolerance would report as
  // failed.
  EXPECT_EQ(packed_spd_inverse(zero, 1, -1.0, &det), 0);
  EXPECT_EQ(det.mantissa, 0);

  double nan_pivot[3] = {std::numeric_limits<double>::quiet_NaN(), 0, 1};  // a NaN pivot does not fail
  // Status 0 does not promise a finite determinant; the NaN only shows in the mantissa.
  EXPECT_EQ(packed_spd_inverse(nan_pivot, 2, SPD_PIVOT_TOLERANCE, &det), 0);
  EXPECT_TRUE(std::isnan(det.mantissa));
}

}  // namespace
