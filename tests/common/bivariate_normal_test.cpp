/* Bivariate normal distribution function and Owen's T against closed forms and
   reference values from mpmath at 40 digits (quadrature of phi(u) Phi((h - rho
   u)/sqrt(1 - rho^2)) over u <= k, and of Owen's T integral). */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/bivariate_normal.h"
#include "common/normal_distribution.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  double h, k, rho, expected;
};

double bvn(double h, double k, double rho) {
  int error = -1;
  const double value = bivariate_normal_cdf(h, k, rho, &error);
  EXPECT_EQ(error, 0);
  return value;
}

TEST(BivariateNormal, ExampleValuesToEveryPrintedDigit) {
  EXPECT_NEAR(bvn(-1, 0.7, -0.6), 0.0637230734, 5e-11);   // Owen's formula
  EXPECT_NEAR(bvn(0.5, 0.3, 0.4), 0.4838023415, 5e-11);   // Owen's formula
  EXPECT_NEAR(bvn(0, 0.7, 0.4), 0.4295311578, 5e-11);     // one limit 0: direct integration
}

TEST(BivariateNormal, ReferenceValuesOnEveryPath) {
  const Case cases[] = {
      {-1, 0.7, -0.6, 6.3723073439011481647e-2},
      {0.5, 0.3, 0.4, 4.8380234149034387875e-1},
      {1.5, -0.5, 0.3, 2.9984266424007523996e-1},
      {-2, -1, 0.9, 2.2501572916410804287e-2},
      {2, 3, -0.95, 9.7589997002019069827e-1},
      {-0.5, -0.5, 0.5, 1.6331952130906337174e-1},
      {0.3, 1.2, -0.3, 5.2597956664649388859e-1},
      {-3, 2.5, 0.7, 1.3498980316029099598e-3},
      {1, 1, 0.999, 8.3702768807235625647e-1},
      {0.5, 0.5, -0.9999, 3.8292492254802620728e-1},
      {4, -4, 0.2, 3.1671229509804985241e-5},
      {-5, -6, 0.6, 5.1962710627354544e-11},
      {0.2, -0.1, -0.5, 1.8501114464877906091e-1},
      {-1.2, 0.4, 5e-10, 7.5419163698994159062e-2},  // small-rho expansion
      {0, 0.7, 0.4, 4.2953115782553050178e-1},       // direct integration
      {0.7, 0, -0.8, 2.7458946986688496603e-1},
      {-0.4, 0, 0.3, 2.1693929618534193467e-1},
      {1e-13, 2, 0.5, 4.9797352688245798706e-1},
      {3e-13, -4e-13, 0.6, 3.5241638234954677429e-1},  // both limits near 0
      {1.3, 0.2, 1, 5.7925970943910302738e-1},          // rho = 1
      {-0.3, 0.8, -1, 1.7023317922765069422e-1},        // rho = -1
      {0.25, -0.25, -1, 0},
      {-0.3, 0.300000005, -1, 1.906939085454325921e-9}, // rho = -1, limits just apart
  };
  // Owen's formula adds and subtracts terms of order 1/2, so a small
  // probability carries an absolute error of a few 1e-17 besides the relative one.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << ", " << c.k << ", " << c.rho);
    const double tolerance = 1e-14 * c.expected + 2e-16;
    EXPECT_NEAR(bvn(c.h, c.k, c.rho), c.expected, tolerance);
    EXPECT_NEAR(bvn(c.k, c.h, c.rho), c.expected, tolerance);  // symmetric in h, k
  }
}

TEST(BivariateNormal, ClosedForms) {
  for (double rho : {-0.99, -0.5, 0.2, 0.5, 0.9}) {
    SCOPED_TRACE(rho);
    EXPECT_NEAR(bvn(0, 0, rho), 0.25 + std::asin(rho) / (2 * M_PI), 1e-16);
  }
  EXPECT_NEAR(bvn(0, 0, 0.5), 1.0 / 3.0, 1e-16);
  EXPECT_EQ(bvn(0, 0, 0), 0.25);
  for (double h : {-2.0, -0.3, 0.0, 1.7}) {
    for (double k : {-1.1, 0.4, 3.0}) {
      SCOPED_TRACE(testing::Message() << h << ", " << k);
      EXPECT_NEAR(bvn(h, k, 0), normal_cdf(h) * normal_cdf(k), 1e-16);
      EXPECT_EQ(bvn(h, k, 1), normal_cdf(std::fmin(h, k)));
      EXPECT_NEAR(bvn(h, k, -1), std::fmax(0.0, normal_cdf(h) + normal_cdf(k) - 1), 1e-15);
    }
  }
}

