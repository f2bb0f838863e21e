// Normal and logistic densities against closed forms, and the packed multivariate
// normal density against an independent dense computation with Eigen.
#include "engine/numerics/densities.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "include/missing_values.h"

namespace {

const double kPi = 3.14159265358979323846;

// Compares the raw 64 bits, so just the one standard missing code passes. A NaN with a different
// payload would fail here, and an ordinary == could not recognise a NaN at all. The memcpy reads
// the bits without breaking the aliasing rules.
bool is_standard_missing(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits == MISSING_STANDARD_BITS;
}

TEST(NormalDensity, MatchesClosedForm) {
  EXPECT_DOUBLE_EQ(normal_pdf(0.0, 0.0, 1.0), 0.3989422804014327);
  struct Case { double x, mean, sd; };
  // The tolerance below is absolute. The second case has z = (-2.5 - 1) / 0.5 = -7 and a density
  // near 1.8e-11, so 1e-15 still leaves about four significant digits to compare there.
  const Case cases[] = {{1.0, 0.0, 1.0}, {-2.5, 1.0, 0.5}, {3.0, 3.0, 4.0}, {10.0, -2.0, 2.0}};
  for (const Case &c : cases) {
    const double z = (c.x - c.mean) / c.sd;
    EXPECT_NEAR(normal_pdf(c.x, c.mean, c.sd), std::exp(-z * z / 2) / (std::sqrt(2 * kPi) * c.sd),
                1e-15)
        << c.x << " " << c.mean << " " << c.sd;
  }
  EXPECT_DOUBLE_EQ(std_normal_pdf(1.5), std::exp(-1.125) / std::sqrt(2 * kPi));
  EXPECT_EQ(std_normal_pdf(40.0), 0.0);  // exp(-800) is below the guard
  // A standard deviation of zero or below has no density. The result must be the missing code, not
  // the infinity or negative number that dividing by sd would give.
  EXPECT_TRUE(is_standard_missing(normal_pdf(1.0, 0.0, 0.0)));
  EXPECT_TRUE(is_standard_missing(normal_pdf(1.0, 0.0, -1.0)));
}

TEST(NormalDensity, IndependentProductOfStandardDensities) {
  const double zero[2] = {0.0, 0.0};
  // At the origin both exponents vanish, leaving (1 / sqrt(2 pi))^2 = 1 / (2 pi), about 0.159.
  EXPECT_DOUBLE_EQ(std_mvn_pdf_independent(zero, 2), 1.0 / (2 * kPi));
  const double z[3] = {1.0, -2.0, 0.5};
  double product = 1.0;
  // The squares sum to 1 + 4 + 0.25 = 5.25, so the product is exp(-2.625) / (2 pi)^1.5, about
  // 0.0046. Dividing by it below makes the tolerance relative.
  for (double v : z) product *= std::exp(-v * v / 2) / std::sqrt(2 * kPi);
  EXPECT_NEAR(std_mvn_pdf_independent(z, 3) / product, 1.0, 1e-14);
}

TEST(LogisticFunctions, MatchClosedFormsAndStayFiniteInTheTails) {
  for (double x : {-3.0, -0.5, 0.0, 0.7, 4.0}) {
    const double location = 0.5, scale = 1.7;
    const double cdf = 1.0 / (1.0 + std::exp(-(x - location) / scale));
    EXPECT_NEAR(logistic_cdf(x, location, scale), cdf, 1e-15) << x;
    // The logistic density is the derivative of its distribution function, F (1 - F) / scale, so
    // the value already computed for the cdf serves both checks.
    EXPECT_NEAR(logistic_pdf(x, location, scale), cdf * (1 - cdf) / scale, 1e-15) << x;
  }
  EXPECT_DOUBLE_EQ(std_logistic_cdf(0.0), 0.5);
  EXPECT_DOUBLE_EQ(std_logistic_pdf(0.0), 0.25);
  // exp(800) overflows a double, and a density written as e^u / (1 + e^u)^2 would become inf /
  // inf, a NaN. The exact comparisons with 0 and 1 reject a NaN as well as a small residue.
  EXPECT_EQ(logistic_cdf(-800.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(logistic_cdf(800.0, 0.0, 1.0), 1.0);
  EXPECT_EQ(logistic_pdf(-800.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(logistic_pdf(800.0, 0.0, 1.0), 0.0);
  // Far enough out that (1 + e^u)^2 would overflow, yet the density is representable.
  EXPECT_NEAR(std_logistic_pdf(-400.0) / std::exp(-400.0), 1.0, 1e-12);
  EXPECT_TRUE(is_standard_missing(logistic_pdf(0.0, 0.0, 0.0)));
  EXPECT_TRUE(is_standard_missing(logistic_cdf(0.0, 0.0, -2.0)));
}

// Stores the lower triangle by rows with the diagonal, so m(i, j) lands at i (i + 1) / 2 + j; a 3
// x 3 matrix gives six values. The upper triangle is never read, so m has to be symmetric.
std::vector<double> pack(const Eigen::MatrixXd &m) {
  std::vector<double> packed;
  for (int i = 0; i < m.rows(); ++i)
    for (int j = 0; j <= i; ++j) packed.push_back(m(i, j));
  return packed;
}

// The density written out from the definition with a dense inverse and determinant.
double dense_mvn_pdf(const Eigen::VectorXd &x, const Eigen::VectorXd &mean, const Eigen::MatrixXd &s) {
  const Eigen::VectorXd d = x - mean;
  const double quadratic = d.dot(s.inverse() * d);
  return std::exp(-quadratic / 2) / std::sqrt(std::pow(2 * kPi, double(x.size())) * s.determinant());
}

TEST(PackedMultivariateNormal, AgreesWithDenseComputation) {
  Eigen::MatrixXd s(3, 3);
  // The leading minors are 2, 2.64 and 1.548, so the matrix is positive definite and its
  // determinant is 1.548.
  s << 2.0, 0.6, -0.4,
       0.6, 1.5, 0.3,
      -0.4, 0.3, 0.8;
  Eigen::VectorXd x(3), mean(3);
  x << 0.3, -1.2, 0.9;
  mean << 0.1, 0.2, -0.3;
  const double expected = dense_mvn_pdf(x, mean, s);

  // Covariance given: replaced by its inverse, determinant returned.
  std::vector<double> a = pack(s);
  double det = 0.0;
  EXPECT_NEAR(mvn_pdf_packed(x.data(), mean.data(), a.data(), 3, 0, &det) / expected, 1.0, 1e-13);
  EXPECT_NEAR(det, s.determinant(), 1e-13);
  const std::vector<double> inverse = pack(s.inverse());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], inverse[i], 1e-13) << i;

  // Inverse given, the usual call.
  std::vector<double> given = pack(s.inverse());
  // With the flag at 1 the determinant is an input, and it belongs to the covariance, not to the
  // inverse passed beside it: 1.548, not 1 / 1.548.
  double given_det = s.determinant();
  EXPECT_NEAR(mvn_pdf_packed(x.data(), mean.data(), given.data(), 3, 1, &given_det) / expected, 1.0,
              1e-13);
}

TEST(PackedMultivariateNormal, SmallDeterminantSurvivesTheDecimalExponent) {
  // Five variances of 1e-4: det 1e-20 and density (2 pi)^(-5/2) 1e10 at the mean.
  const int n = 5;
  std::vector<double> a(n * (n + 1) / 2, 0.0);
  // The diagonal of packed row i sits at i (i + 1) / 2 + i, here 0, 2, 5, 9 and 14 of the 15
  // entries.
  for (int i = 0; i < n; ++i) a[i * (i + 1) / 2 + i] = 1e-4;
  const std::vector<double> x(n, 0.0);
  double det = 0.0;
  EXPECT_NEAR(mvn_pdf_packed(x.data(), x.data(), a.data(), n, 0, &det) /
                  (1e10 / std::pow(2 * kPi, 2.5)),
              1.0, 1e-12);
  // Checked as a ratio, because an absolute tolerance of 1e-12 would accept a determinant of 0 in
  // place of 1e-20.
  EXPECT_NEAR(det / 1e-20, 1.0, 1e-12);
}

TEST(PackedMultivariateNormal, UnusableMatrixGivesMissing) {
  const double x[2] = {0.0, 0.0};
  // This is [[1, 2], [2, 1]], with eigenvalues 3 and -1; after the first pivot of 1 the second is
  // 1 - 4 = -3.
  double not_positive_definite[3] = {1.0, 2.0, 1.0};
  double det = 0.0;
  EXPECT_TRUE(is_standard_missing(mvn_pdf_packed(x, x, not_positive_definite, 2, 0, &det)));
  // The identity is a valid inverse, so the determinant alone must cause the missing result in the
  // next two calls.
  double inverse[3] = {1.0, 0.0, 1.0};
  double zero_det = 0.0;
  EXPECT_TRUE(is_standard_missing(mvn_pdf_packed(x, x, inverse, 2, 1, &zero_det)));
  double negative_det = -1.0;
  EXPECT_TRUE(is_standard_missing(mvn_pdf_packed(x, x, inverse, 2, 1, &negative_det)));
}

}  // namespace
