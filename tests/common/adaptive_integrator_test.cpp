/* Adaptive integrator: integrals with closed forms over the three range types,
   and each way a call can fail. */
#include <gtest/gtest.h>

#include <cmath>

#include "common/adaptive_integrator.h"

namespace {

// This is 2^-53, half the gap between 1 and the next larger double.
constexpr double HALF_EPSILON = 1.110223024625157e-16;

// The integral over [0, 1] is 4 atan(1) = pi. Like the other integrands, it delivers its value
// through the pointer and keeps the return value for status, 0 meaning success.
int four_over_one_plus_square(double x, void *, double *value) {
  *value = 4 / (1 + x * x);
  return 0;
}
int exp_minus(double x, void *, double *value) {
  *value = std::exp(-x);
  return 0;
}
int gaussian(double x, void *, double *value) {
  *value = std::exp(-x * x / 2);
  return 0;
}
int odd_gaussian(double x, void *, double *value) {  // vanishes at 0
  *value = x * std::exp(-x * x);
  return 0;
}
int shifted_odd(double x, void *, double *value) {  // integral 0, not 0 at 1
  *value = std::sin(x) * std::exp(-x * x);
  return 0;
}
int singular_at_one(double x, void *, double *value) {  // (2 - x)^2 / sqrt(x - 1)
  *value = (2 - x) * (2 - x) / std::sqrt(x - 1);
  return 0;
}
// The value is finite at every point, so a failure has to come from accumulating the terms and not
// from the integrand.
int huge(double, void *, double *value) {
  *value = 1e160;
  return 0;
}
// The count is raised before the comparison, so calls one to five succeed and the sixth reports
// failure.
int fails_after_five(double x, void *params, double *value) {
  int *calls = static_cast<int *>(params);
  *value = std::exp(-x * x);
  return ++*calls > 5 ? 1 : 0;
}

// Value initialization leaves the limits, params, strict, max_points, tolerance_switch and
// log_scale at zero, so a test sets just the fields it needs. Finite ranges must have their limits
// filled in afterwards.
IntegrationRecord record_for(IntegrationRange range, Integrand f, double centre, double step) {
  IntegrationRecord r{};
  r.tolerance = HALF_EPSILON;
  r.range_type = range;
  r.integrand = f;
  r.centre = centre;
  r.initial_step = step;
  r.max_halvings = 15;
  r.test_mode = 1;
  return r;
}

TEST(AdaptiveIntegrate, ClosedForms) {
  struct Case {
    const char *name;
    IntegrationRecord record;
    double expected, tolerance;
  };
  IntegrationRecord pi = record_for(RANGE_FINITE, four_over_one_plus_square, 0.5, 0.5);
  pi.lower = 0;
  pi.upper = 1;
  IntegrationRecord exponential = record_for(RANGE_HALF_LINE, exp_minus, 1, 0.5);
  IntegrationRecord shifted_exponential = record_for(RANGE_HALF_LINE, exp_minus, 0, 0.5);  // centre replaced
  shifted_exponential.lower = 2;
  IntegrationRecord bell = record_for(RANGE_WHOLE_LINE, gaussian, 0, 0.5);
  IntegrationRecord off_centre_bell = record_for(RANGE_WHOLE_LINE, gaussian, 1.5, 0.7);
  // The table copies the records, so limits such as lower = 2 have to be set before this point.
  const Case cases[] = {
      {"4/(1+x^2) over [0,1]", pi, M_PI, 2e-15},
      {"exp(-x) over [0,inf)", exponential, 1, 2e-15},
      {"exp(-x) over [2,inf)", shifted_exponential, std::exp(-2.0), 2e-16},
      {"exp(-x^2/2) over the line", bell, std::sqrt(2 * M_PI), 4e-15},
      {"the same, off centre", off_centre_bell, std::sqrt(2 * M_PI), 4e-15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The integrator writes its progress into the record, so it works on a copy of the constant
    // case.
    IntegrationRecord r = c.record;
    double result = -1;
    ASSERT_EQ(adaptive_integrate(&r, &result), 0);
    EXPECT_NEAR(result, c.expected, c.tolerance);
    EXPECT_EQ(r.estimate, result);
    EXPECT_LE(r.halvings, r.max_halvings);
  }
}

// The integrand is exactly 0 at the chosen centre, and the call reports that as a failure. The 123
// here and in later tests is a marker showing that a failed call leaves the result alone.
TEST(AdaptiveIntegrate, VanishingCentreFails) {
  IntegrationRecord r = record_for(RANGE_WHOLE_LINE, odd_gaussian, 0, 0.5);
  double result = 123;
  EXPECT_EQ(adaptive_integrate(&r, &result), 1);
  EXPECT_EQ(result, 123);
}

TEST(AdaptiveIntegrate, NoHalvingsAllowedFails) {
  IntegrationRecord r = record_for(RANGE_HALF_LINE, exp_minus, 1, 0.5);
  r.max_halvings = 0;
  double result = 123;
  EXPECT_EQ(adaptive_integrate(&r, &result), 1);
  EXPECT_EQ(result, 123);
  // The estimate in the record can be filled even though the call failed, so the return code has
  // to be checked before it is used.
  EXPECT_NEAR(r.estimate, 1, 1e-3);  // the first level was formed
}

TEST(AdaptiveIntegrate, IntegrandFailureStopsTheCall) {
  int calls = 0;
  IntegrationRecord r = record_for(RANGE_WHOLE_LINE, fails_after_five, 0, 0.5);
  r.params = &calls;
  double result = 123;
  EXPECT_EQ(adaptive_integrate(&r, &result), 1);
  // Exactly six evaluations show that the integrator stops at the first failure and asks for no
  // further points.
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(result, 123);
}

TEST(AdaptiveIntegrate, RunningSumOverflowFails) {
  IntegrationRecord r = record_for(RANGE_WHOLE_LINE, huge, 0, 0.5);
  double result = 123;
  EXPECT_EQ(adaptive_integrate(&r, &result), 1);
  EXPECT_EQ(r.overflow, 1);
}

TEST(AdaptiveIntegrate, AbsoluteTestAcceptsAZeroIntegral) {
  // The integral is 0; only test mode 0 has an absolute floor to accept it by.
  IntegrationRecord absolute = record_for(RANGE_WHOLE_LINE, shifted_odd, 1, 0.5);
  absolute.test_mode = 0;
  double result = 123;
  ASSERT_EQ(adaptive_integrate(&absolute, &result), 0);
  EXPECT_NEAR(result, 0, 1e-15);

  // The same integral under the relative test has nothing to settle against, because the change is
  // measured against an estimate that itself tends to 0.
  IntegrationRecord relative = record_for(RANGE_WHOLE_LINE, shifted_odd, 1, 0.5);
  result = 123;
  EXPECT_EQ(adaptive_integrate(&relative, &result), 1);
  EXPECT_EQ(result, 123);
}

// The coarse initial step of 2.0 leaves room for several halvings, so the two thresholds, 1e-4 and
// 1e-6 for a tolerance of 1e-8, stop at different levels.
TEST(AdaptiveIntegrate, ToleranceSwitchTightensTheRelativeTest) {
  auto run = [](int tolerance_switch) {
    IntegrationRecord r = record_for(RANGE_FINITE, four_over_one_plus_square, 0.5, 2.0);
    r.lower = 0;
    r.upper = 1;
    r.tolerance = 1e-8;
    r.tolerance_switch = tolerance_switch;
    double result;
    EXPECT_EQ(adaptive_integrate(&r, &result), 0);
    return r;
  };
  const IntegrationRecord loose = run(0), tight = run(TIGHT_TOLERANCE_SWITCH);
  EXPECT_LT(loose.relative_change, 1e-4);  // sqrt(1e-8)
  EXPECT_LT(tight.relative_change, 1e-6);  // (1e-8)^(3/4)
  EXPECT_GT(tight.halvings, loose.halvings);
}

TEST(AdaptiveIntegrate, EndpointCollapse) {
  // (2 - x)^2 / sqrt(x - 1) over [1, 2], integral B(1/2, 3) = 16/15: the
  // weighted terms near x = 1 decay only like sqrt(s), so the abscissa rounds
  // onto the endpoint while they still matter; near x = 2 they vanish early.
  auto singular = [] {
    IntegrationRecord r = record_for(RANGE_FINITE, singular_at_one, 1.5, 0.5);
    r.lower = 1;
    r.upper = 2;
    return r;
  };
  IntegrationRecord strict = singular();
  // With strict set, an abscissa that rounds onto an endpoint while its terms still matter makes
  // the call fail, and the record keeps where it happened.
  strict.strict = 1;
  double result = 123;
  EXPECT_EQ(adaptive_integrate(&strict, &result), 1);
  EXPECT_EQ(strict.endpoint_hit, 1);
  EXPECT_EQ(strict.collapsed_abscissa, 1.0);
  EXPECT_GT(strict.collapsed_value, 0);
  EXPECT_EQ(result, 123);

  IntegrationRecord lenient = singular();
  EXPECT_EQ(adaptive_integrate(&lenient, &result), 0);
  // The collapse is flagged here too although the call succeeds, so the flag alone does not mean
  // failure. Near x = 1 the integrand behaves like 1/sqrt(x - 1), so a lost width of 1.1e-16 costs
  // about 2 sqrt(1.1e-16) = 2.1e-8.
  EXPECT_EQ(lenient.endpoint_hit, 1);
  EXPECT_NEAR(result, 16.0 / 15.0, 1e-6);  // the truncated sliver near x = 1 is about 2e-8
}

TEST(AdaptiveIntegrate, PointCeilingEndsTheHalvings) {
  // With a tolerance no halving can meet, the point ceiling (at least 32767
  // per side, or max_points when larger) ends the call before max_halvings.
  auto unreachable = [](int max_points) {
    IntegrationRecord r = record_for(RANGE_FINITE, singular_at_one, 1.5, 0.5);
    r.lower = 1;
    r.upper = 2;
    r.tolerance = 1e-300;
    r.max_halvings = 40;
    r.max_points = max_points;
    double result = 123;
    EXPECT_EQ(adaptive_integrate(&r, &result), 1);
    EXPECT_EQ(result, 123);
    return r.halvings;
  };
  // A request of 100 is below the built-in 32767 and changes nothing, while 1 << 20 = 1048576 is
  // 32 times larger. As each halving about doubles the points, that allows roughly five more
  // halvings, still short of 40.
  const int default_ceiling = unreachable(0), small_request = unreachable(100), raised = unreachable(1 << 20);
  EXPECT_LT(default_ceiling, 40);
  EXPECT_EQ(small_request, default_ceiling);
  EXPECT_GT(raised, default_ceiling);
  EXPECT_LT(raised, 40);
}

// The integrand reports exp(-x^2/2) scaled by 10^-exponent, switching the
// exponent as it crosses x = 1; the integrator must rescale what it holds.
struct ScaledGaussian {
  // The integrand needs the record being integrated, since it reports its scale by writing the
  // exponent there.
  IntegrationRecord *record;
};
int scaled_gaussian(double x, void *params, double *value) {
  IntegrationRecord *r = static_cast<ScaledGaussian *>(params)->record;
  // The true value is the reported one times 10^exponent. At x = 2 the exponent is -5, so exp(-2)
  // = 0.1353 is reported as about 13534.
  r->exponent = x > 1 ? -5 : 0;
  *value = std::exp(-x * x / 2) * std::pow(10.0, -r->exponent);
  return 0;
}

TEST(AdaptiveIntegrate, LogScaleFollowsTheIntegrandsExponent) {
  IntegrationRecord r = record_for(RANGE_WHOLE_LINE, scaled_gaussian, 0, 0.5);
  // The pointer refers to r itself, so this same object, not a copy, has to be passed to the
  // integrator.
  ScaledGaussian params{&r};
  r.params = &params;
  r.log_scale = 1;
  r.log_base = 10;
  double result = 0;
  ASSERT_EQ(adaptive_integrate(&r, &result), 0);
  // The result is expressed in the scale of the exponent left in the record, so it must be
  // multiplied back before comparing.
  EXPECT_NEAR(result * std::pow(10.0, r.exponent), std::sqrt(2 * M_PI), 1e-13);
}

}  // namespace