TEST(BivariateNormal, InfiniteLimits) {
  for (double rho : {-0.7, 0.0, 0.3, 1.0}) {
    SCOPED_TRACE(rho);
    EXPECT_EQ(bvn(-40, 0.5, rho), 0.0);
    EXPECT_EQ(bvn(0.5, -40, rho), 0.0);
    EXPECT_EQ(bvn(40, 0.3, rho), normal_cdf(0.3));
    EXPECT_EQ(bvn(-1.2, 40, rho), normal_cdf(-1.2));
  }
}

TEST(BivariateNormal, InvalidCorrelationAndNaN) {
  for (double rho : {1.0000001, -1.5}) {
    int error = 0;
    EXPECT_EQ(bivariate_normal_cdf(0.2, 0.3, rho, &error), -1);
    EXPECT_EQ(error, 1);
  }
  int error = -1;
  EXPECT_TRUE(std::isnan(bivariate_normal_cdf(NaN, 0.3, 0.2, &error)));
  EXPECT_EQ(error, 0);
}

TEST(OwensT, ReferenceValuesOnEveryPath) {
  struct TCase {
    double h, a, expected;
  };
  const TCase cases[] = {
      {0.5, 0.1, 1.3993020236280155014e-2},    // Owen's series
      {0.3, 0.12, 1.8167407800394215156e-2},
      {3.4, 0.1, 4.8070155435651269063e-5},
      {4, 0.05, 2.6496413857532783796e-6},     // integration (h >= 3.5)
      {5, 0.3, 1.2609125674824890773e-7},
      {0.5, 0.5, 6.4488602847503757028e-2},    // integration (a >= 0.13)
      {2, 0.9, 1.0928598829162457005e-2},
      {0, 0.7, 9.7200056107107389998e-2},
      {1, 1, 6.6741882165700966623e-2},        // a = 1
      {1.5, 0.9999999999995, 3.1171999563735983535e-2},  // within 1e-12 of 1
      {0.7, 1e-13, 1.2457129624165275245e-14}, // a near 0
      {0.2, 2, 1.6998767338635936976e-1},      // reflection for a > 1
      {0.1, 1.5, 1.5522802187222504537e-1},
      {3, 20, 6.7494901581504726333e-4},
      {-1, 0.4, 3.5812079586192180052e-2},     // even in h
      {1, -0.4, -3.5812079586192180052e-2},    // odd in a
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << ", " << c.a);
    EXPECT_NEAR(owens_t(c.h, c.a), c.expected, 2e-15 * std::fabs(c.expected));
  }
  EXPECT_EQ(owens_t(40, 0.5), 0.0);  // exp(-h^2/2) underflows
}

TEST(OwensT, XMinusAtanWithoutCancellation) {
  struct XCase {
    double x, expected;
  };
  const XCase cases[] = {
      {1e-5, 3.3333333331333341514e-16}, {0.05, 4.1604278057238596915e-5},
      {-0.07, -1.139983653575007375e-4}, {0.1, 3.3134750883797267652e-4},
      {0.1000001, 3.3134849893796276494e-4}, {0.5, 3.6352390999193883786e-2},
      {3, 1.7509542276017455742},
  };
  for (const XCase &c : cases) {
    SCOPED_TRACE(c.x);
    // Above 0.1 the difference x - atan(x) itself cancels about two digits.
    EXPECT_NEAR(x_minus_atan(c.x), c.expected, (c.x > 0.1 ? 5e-14 : 3e-16) * std::fabs(c.expected));
  }
}

TEST(BivariateIntegrands, ReadTheirParameterBlocks) {
  double owen_params[OWEN_T_PARAM_COUNT] = {NaN, NaN, NaN, NaN, 0.72};
  double value = -1;
  EXPECT_EQ(owen_t_integrand(0.5, owen_params, &value), 0);
  EXPECT_NEAR(value, std::exp(-0.72 * 1.25) / (2 * M_PI * 1.25), 1e-17);

  double density_params[4] = {0.4, -0.3, NaN, 0.8};  // the third is not read
  EXPECT_EQ(normal_density_cdf_integrand(1.1, density_params, &value), 0);
  EXPECT_NEAR(value, std::exp(-0.49 / 2) / std::sqrt(2 * M_PI) * normal_cdf(-0.3 + 0.88), 1e-16);
}

}  // namespace
