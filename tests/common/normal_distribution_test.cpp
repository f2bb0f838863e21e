/* Normal distribution functions against independent reference values. Unless a
   comment says otherwise the references were computed with mpmath at 50 digits
   (ncdf, erf, log1p, and findroot on log ncdf for the quantile). */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/normal_distribution.h"
#include "include/missing_values.h"

namespace {

// Checks the normal distribution function, its inverse, the error function, the Mills ratio, the
// logarithms of both tails and log1p against fixed references. The rows are placed on both sides
// of the points where a function changes from one formula to another, since a wrong limit or
// coefficient shows there first. Tolerances follow the conditioning: near 1e-14 in the body, 1e-12
// far out in the tail, and exact equality where a result saturates. One test also feeds the
// quantile back into the distribution function to tie the two together.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// With an expected value of 0 the tolerance becomes 0 as well, so the comparison turns into an
// exact one. The rows at -40 and 40 in the log-tail table depend on this. A NaN result fails,
// because its difference is never within the tolerance.
void expect_relative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected));
}

struct ValueCase {
  double x, expected;
};

TEST(NormalCdf, ReferenceValues) {
  const ValueCase body[] = {
      {-8, 6.2209605742717841235e-16},  {-6, 9.865876450376981407e-10},
      {-5, 2.8665157187919391167e-7},   {-3, 1.3498980316300945267e-3},
      {-1.96, 2.4997895148220436213e-2}, {-1, 1.5865525393145705141e-1},
      {-0.6629, 2.5369730086823676568e-1},  // just above the erf/erfc switch at |x| = 0.66291
      {-0.5, 3.0853753872598689636e-1},  {-0.1, 4.6017216272297101633e-1},
      {1e-10, 5.0000000003989422804e-1}, {0.1, 5.3982783727702898367e-1},
      {0.6629, 7.4630269913176323432e-1}, {1, 8.4134474606854294859e-1},
      {1.96, 9.7500210485177956379e-1},  {3, 9.9865010196836990547e-1},
      {5, 9.9999971334842812081e-1},     {8, 9.999999999999993779e-1},
  };
  for (const ValueCase &c : body) {
    SCOPED_TRACE(c.x);
    expect_relative(normal_cdf(c.x), c.expected, 1e-14);
  }
  const ValueCase far_tail[] = {
      {-37.6, 1.0748112495870453993e-309},  // subnormal result
      {-37, 5.7255712225245768227e-300},
      {-30, 4.9067139271481870595e-198},
      {-20, 2.7536241186062336951e-89},
      {-10, 7.619853024160526066e-24},
  };
  for (const ValueCase &c : far_tail) {
    SCOPED_TRACE(c.x);
    // The tail behaves like e^(-x^2/2), so a rounding error in the exponent becomes a relative
    // error of the result. At -30 the exponent is 450, and one part in 1e16 of it already costs
    // about 5e-14, hence the wider 1e-12.
    expect_relative(normal_cdf(c.x), c.expected, 1e-12);
  }
}

TEST(NormalCdf, ExactValuesAndLimits) {
  EXPECT_EQ(normal_cdf(0.0), 0.5);
  EXPECT_EQ(normal_cdf(-0.0), 0.5);
  // A zero is returned just outside the cutoff, whereas -37.6 in the table above must still give a
  // subnormal number.
  EXPECT_EQ(normal_cdf(-37.7), 0.0);  // beyond |x| = 37.64 the tail is taken as 0
  EXPECT_EQ(normal_cdf(37.7), 1.0);
  EXPECT_EQ(normal_cdf(1500), 1.0);
  EXPECT_EQ(normal_cdf(-1500), 0.0);
  EXPECT_EQ(normal_cdf(INF), 1.0);
  EXPECT_EQ(normal_cdf(-INF), 0.0);
  EXPECT_TRUE(std::isnan(normal_cdf(NaN)));
}

TEST(NormalCdf, SymmetryAcrossTheRegionSwitch) {
  // Phi(x) + Phi(-x) = 1 with x on both sides of the switch at y = 0.46875.
  for (double x : {0.66, 0.6629, 0.663, 0.7, 2.5, 5.0}) {
    SCOPED_TRACE(x);
    // The switch is in y = |x| / sqrt(2): 0.6629 gives 0.46874, just below it, and 0.663 gives
    // 0.46881, just above. The tolerance is one step between doubles above 1, 2.2e-16.
    EXPECT_NEAR(normal_cdf(x) + normal_cdf(-x), 1.0, 2.3e-16);
  }
}

