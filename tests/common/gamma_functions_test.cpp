/* Log-gamma, the regularized incomplete gamma function and the chi-square tail
   against reference values from mpmath at 40 digits (loggamma, gammainc) unless
   a comment names another source. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/gamma_functions.h"
#include "include/missing_values.h"

namespace {

// Drives the log-gamma, incomplete gamma and chi-square functions through tables of arguments and
// reference numbers, with SCOPED_TRACE naming the row that fails. incomplete_gamma hands back a
// status and writes both probabilities and the density through pointers, so the tests check the
// status before the numbers. Failure looks different at each level: log_gamma gives -99,
// incomplete_gamma gives status 1 with fixed outputs, and the chi-square functions give the
// standard missing value. That last one is compared by bit pattern through the small helper here,
// because a NaN is unequal even to itself.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(LogGamma, ReferenceValues) {
  struct Case {
    double x, expected;
  };
  const Case cases[] = {
      {1e-300, 6.9077552789821370518e+2}, {1e-5, 1.1512919692895825626e+1},
      {0.3, 1.0957979948180755606},       {0.7, 2.6086724653166656857e-1},
      {1.2, -8.5374090003315836884e-2},   {1.7, -9.5807697407065873788e-2},
      {3.3, 9.8709857789473440406e-1},    {9.99, 1.277931521435019336e+1},
      {14.9, 2.49241320022172783e+1},     {15, 2.51912211827386815e+1},  // Stirling from 15: ln 14!
      {20.5, 4.083150097453079811e+1},    {100, 3.5913420536957539878e+2},
      {1e6, 1.281550456914761166e+7},
      {0.5, 0.5723649429247001},          // ln sqrt(pi): half-integers by ln Gamma(1.5)
      {1.5, -0.12078223763524522},        {2.5, 2.8468287047291915963e-1},
      {7.5, 7.5343642367587329552},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    // The tolerance is relative, with a tiny absolute floor for results near zero. At 100 it
    // allows about 1.8e-13 on 359.13; at 1.2 it allows about 5e-17 on -0.085, which is roughly
    // four steps between neighbouring doubles.
    EXPECT_NEAR(log_gamma(c.x), c.expected, 5e-16 * std::fabs(c.expected) + 1e-17);
  }
}

TEST(LogGamma, FixedValues) {
  // Gamma(1) = Gamma(2) = 1, so the logarithm must be exactly 0; a relative tolerance would have
  // nothing to scale with here.
  EXPECT_EQ(log_gamma(1), 0.0);
  EXPECT_EQ(log_gamma(2), 0.0);
  EXPECT_EQ(log_gamma(0), -99.0);
  EXPECT_EQ(log_gamma(-3.5), -99.0);
  // A positive argument at the bottom of the normal range is also refused with -99, while 1e-300
  // in the table above still gets its true value, so the cut lies between the two.
  EXPECT_EQ(log_gamma(2.225073858507202e-308), -99.0);
}

TEST(StirlingSeries, IsLogGammaMinusStirlingsFormula) {
  for (double x : {15.0, 30.0, 250.0}) {
    SCOPED_TRACE(x);
    const double stirling = 0.5 * std::log(2 * M_PI) - x + (x - 0.5) * std::log(x);
    // The remainder is small (about 1/(12x), or 3.3e-4 at 250), but it is left over from
    // subtracting numbers of the size of lgamma, about 1128 there. The rounding error follows the
    // large numbers, so the tolerance does too.
    EXPECT_NEAR(stirling_series(x), std::lgamma(x) - stirling, 2e-14 * std::fabs(std::lgamma(x)));
  }
  // The next term of the series is smaller than 1/(12x) by a factor of 30x^2, or 3e17 at 1e8, so
  // in double precision the first term is the whole sum.
  EXPECT_NEAR(stirling_series(1e8), 1 / (12 * 1e8), 3e-16 / (12 * 1e8));
}

TEST(IncompleteGamma, ReferenceValues) {
  struct Case {
    double s, x, lower, upper, density;
  };
  const Case cases[] = {
      {0.5, 0.1, 3.4527915398142297956e-1, 6.5472084601857702044e-1, 1.6143422587153617967},  // shape < 1
      {0.5, 3, 9.8569412156457036047e-1, 1.4305878435429639526e-2, 1.6217391109880486742e-2},
      {0.001, 0.5, 9.9943993334352925011e-1, 5.6006665647074988868e-4, 1.2129196984382424777e-3},
      {2, 0.5, 9.0204010431049864594e-2, 9.0979598956895013541e-1, 3.032653298563167118e-1},
      {1, 1, 6.321205588285576784e-1, 3.678794411714423216e-1, 3.678794411714423216e-1},
      {3, 2, 3.2332358381693654053e-1, 6.7667641618306345947e-1, 2.7067056647322538379e-1},
      {4.5, 9, 9.648264605330152063e-1, 3.5173539466984793702e-2, 2.3203537112955242397e-2},
      {10, 10, 5.4207028552814779169e-1, 4.5792971447185220831e-1, 1.2511003572113329898e-1},
      {10, 12, 7.5760783832948765132e-1, 2.4239216167051234868e-1, 8.7364379903049433753e-2},
      {5, 20, 9.9998305525606993262e-1, 1.6944743930067383904e-5, 1.374102414959038552e-5},
      {20, 10, 3.4543419758568076822e-3, 9.9654565802414319232e-1, 3.7321626279975190437e-3},
      {30, 30, 5.2428301389368006904e-1, 4.7571698610631993096e-1, 7.2634526471591495193e-2},
      {100, 90, 1.582209891864301681e-1, 8.417790108135698319e-1, 2.5912028250157556498e-2},
      {100, 130, 9.9724959163269347372e-1, 2.750408367306526277e-3, 7.1138642944680241945e-4},
      {50, 0.2, 3.0427925814698014923e-100, 1.0, 7.5771524117622184956e-98},
      {250, 240, 2.6765006985401580081e-1, 7.3234993014598419919e-1, 2.1393268535884152888e-2},
  };
  // One probability is computed, the other is 1 minus it, so the smaller of
  // the two also carries an absolute error of a few 1e-17.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "s " << c.s << ", x " << c.x);
    double lower, upper, density;
    // The argument x comes before the shape s, although the table lists s first. ASSERT stops the
    // test on a bad status, before the outputs are compared.
    ASSERT_EQ(incomplete_gamma(c.x, c.s, &lower, &upper, &density), 0);
    EXPECT_NEAR(lower, c.lower, 2e-14 * c.lower + 2e-16);
    EXPECT_NEAR(upper, c.upper, 2e-14 * c.upper + 2e-16);
    // Unlike the probabilities, the density has no absolute allowance. In the row s = 50, x = 0.2
    // the lower tail of 3e-100 is only held to 2e-16, but the density of 7.6e-98 must be right to
    // 2e-14 of itself.
    EXPECT_NEAR(density, c.density, 2e-14 * c.density);
  }
}

TEST(IncompleteGamma, LargeShapes) {
  // References: mpmath quadrature of the gamma density at 30 digits.
  struct Case {
    double s, x, lower;
  };
  // The standard deviation is sqrt(s), about 44721 for s = 2e9. So 1.99995e9 lies 1.12 deviations
  // below the mean, giving 0.132, and 2e9 + 150000 lies 3.35 above it, giving 0.9996.
  const Case near_mean[] = {
      {2e9, 2e9 + 1000, 0.50892284856159811},
      {2e9, 1.99995e9, 0.13177584071085945},
      {2e9, 2e9 + 150000, 0.99960177498866234},
      {1.5e9, 1.5e9 + 3e4, 0.78071200442581433},
  };
  for (const Case &c : near_mean) {
    SCOPED_TRACE(c.x);
    double lower, upper, density;
    ASSERT_EQ(incomplete_gamma(c.x, c.s, &lower, &upper, &density), 0);
    EXPECT_NEAR(lower, c.lower, 1e-14);
    EXPECT_NEAR(upper, 1 - c.lower, 1e-14);
  }
  // Far from the mean the probabilities are beyond double range.
  for (double x : {1.9e9, 2.1e9}) {
    double lower, upper, density;
    ASSERT_EQ(incomplete_gamma(x, 2e9, &lower, &upper, &density), 0);
    // Both points are 1e8 from the mean, more than 2200 standard deviations, so the results must
    // be exactly 0 and 1 and not merely close.
    EXPECT_EQ(lower, x < 2e9 ? 0.0 : 1.0);
    EXPECT_EQ(upper, 1 - lower);
  }
}

TEST(IncompleteGamma, BoundaryArguments) {
  double lower, upper, density;
  // At x = 0 the density x^(s-1) e^-x / Gamma(s) depends on the shape: it is 1 for s = 1 and 0 for
  // s = 2.5. The probabilities do not change: nothing lies below 0.
  ASSERT_EQ(incomplete_gamma(0, 1, &lower, &upper, &density), 0);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(density, 1);
  ASSERT_EQ(incomplete_gamma(0, 2.5, &lower, &upper, &density), 0);
  EXPECT_EQ(density, 0);
  // A shape of 0 is accepted as the limit in which all the probability sits at 0, so everything
  // lies below x = 3.
  ASSERT_EQ(incomplete_gamma(3, 0, &lower, &upper, &density), 0);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 0);
  EXPECT_EQ(density, 0);
}

TEST(IncompleteGamma, FailuresAreReported) {
  struct Case {
    double x, s;
  };
  const Case cases[] = {
      {1, -0.5},
      {-1, 2},
      {std::numeric_limits<double>::quiet_NaN(), 2},
      {1e5, 1e5},  // the series needs far more than 2000 terms at the mean of a large shape
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "s " << c.s << ", x " << c.x);
    // The starting values differ from the failure values -2, -2 and 0, so a return that forgot to
    // store any one of them would be noticed.
    double lower = 0, upper = 0, density = 1;
    EXPECT_EQ(incomplete_gamma(c.x, c.s, &lower, &upper, &density), 1);
    EXPECT_EQ(lower, -2);
    EXPECT_EQ(upper, -2);
    EXPECT_EQ(density, 0);
  }
}

TEST(ChiSquareProb, UpperTail) {
  // 95% critical values for 1 and 10 degrees of freedom (mpmath, and any
  // printed chi-square table: 3.841, 18.307).
  EXPECT_NEAR(chi_square_prob_int(3.841458820694124, 1), 0.05, 1e-15);
  EXPECT_NEAR(chi_square_prob_int(18.307038053275146, 10), 0.05, 1e-15);
  EXPECT_NEAR(chi_square_prob(2, 2), std::exp(-1.0), 5e-16);  // closed form e^(-x/2) for 2 df
  EXPECT_NEAR(chi_square_prob(3.5, 4), std::exp(-1.75) * (1 + 1.75), 5e-16);  // (1 + x/2) e^(-x/2)
  // The tail from 0 upwards is the whole distribution, so 1 is expected exactly.
  for (int df : {1, 2, 7}) EXPECT_EQ(chi_square_prob_int(0, df), 1.0);
  EXPECT_EQ(chi_square_prob_int(5, 0), 0.0);
}

TEST(ChiSquareProb, FailureGivesStandardMissing) {
  // Chi-square with df degrees of freedom is the gamma function at shape df/2 and argument x/2, so
  // -2 means shape -1, which is outside the domain. The caller sees a missing value here and not
  // the -2 of incomplete_gamma.
  EXPECT_EQ(bits(chi_square_prob_int(3, -2)), MISSING_STANDARD_BITS);
  EXPECT_EQ(bits(chi_square_prob(3, -0.5)), MISSING_STANDARD_BITS);
  EXPECT_EQ(bits(chi_square_prob(-1, 3)), MISSING_STANDARD_BITS);
}

}  // namespace
