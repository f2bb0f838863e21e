// Gauss-Hermite rule for the normal distribution: closed-form rules for q = 1, 2, 3
// and exactness for every even moment the rule integrates exactly, up to q = 99.
#include "engine/numerics/gauss_hermite.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Closed forms: the nodes are the zeros of He_q (He_2 = z^2 - 1, He_3 = z^3 - 3z), the
// weights q! / (q He_{q-1}(z))^2 (Abramowitz and Stegun 25.4.46, standardised to N(0,1)).
struct ClosedFormRule {
  int q;
  double mean;
  double sd;
  std::vector<double> nodes;
  std::vector<double> weights;
};

TEST(GaussHermiteNormal, MatchesClosedFormRules) {
  const double r3 = std::sqrt(3.0);
  const ClosedFormRule cases[] = {
      {1, 0.0, 1.0, {0.0}, {1.0}},
      {1, 2.5, 3.0, {2.5}, {1.0}},
      {2, 0.0, 1.0, {-1.0, 1.0}, {0.5, 0.5}},
      {2, 1.0, 2.0, {-1.0, 3.0}, {0.5, 0.5}},
      {3, 0.0, 1.0, {-r3, 0.0, r3}, {1.0 / 6, 2.0 / 3, 1.0 / 6}},
      {3, -1.0, 0.5, {-1.0 - 0.5 * r3, -1.0, -1.0 + 0.5 * r3}, {1.0 / 6, 2.0 / 3, 1.0 / 6}},
  };
  for (const ClosedFormRule &c : cases) {
    SCOPED_TRACE(testing::Message() << "q=" << c.q << " mean=" << c.mean << " sd=" << c.sd);
    std::vector<double> nodes(c.q), weights(c.q);
    ASSERT_EQ(gauss_hermite_normal(c.q, c.mean, c.sd, nodes.data(), weights.data()), GAUSS_HERMITE_OK);
    for (int i = 0; i < c.q; ++i) {
      EXPECT_NEAR(nodes[i], c.nodes[i], 1e-14);
      EXPECT_NEAR(weights[i], c.weights[i], 1e-15);
    }
  }
}

// A q-point Gauss rule integrates polynomials up to degree 2q - 1 exactly, and
// E[Z^(2m)] = (2m - 1)!! for Z ~ N(0, 1). The tiny outer weights of large rules carry
// the high moments, so this also checks their relative accuracy.
TEST(GaussHermiteNormal, IntegratesEvenMomentsExactlyUpTo99Points) {
  for (int q = 1; q <= 99; ++q) {
    std::vector<double> nodes(q), weights(q);
    ASSERT_EQ(gauss_hermite_normal(q, 0.0, 1.0, nodes.data(), weights.data()), GAUSS_HERMITE_OK)
        << "q=" << q;
    double double_factorial = 1.0;  // (2m - 1)!!
    for (int m = 0; 2 * m < 2 * q; ++m) {
      if (m > 0) double_factorial *= 2 * m - 1;
      double moment = 0.0;
      for (int i = 0; i < q; ++i) moment += weights[i] * std::pow(nodes[i], 2 * m);
      ASSERT_NEAR(moment / double_factorial, 1.0, 1e-12) << "q=" << q << " 2m=" << 2 * m;
    }
    for (int i = 1; i < q; ++i) ASSERT_LT(nodes[i - 1], nodes[i]) << "q=" << q;
  }
}

TEST(GaussHermiteNormal, RejectsUnusableArguments) {
  double node = 7.0, weight = 7.0;
  EXPECT_EQ(gauss_hermite_normal(0, 0.0, 1.0, &node, &weight), GAUSS_HERMITE_BAD_COUNT);
  EXPECT_EQ(gauss_hermite_normal(1, 0.0, 0.0, &node, &weight), GAUSS_HERMITE_BAD_SCALE);
  EXPECT_EQ(gauss_hermite_normal(1, 0.0, NAN, &node, &weight), GAUSS_HERMITE_BAD_SCALE);
  EXPECT_EQ(node, 7.0);
  EXPECT_EQ(weight, 7.0);
}

}  // namespace