TEST(ErfValue, ReferenceValuesAndTheRegionSwitch) {
  const ValueCase cases[] = {
      {0.1, 1.124629160182848984e-1},   {0.46875, 4.9261347321793799159e-1},
      {0.46875000000000006, 4.9261347321793804187e-1},  // the next double, erfc side
      {1, 8.4270079294971486934e-1},    {2.5, 9.9959304798255504106e-1},
      {4, 9.9999998458274209972e-1},    {4.5, 9.9999999980338395585e-1},
      {6, 9.9999999999999997848e-1},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.x);
    expect_relative(erf_value(c.x), c.expected, 2.5e-16);
    // erf is odd, so each row is used with both signs and the negative side must be just as
    // accurate.
    expect_relative(erf_value(-c.x), -c.expected, 2.5e-16);
  }
  const double erfc_5 = 1.5374597944280348502e-12;
  // Just below 1 the doubles are 1.1e-16 apart, so this tolerance allows a miss of one step and no
  // more.
  EXPECT_NEAR(erf_value(-5), -(1 - erfc_5), 1.2e-16);
  EXPECT_EQ(erf_value(0.0), 0.0);
  expect_relative(erf_value(1e-300), 1e-300 * 1.1283791670955126, 2.5e-16);  // 2x/sqrt(pi)
  EXPECT_EQ(erf_value(30), 1.0);
  EXPECT_TRUE(std::isnan(erf_value(NaN)));
}

TEST(NormalQuantile, ReferenceValues) {
  // The references belong to the double nearest to each listed decimal, not to the decimal itself.
  // That is why 0.3 and 0.7 do not have mirrored references: they part at the 16th digit, since
  // 0.7 is stored slightly low. New rows need references computed the same way.
  const ValueCase cases[] = {
      {1e-310, -37.663060331949523732},    // subnormal probability, Newton in the far tail
      {1e-300, -37.047096299361199237},
      {1e-100, -21.273453560965324294},    {1e-20, -9.2623400897984075796},
      {1e-17, -8.4937932241095980661},     {9.9e-17, -8.2232871562020751258},
      {1e-16, -8.2220822161304356152},     // first probability of the rational form
      {1e-10, -6.3613409024040561991},     {1e-5, -4.2648907939228246102},
      {0.001, -3.0902323061678135354},     {0.01, -2.3263478740408410931},  // switch of forms
      {0.0100001, -2.3263441220136002482}, {0.025, -1.9599639845400542118},
      {0.1, -1.2815515655446004353},       {0.3, -0.52440051270804081597},
      {0.7, 0.52440051270804065631},       {0.975, 1.9599639845400538556},
      {0.999, 3.0902323061678132778},      {0.99999, 4.2648907939238407699},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.x);
    // The comparison is strict, so 9.9e-17 gets the wide tolerance and 1e-16, the first row of the
    // rational form, the narrow one.
    expect_relative(normal_quantile(c.x), c.expected, c.x < 1e-16 ? 1e-12 : 1e-14);
  }
  // Near the median the result is small; it must keep its relative accuracy.
  expect_relative(normal_quantile(0.49), -0.025068908258711058033, 1e-14);
  expect_relative(normal_quantile(0.5001), 2.5066283008800749239e-4, 1e-14);
  // 0.5 - 2^-40 is exactly representable, so the argument brings no rounding of its own. The
  // result is close to -2^-40 * sqrt(2 pi) = -2.28e-12.
  expect_relative(normal_quantile(0.5 - 0x1p-40), -2.2797651350911114627e-12, 1e-14);
}

TEST(NormalQuantile, FixedValuesAndDomain) {
  EXPECT_EQ(normal_quantile(0.5), 0.0);
  // The two ends give finite numbers instead of infinities, and they are not mirror images: -37.64
  // against 7.94. Callers cannot swap p for 1 - p and expect only the sign to change.
  EXPECT_EQ(normal_quantile(0.0), -37.64030867301702);
  EXPECT_EQ(normal_quantile(1.0), 7.941345326170997);
  // Only arguments outside [0, 1] and NaN give the missing value; 0 and 1 themselves are inside
  // the domain.
  for (double p : {-0.1, 1.1, NaN, -INF}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(bits(normal_quantile(p)), MISSING_STANDARD_BITS);
  }
}

TEST(NormalQuantile, InvertsTheDistributionFunction) {
  for (double p : {1e-200, 1e-50, 3e-9, 0.02, 0.2, 0.45, 0.8, 0.99}) {
    SCOPED_TRACE(p);
    // Going back through the distribution function enlarges the quantile's relative error by about
    // x^2 in the tail. For p = 1e-200, x is near -30.2 and the factor near 900, so tiny
    // probabilities need the wider tolerance.
    expect_relative(normal_cdf(normal_quantile(p)), p, p < 1e-16 ? 1e-12 : 1e-14);
  }
}

