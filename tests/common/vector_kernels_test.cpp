/* Vector loops: the axpy rules (alpha == 0 never reads r, in-place updates),
   summation order and the do-nothing counts. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/vector_kernels.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Element i is start + step * i, computed directly rather than accumulated, so ramp(3, 1.5, 0.25)
// is 1.5, 1.75, 2.
std::vector<double> ramp(int n, double start, double step) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = start + step * i;
  return v;
}

TEST(VectorAxpy, OutOfPlaceMatchesTheDefinition) {
  for (int n : {1, 2, 3, 5, 13, 20}) {
    SCOPED_TRACE(n);
    const auto q = ramp(n, 1.5, 0.25), r = ramp(n, -2, 0.5);
    // The extra element p[n] is a sentinel: a loop that writes one element past n overwrites the
    // -99.
    std::vector<double> p(n + 1, -99);
    vector_axpy(p.data(), q.data(), r.data(), n, 0.75);
    // Exact equality holds because these inputs are small binary fractions, so neither the product
    // nor the sum rounds, fused or not.
    for (int i = 0; i < n; ++i) EXPECT_EQ(p[i], q[i] + 0.75 * r[i]);
    EXPECT_EQ(p[n], -99);
  }
}

TEST(VectorAxpy, InPlaceMatchesTheDefinition) {
  for (int n : {1, 2, 3, 8}) {
    SCOPED_TRACE(n);
    auto q = ramp(n, 1.5, 0.25);
    // The copy must be taken before the call, which overwrites q.
    const auto original = q, r = ramp(n, -2, 0.5);
    vector_axpy(q.data(), q.data(), r.data(), n, -1.25);
    for (int i = 0; i < n; ++i) EXPECT_EQ(q[i], original[i] - 1.25 * r[i]);
  }
}

TEST(VectorAxpy, ZeroAlphaNeverReadsR) {
  for (int n : {3, 12, 13, 40}) {  // element copy up to 12, block copy above
    SCOPED_TRACE(n);
    const auto q = ramp(n, 3, -0.5);
    // 0.0 * NaN is NaN, so a kernel that still multiplies by r spoils the result.
    const std::vector<double> r(n, NaN);
    std::vector<double> p(n, 7);
    vector_axpy(p.data(), q.data(), r.data(), n, 0.0);
    EXPECT_EQ(p, q);

    auto in_place = q;
    vector_axpy(in_place.data(), in_place.data(), r.data(), n, 0.0);
    // Comparing bytes also tells 0.0 from -0.0; the ramp reaches zero at index 6.
    EXPECT_EQ(0, std::memcmp(in_place.data(), q.data(), sizeof(double) * n));
  }
}

// A zero check that NaN passes would copy q and leave finite values in p.
TEST(VectorAxpy, NaNAlphaIsNotZero) {
  const double q[3] = {1, 2, 3}, r[3] = {1, 1, 1};
  double p[3] = {0, 0, 0};
  vector_axpy(p, q, r, 3, NaN);
  for (double v : p) EXPECT_TRUE(std::isnan(v));
}

TEST(AddScaledInPlace, IsTheDaxpyUpdate) {
  auto y = ramp(7, 1, 1);
  const auto x = ramp(7, 0.5, -0.125), before = y;
  add_scaled_in_place(y.data(), x.data(), 7, 2.0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(y[i], 2.0 * x[i] + before[i]);
}

TEST(VectorLoops, AddAndScale) {
  for (int n : {1, 4, 5}) {
    SCOPED_TRACE(n);
    const auto a = ramp(n, 0.1, 0.3), b = ramp(n, -4, 1.5);
    std::vector<double> dst(n);
    vector_add(dst.data(), a.data(), b.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(dst[i], a[i] + b[i]);
    // Here the source comes first and the destination second, the reverse of vector_add; the sums
    // in dst are overwritten.
    vector_scale(a.data(), dst.data(), -3.0, n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(dst[i], -3.0 * a[i]);
    auto same = a;
    vector_scale(same.data(), same.data(), 0.5, n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(same[i], 0.5 * a[i]);
  }
}

TEST(VectorLoops, SumsRunInIndexOrder) {
  // In index order 1e16 absorbs the first 1 and the result is 1; any other
  // order gives 0 or 2.
  const double v[4] = {1e16, 1, -1e16, 1};
  EXPECT_EQ(vector_sum(v, 4), 1.0);
  // Stride 3 and count 4 pick indices 0, 3, 6 and 9, the same values as v; the count is of
  // elements summed, not array length.
  const double strided[10] = {1e16, 9, 9, 1, 9, 9, -1e16, 9, 9, 1};
  EXPECT_EQ(vector_sum_strided(strided, 3, 4), 1.0);
  EXPECT_EQ(vector_sum_strided(strided + 1, 3, 3), 27.0);  // only the strided elements
}

TEST(VectorLoops, NonPositiveCountsDoNothing) {
  const double q[2] = {1, 2}, r[2] = {3, 4};
  // Any write shows against -1: the first axpy run over both elements would give 7 and 10.
  double p[2] = {-1, -1};
  for (int n : {0, -3}) {
    vector_axpy(p, q, r, n, 2.0);
    vector_axpy(p, p, r, n, 2.0);
    vector_add(p, q, r, n);
    vector_scale(q, p, 2.0, n);
    EXPECT_EQ(p[0], -1);
    EXPECT_EQ(p[1], -1);
    EXPECT_EQ(vector_sum(q, n), 0.0);
    EXPECT_EQ(vector_sum_strided(q, 1, n), 0.0);
  }
}

}  // namespace
