/* The chi-square upper tail far out, against closed forms evaluated with the C
   library's exp and erfc, and at the critical values of a published table. */
#include <gtest/gtest.h>

#include <cmath>

#include "common/gamma_functions.h"

namespace {

TEST(ChiSquareTails, ClosedFormsFarOut) {
  // Q for 1 df is erfc(sqrt(x/2)); for 2 df e^(-x/2); for 3 df erfc(sqrt(x/2)) +
  // sqrt(2x/pi) e^(-x/2); for 4 df (1 + x/2) e^(-x/2).
  struct Case {
    double x, df, expected, relative;
  };
  const double pi = 3.14159265358979323846;
  // Odd degrees of freedom go through the shape below 1 (or 1.5), where Q(s + 1)
  // minus the density loses about log10(x) digits far out.
  const Case cases[] = {
      {100, 1, std::erfc(std::sqrt(50.0)), 1e-12},
      {1400, 1, std::erfc(std::sqrt(700.0)), 1e-10},
      {60, 3, std::erfc(std::sqrt(30.0)) + std::sqrt(120 / pi) * std::exp(-30.0), 1e-12},
      {40, 2, std::exp(-20.0), 1e-14},
      {1000, 2, std::exp(-500.0), 1e-13},
      {1400, 2, std::exp(-700.0), 1e-13},  // near the smallest normal double
      {200, 4, 101 * std::exp(-100.0), 1e-13},
      {1e-10, 2, std::exp(-5e-11), 1e-15},  // the top of the tail: 1 - 5e-11
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << ", df " << c.df);
    EXPECT_NEAR(chi_square_prob(c.x, c.df), c.expected, c.relative * c.expected);
  }
}

TEST(ChiSquareTails, LowerTailNearZeroKeepsItsDigits) {
  // P for 2 df is 1 - e^(-x/2) = -expm1(-x/2); the lower side is computed directly.
  double lower, upper, density;
  ASSERT_EQ(incomplete_gamma(5e-11, 1, &lower, &upper, &density), 0);
  EXPECT_NEAR(lower, -std::expm1(-5e-11), 1e-15 * 5e-11);
}

TEST(ChiSquareTails, PublishedCriticalValues) {
  // Upper critical values, NIST/SEMATECH e-Handbook of Statistical Methods, section
  // 1.3.6.7.4 (three decimals, so the tail matches to about 2e-4 of itself).
  struct Case {
    double x;
    int df;
    double alpha;
  };
  const Case cases[] = {
      {9.236, 5, 0.10},    {11.070, 5, 0.05},   {15.086, 5, 0.01},    {31.410, 20, 0.05},
      {37.566, 20, 0.01},  {59.703, 30, 0.001}, {124.342, 100, 0.05}, {135.807, 100, 0.01},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << ", df " << c.df);
    EXPECT_NEAR(chi_square_prob_int(c.x, c.df), c.alpha, 2e-4 * c.alpha);
  }
}

}  // namespace