TEST(MillsRatio, DirectFormAndContinuedFraction) {
  // References: (1 - Phi(x)) / phi(x) with mpmath.
  const ValueCase cases[] = {
      {-12, 4.6589991499869441641e+31}, {-3, 2.2533489622034912058e+2}, {0, 1.2533141373155002512},
      {2, 4.2136922928805447322e-1},    {4.999, 1.9284407069824491657e-1},  // direct form
      {5, 1.9280810471531576488e-1},    // continued fraction from here on
      {6, 1.6237766089686746182e-1},    {10, 9.9028596471731921395e-2},  {40, 2.4984404205720571147e-2},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.x);
    // The ratio is positive for every x, so -1 cannot be mistaken for a stored result.
    double ratio = -1;
    EXPECT_EQ(mills_ratio(c.x, &ratio), 0);
    expect_relative(ratio, c.expected, c.x >= 5 ? 1e-15 : 1e-14);
  }
}

TEST(MillsRatio, UnsettledFractionIsReported) {
  double ratio = 0;
  // Status 1 is the only sign that the fraction did not settle, so callers have to test it before
  // using the ratio.
  EXPECT_EQ(mills_ratio(NaN, &ratio), 1);
  EXPECT_TRUE(std::isnan(ratio));  // the last value is stored all the same
}

TEST(LogNormalTails, ReferenceValues) {
  struct Case {
    double x, log_lower, log_upper;
  };
  const Case cases[] = {
      {-40, -8.0460844201375378817e+2, 0.0},
      {-6, -2.0736768949974705655e+1, -9.8658764552437573169e-10},  // continued fraction
      {-4.5, -1.2592419735713078666e+1, -3.3976788968344661445e-6},  // erfc form
      {-1, -1.8410216450092635058, -1.7275377902344988953e-1},
      {0, -6.9314718055994530942e-1, -6.9314718055994530942e-1},
      {2, -2.3012909328963488465e-2, -3.7831843336820319488},
      {6, -9.8658764552437573169e-10, -2.0736768949974705655e+1},
      {40, 0.0, -8.0460844201375378817e+2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    // Logarithms of probabilities cannot exceed 0, and the log density stays below -0.9, so a 1
    // left in place would fail every comparison.
    double lower = 1, upper = 1, density = 1;
    EXPECT_EQ(log_normal_tails(c.x, &lower, &upper, &density), 0);
    expect_relative(lower, c.log_lower, 1e-14);
    expect_relative(upper, c.log_upper, 1e-14);
    // The density comes back as a logarithm too. It grows like x^2, so the tolerance does the
    // same: at 40 the value is about -800.9 and 1.6e-12 is allowed.
    EXPECT_NEAR(density, -c.x * c.x / 2 - 0.5 * std::log(2 * M_PI), 1e-15 * (1 + c.x * c.x));
  }
}

TEST(Log1pValue, BothFormsAgreeWithTheLogarithm) {
  const ValueCase series[] = {
      {-0.03125, -3.1748698314580301157e-2}, {1e-10, 9.9999999995000003644e-11},
      {-0.02, -2.0202707317519448833e-2},    {0.03125, 3.0771658666753688371e-2},
  };
  for (const ValueCase &c : series) {
    SCOPED_TRACE(c.x);
    expect_relative(log1p_value(c.x), c.expected, 2.5e-16);
  }
  // Above 0.03125 it is ln(1 + x) of the rounded sum, which costs up to
  // 2^-53 / x in relative terms.
  expect_relative(log1p_value(0.0313), 3.0820142339886262976e-2, 4e-15);
  // 1 + 0.5 and 1 - 0.5 are exact in binary, so the rounding loss described above does not occur
  // and the narrow tolerance holds again.
  expect_relative(log1p_value(0.5), 4.0546510810816438198e-1, 2.5e-16);
  expect_relative(log1p_value(-0.5), -6.9314718055994530942e-1, 2.5e-16);
  EXPECT_EQ(log1p_value(0.0), 0.0);
  // At -1 the result is the missing value and not minus infinity, the same as for arguments below
  // -1.
  EXPECT_EQ(bits(log1p_value(-1)), MISSING_STANDARD_BITS);
  EXPECT_EQ(bits(log1p_value(-2)), MISSING_STANDARD_BITS);
}

}  // namespace
