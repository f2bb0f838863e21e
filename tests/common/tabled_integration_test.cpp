/* The integrator with its table of exponentials, and Owen's T and the bivariate
   normal built on it, give to the bit what the plain algorithm gives: the
   trapezoidal rule written here with every exp(t) evaluated where it is used. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/adaptive_integrator.h"
#include "common/bivariate_normal.h"
#include "common/normal_distribution.h"
#include "common/owens_t.h"

namespace {

// Tolerance of the plain Owen's T and bivariate runs and of most cases in the table below. It
// enters the tail cut-off and the stopping bound, so changing it changes how many points are
// summed and with them the last bits.
constexpr double HALF_EPSILON = 1.110223024625157e-16;
// Limit on the substitution variable and on the running sum. It also stands in for the two terms
// before the first one in plain_first_side, and for the relative change when the estimate is zero.
constexpr double HUGE_VALUE = 1.3407807929943e154;

// ---- The plain algorithm -------------------------------------------------

struct PlainState {
  IntegrationRecord *r;
  // The term at t = 0, kept out of r->sum while the two sides are added up. It is in the same unit
  // as the sum, so a change of exponent has to rescale both.
  double centre_term;
};

// Moves the totals to the unit the integrand has just switched to. The sum counts units of
// base^exponent_seen, so it is multiplied by base^(exponent_seen - exponent): with base 10 and an
// exponent falling from 0 to -4 the factor is exp(9.21) = 10^4. A factor too large for a double
// fails the run; one below the smallest normal double becomes 0.
bool plain_rescale(PlainState &p) {
  IntegrationRecord *r = p.r;
  if (!r->log_scale || r->exponent == r->exponent_seen) return true;
  const double argument = -double(r->exponent - r->exponent_seen) * r->log_of_base;
  if (argument > 709.782712893384) return false;
  const double factor = argument < -708.3964185 ? 0.0 : std::exp(argument);
  r->sum *= factor;
  r->estimate *= factor;
  p.centre_term *= factor;
  r->exponent_seen = r->exponent;
  return true;
}

// On the log scale this is the base-log_base logarithm of |value| times the unit: 250 at exponent
// -4 in base 10 gives -4 + 2.398 = -1.602. References and convergence tests then compare
// logarithms instead of values.
double plain_scaled(const IntegrationRecord *r, double value) {
  return r->log_scale ? r->exponent + std::log(std::fabs(value)) * r->inverse_log_base : value;
}

// One trapezoidal term at t: t is mapped to an abscissa x, and the integrand is multiplied by the
// derivative of that map. False means the whole integration fails; an abscissa that rounds onto an
// end is not a failure in itself and gives the term 0.
bool plain_term(PlainState &p, double t, double *term) {
  IntegrationRecord *r = p.r;
  const double a = r->lower, b = r->upper, c = r->centre;
  double x = 0, weight = 1;
  if (r->range_type == RANGE_WHOLE_LINE) {
    x = c + t;
  } else {
    const double s = c * std::exp(t);
    if (s > HUGE_VALUE) return false;
    if (r->range_type == RANGE_HALF_LINE) {
      x = a + s;
      weight = s;
    } else {
      // The map takes t = 0 to the centre and t to minus or plus infinity to a and b. The weight
      // leaves out the factor b - a, which plain_integrate applies through r->width. On [0, 0.9]
      // with c = 1, t = 0 gives s = 1, x = 0.45 and weight 0.25. The order of the divisions fixes
      // the rounding, which the bit comparison sees.
      x = (a + b * s) / (1 + s);
      weight = (s / (1 + s)) / (1 + s);
    }
    // Far out, x rounds to the end itself, where an integrand such as singular_at_one would divide
    // by zero, so it is not called there. In strict mode this is accepted only if the last
    // evaluated term was already negligible against the reference; a NaN term fails the test too.
    if (x == a || (r->range_type == RANGE_FINITE && x == b)) {
      r->endpoint_hit = 1;
      r->collapsed_abscissa = x;
      r->collapsed_value = r->last_value;
      if (r->strict && !(std::fabs(r->last_value) <= std::fabs(r->reference) * r->tolerance)) return false;
      *term = 0;
      return true;
    }
  }
  double value;
  // The rescaling must come after the call, because the integrand may change r->exponent while it
  // runs, and before the caller adds the term, because the new value is already in the new unit.
  if (r->integrand(x, r->params, &value) != 0 || !plain_rescale(p)) return false;
  *term = weight * value;
  r->last_value = *term;
  return true;
}

bool plain_add(IntegrationRecord *r, double term) {
  r->sum += term;
  if (std::fabs(r->sum) > HUGE_VALUE) {
    r->overflow = 1;
    return false;
  }
  return true;
}

// Adds the terms at t = direction * j * initial_step until the last three together are negligible
// against the sum, then stores j in *points. The two HUGE_VALUE starters keep this from happening
// before j = 3. The sum is not reset between sides, so the second tail is judged against both
// sides.
bool plain_first_side(PlainState &p, double direction, int *points) {
  IntegrationRecord *r = p.r;
  double older = HUGE_VALUE, old = HUGE_VALUE;
  const int last = *points + 1;
  for (int j = 1; j <= last; ++j) {
    double term;
    if (!plain_term(p, direction * j * r->initial_step, &term) || !plain_add(r, term)) return false;
    if (std::fabs(older) + std::fabs(old) + std::fabs(term) <= r->tail_threshold * std::fabs(r->sum)) {
      *points = j;
      break;
    }
    older = old;
    old = term;
  }
  return true;
}

// Returns 0 with *result set, or 1 with *result left as it was. The record is working storage and
// its final state is compared byte for byte with the tabled integrator's, so the assignments to
// its fields matter even where the result does not depend on them.
int plain_integrate(IntegrationRecord *r, double *result) {
  const double tau = r->tolerance;
  r->estimate = 0;
  r->positive_points = r->negative_points = 10000;
  const int ceiling = std::max(r->max_points, 32767);
  r->tail_threshold = tau * 0.33333333333333;
  // For a smooth integrand that dies off at both ends, halving the step roughly squares the
  // relative error. Two levels that agree to sqrt(tau), about 1e-8 for tau = 1.1e-16, thus suggest
  // that the newer one is good to about tau. The tight switch asks for tau^0.75, about 1e-12.
  const double q = r->tolerance_switch == TIGHT_TOLERANCE_SWITCH ? std::pow(tau, 0.75) : std::sqrt(tau);
  r->step = r->half_step = r->initial_step;
  if (r->log_scale) {
    r->log_of_base = std::log(r->log_base);
    r->inverse_log_base = 1 / r->log_of_base;
    r->exponent_seen = r->exponent;
  }
  const double a = r->lower, b = r->upper;
  if (r->range_type == RANGE_HALF_LINE) {
    // From here on the centre is the factor c in s = c * exp(t), no longer an abscissa. It must be
    // positive, or x would not run from the lower limit to infinity.
    r->centre -= a;
    if (!(r->centre > 0)) r->centre = r->initial_step;
  } else if (r->range_type == RANGE_FINITE) {
    r->width = b - a;
    // A centre practically at b would make the quotient below blow up; c = 1 puts t = 0 at the
    // middle of the range instead.
    if (std::fabs(b - r->centre) < 1.053671212772351e-8 * std::fabs(b)) {
      r->centre = 1;
    } else {
      // Solves x = (a + b * s) / (1 + s) for s at the centre. With a = 0, b = 0.2 and centre 2/36
      // this is 0.0556 / 0.1444 = 0.385. A negative quotient means the centre lies outside the
      // range, and the middle is used.
      r->centre = (r->centre - a) / (b - r->centre);
      if (r->centre < 0) r->centre = 1;
    }
  } else if (r->range_type != RANGE_WHOLE_LINE) {
    return 1;
  }
  PlainState p{r, 0};
  r->reference = 1;
  r->sum = 0;
  if (!plain_term(p, 0, &p.centre_term)) return 1;
  // A centre term that is zero or so small that the tolerance test would run out of double range
  // ends the run at once. For tau = 1.1e-16 the limit is about 5e-293.
  if (std::fabs(p.centre_term) < (1 / tau) / 1.7976931348623157e308) return 1;
  if (!plain_first_side(p, +1, &r->positive_points)) return 1;
  r->reference = plain_scaled(r, r->sum);
  if (!plain_first_side(p, -1, &r->negative_points)) return 1;
  // The centre term joins only now, after both sides; adding it earlier would round differently.
  // The reference for strict end checks goes from 1 to the positive side's sum and then to this
  // first estimate.
  const double first = (r->sum + p.centre_term) * r->initial_step;
  r->reference = plain_scaled(r, first);
  r->estimate = r->range_type == RANGE_FINITE ? first * r->width : first;
  r->half_step = r->initial_step / 2;
  long total_positive = r->positive_points, total_negative = r->negative_points;
  for (;;) {
    if (++r->halvings > r->max_halvings || r->overflow) return 1;
    // A refinement evaluates just the points midway between the old ones: with step 0.5 they are t
    // = 0.25, 0.75 and so on, then the same on the negative side. The old points are not evaluated
    // again, since averaging the old estimate with the midpoint sum gives the trapezoidal value at
    // half the step.
    r->sum = 0;
    for (int j = 0; j < r->positive_points; ++j) {
      double term;
      if (!plain_term(p, r->half_step + j * r->step, &term) || !plain_add(r, term)) return 1;
    }
    for (int j = 0; j < r->negative_points; ++j) {
      double term;
      if (!plain_term(p, -(r->half_step + j * r->step), &term) || !plain_add(r, term)) return 1;
    }
    double midpoints = r->sum * r->step;
    if (r->range_type == RANGE_FINITE) midpoints *= r->width;
    const double old_estimate = r->estimate, new_estimate = (old_estimate + midpoints) / 2;
    r->estimate = new_estimate;
    r->step = r->half_step;
    r->half_step /= 2;
    r->positive_points *= 2;
    r->negative_points *= 2;
    // The point ceiling is tested before convergence, so a run that exceeds it fails even if its
    // last two estimates agree.
    if (total_positive > ceiling || total_negative > ceiling) return 1;
    total_positive += r->positive_points;
    total_negative += r->negative_points;
    r->relative_change = static_cast<float>(new_estimate) == 0
                             ? HUGE_VALUE
                             : std::fabs(old_estimate - new_estimate) / std::fabs(new_estimate);
    const double old_value = plain_scaled(r, old_estimate), new_value = plain_scaled(r, new_estimate);
    // A logarithm near 0 makes the relative bound below vanish with it, so log_stop permits an
    // absolute test there.
    if (r->log_scale && r->test_mode == 1 && r->log_stop && std::fabs(new_value) < r->tolerance) {
      *result = new_estimate;
      return 0;
    }
    double bound = q * std::fabs(new_value);
    if (r->test_mode == 0 && bound < r->tolerance) bound = r->tolerance;
    // Written with a negation so that a NaN difference ends the loop, while a difference equal to
    // the bound goes on to another halving. Test mode 0 keeps the bound from falling below the
    // tolerance; mode 1 is purely relative.
    if (!(std::fabs(old_value - new_value) >= bound)) {
      *result = new_estimate;
      return 0;
    }
  }
}

// Owen's T through the plain integrator: the series, the integral and the
// reflection for a > 1.
double plain_t_up_to_one(double h, double a) {
  const double q = h * h / 2;
  if (a < 1e-12) return a * std::exp(-q) * 0.15915494309189535;
  // Expansion about a = 1, where T(h, 1) = Phi(h) Phi(-h) / 2. The first derivative in a is
  // exp(-h^2) / (4 pi), and the factor with h^2 + 1 adds the second-order term.
  if (std::fabs(a - 1) < 1e-12) {
    const double d = a - 1, lower = normal_cdf(-h);
    return lower * (1 - lower) / 2 + (1 - (h * h + 1) * d / 2) * d * std::exp(-h * h) * 0.07957747154594767;
  }
  if (a >= 0.13 || h >= 3.5) {
    if (q > 708.3964185) return 0;
    double params[OWEN_T_PARAM_COUNT] = {h, a, 0, 0, q};
    IntegrationRecord r{};
    r.tolerance = HALF_EPSILON;
    r.upper = a;
    // For large h the integrand is concentrated near 0, so the centre moves there: h = 12, a = 0.7
    // gives 2/144 = 0.014 instead of 0.35. With h = 0 the second argument is infinite and fmin
    // takes a / 2.
    r.centre = std::fmin(a / 2, 2 / (h * h));
    r.initial_step = 0.5;
    r.max_halvings = 15;
    r.range_type = RANGE_FINITE;
    r.test_mode = 1;
    r.params = params;
    r.integrand = owen_t_integrand;
    double value;
    return plain_integrate(&r, &value) != 0 ? 0 : value;
  }
  // Expands exp(-q x^2) in powers of q. The integral of x^(2j) / (1 + x^2) from 0 to a follows
  // from the one before as a^(2j-1) / (2j-1) minus it, starting at j = 1 with a - atan(a). For a =
  // 0.1, j = 2 gives 3.3333e-4 - 3.3135e-4 = 2.0e-6; such cancellation is why the start comes from
  // x_minus_atan.
  double integral = x_minus_atan(a), power = a, coefficient = -q;
  double sum = std::atan(a) + coefficient * integral;
  for (int j = 2; j < 1000; ++j) {
    power *= a * a;
    integral = power / (2 * j - 1) - integral;
    coefficient *= -q / j;
    const double term = coefficient * integral;
    sum += term;
    if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
  }
  return std::exp(-q) * 0.15915494309189535 * sum;
}

double plain_owens_t(double h, double a) {
  const double hh = std::fabs(h), aa = std::fabs(a);
  double tau;
  if (aa <= 1) {
    tau = plain_t_up_to_one(hh, aa);
  } else {
    // Reflection swaps a slope above 1 for its reciprocal: T(0.2, 2) is obtained from T(0.4, 0.5).
    // The formula has the same form in lower tails as in upper ones, and the lower tails keep
    // their digits when h is large.
    const double lower_h = normal_cdf(-hh), lower_ah = normal_cdf(-aa * hh);
    tau = lower_h / 2 + lower_ah / 2 - lower_h * lower_ah - plain_t_up_to_one(aa * hh, 1 / aa);
  }
  return a < 0 ? -tau : tau;
}

// The bivariate normal's two branches that integrate: Owen's formula when
// neither limit is zero, the direct integral when one is.
double plain_bivariate(double h, double k, double rho) {
  // Sorting the limits makes the value independent of their order, to the bit. In the direct
  // integral it also decides which limit is integrated over.
  const double A = std::min(h, k), B = std::max(h, k), r = std::sqrt(1 - rho * rho);
  if (std::fabs(A) >= 1e-12 && std::fabs(B) >= 1e-12) {
    const double value = normal_cdf(A) / 2 + normal_cdf(B) / 2 - plain_owens_t(A, (B - rho * A) / (A * r)) -
                         plain_owens_t(B, (A - rho * B) / (B * r)) - (A * B < 0 ? 0.5 : 0);
    return std::max(value, 0.0);
  }
  const double inverse_r = (1 / std::sqrt(1 - rho)) * (1 / std::sqrt(1 + rho));
  // The integral runs over x = B - u from 0 to infinity, with u the variable of the limit B. The
  // integrand is the normal density at B - x times Phi(params[1] + params[3] * x), which equals
  // Phi((A - rho * u) / r).
  double params[4] = {B, (A - B * rho) * inverse_r, inverse_r, rho * inverse_r};
  IntegrationRecord record{};
  record.tolerance = HALF_EPSILON;
  record.centre = std::min(std::max(0.1, B), 10.0);
  // The normal distribution factor turns more steeply as |rho| nears 1, and r shrinks with it, so
  // the first step becomes finer.
  record.initial_step = r;
  record.max_halvings = 15;
  record.range_type = RANGE_HALF_LINE;
  record.test_mode = 1;
  record.params = params;
  record.integrand = normal_density_cdf_integrand;
  double value;
  if (plain_integrate(&record, &value) != 0) return -1;
  return std::max(value, 0.0);
}

// Stricter than ==: 0.0 and -0.0 differ here, and a NaN matches a NaN with the same bits.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// ---- Integrands ------------------------------------------------------------

// What an integrand may need: Owen's parameter block first (the integrand reads
// it through the pointer), the record for the log-scale integrand, a call count;
// and a hash of every abscissa in order, which a changed exponential changes.
struct IntegrandData {
  double owen[OWEN_T_PARAM_COUNT];
  IntegrationRecord *record;
  int calls;
  Integrand inner;
  unsigned long long abscissae;
};

int recording(double x, void *params, double *value) {
  auto *data = static_cast<IntegrandData *>(params);
  unsigned long long bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Xor and multiplication by an odd constant are both invertible modulo 2^64, so a single changed
  // abscissa leaves a different hash however many equal ones follow.
  data->abscissae = (data->abscissae ^ bits) * 1099511628211ull;
  return data->inner(x, params, value);
}

int exp_minus(double x, void *, double *value) {
  *value = std::exp(-x);
  return 0;
}
int gaussian(double x, void *, double *value) {
  *value = std::exp(-x * x / 2);
  return 0;
}
int singular_at_one(double x, void *, double *value) {
  *value = (2 - x) * (2 - x) / std::sqrt(x - 1);
  return 0;
}
int fails_after_forty(double x, void *params, double *value) {
  *value = std::exp(-x);
  return ++static_cast<IntegrandData *>(params)->calls > 40 ? 1 : 0;
}
// exp(-x) reported in units of 10^exponent, the exponent dropping past x = 3.
int scaled_exp_minus(double x, void *params, double *value) {
  IntegrationRecord *r = static_cast<IntegrandData *>(params)->record;
  // Value times 10^exponent stays exp(-x): at x = 4 the value is 183.2 with exponent -4. The
  // switch in the middle of the range makes the integrators rescale their sums, in both directions
  // as the abscissae cross 3.
  r->exponent = x > 3 ? -4 : 0;
  *value = std::exp(-x) * std::pow(10.0, -r->exponent);
  return 0;
}

TEST(TabledIntegration, MatchesThePlainIntegratorBitForBit) {
  struct Case {
    const char *name;
    IntegrationRange range;
    Integrand integrand;
    double lower, upper, centre, step, table_step;
    double owen_h;  // q = h^2/2 for Owen's integrand
    double tolerance;
    int strict, log_scale, max_halvings;
    int expected_status;
  };
  const Case cases[] = {
      {"Owen's integrand, h 0.5, a 0.9", RANGE_FINITE, owen_t_integrand, 0, 0.9, 0.45, 0.5, 0.5, 0.5, HALF_EPSILON, 0, 0, 15, 0},
      {"Owen's integrand, h 6, a 0.2", RANGE_FINITE, owen_t_integrand, 0, 0.2, 2 / 36.0, 0.5, 0.5, 6, HALF_EPSILON, 0, 0, 15, 0},
      {"exp(-x) on [1, inf), step 0.25: past the first-level rows", RANGE_HALF_LINE, exp_minus, 1, 0, 2, 0.25, 0.25, 0,
       HALF_EPSILON, 0, 0, 15, 0},
      {"a singular end, lenient: past the tabled halvings", RANGE_FINITE, singular_at_one, 1, 2, 1.5, 0.5, 0.5, 0, HALF_EPSILON,
       0, 0, 15, 0},
      {"a singular end, strict", RANGE_FINITE, singular_at_one, 1, 2, 1.5, 0.5, 0.5, 0, HALF_EPSILON, 1, 0, 15, 1},
      {"an unreachable tolerance meets the point ceiling", RANGE_FINITE, singular_at_one, 1, 2, 1.5, 0.5, 0.5, 0, 1e-300, 0, 0,
       40, 1},
      {"a log-scale integrand on a half-line", RANGE_HALF_LINE, scaled_exp_minus, 1, 0, 2, 0.5, 0.5, 0, HALF_EPSILON, 0, 1, 15,
       0},
      {"a step that is not a power of two", RANGE_HALF_LINE, exp_minus, 0, 0, 3, 0.3, 0.3, 0, HALF_EPSILON, 0, 0, 15, 0},
      {"a table for another step is not used", RANGE_HALF_LINE, exp_minus, 0, 0, 1, 0.7, 0.5, 0, HALF_EPSILON, 0, 0, 15, 0},
      {"the whole line needs no table", RANGE_WHOLE_LINE, gaussian, 0, 0, 0.3, 0.5, 0.5, 0, HALF_EPSILON, 0, 0, 15, 0},
      {"a failing integrand", RANGE_HALF_LINE, fails_after_forty, 0, 0, 1, 0.5, 0.5, 0, HALF_EPSILON, 0, 0, 15, 1},
  };
  bool past_first_rows = false, past_tabled_halvings = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StepExponentials table;
    fill_step_exponentials(&table, c.table_step);
    // The plain integrator, the tabled one and the untabled entry, each with
    // its own record and parameters.
    IntegrandData runs[3] = {};
    IntegrationRecord records[3];
    // A failed run leaves its result alone, so -7 in all three shows that none of them wrote a
    // value.
    double results[3] = {-7, -7, -7};
    int status[3];
    for (int k = 0; k < 3; ++k) {
      IntegrationRecord &r = records[k];
      // Clears the padding bytes as well, which the memcmp of whole records below would otherwise
      // compare uninitialized.
      std::memset(&r, 0, sizeof r);
      runs[k].owen[OWEN_T_PARAM_Q] = c.owen_h * c.owen_h / 2;
      runs[k].record = &r;
      r.tolerance = c.tolerance;
      r.lower = c.lower;
      r.upper = c.upper;
      r.centre = c.centre;
      r.initial_step = c.step;
      r.max_halvings = c.max_halvings;
      r.range_type = c.range;
      r.test_mode = 1;
      r.strict = c.strict;
      r.log_scale = c.log_scale;
      r.log_base = 10;
      runs[k].inner = c.integrand;
      r.params = &runs[k];
      r.integrand = recording;
    }
    status[0] = plain_integrate(&records[0], &results[0]);
    status[1] = adaptive_integrate_tabled(&records[1], &table, &results[1]);
    status[2] = adaptive_integrate(&records[2], &results[2]);
    EXPECT_EQ(status[0], c.expected_status);
    for (int k = 1; k < 3; ++k) {
      SCOPED_TRACE(k == 1 ? "tabled" : "untabled");
      EXPECT_EQ(status[k], status[0]);
      EXPECT_TRUE(same_bits(results[k], results[0])) << results[k] << " against " << results[0];
      EXPECT_EQ(runs[k].calls, runs[0].calls);
      EXPECT_EQ(runs[k].abscissae, runs[0].abscissae) << "the integrand was called at other points";
      // The runs have separate parameter blocks, so this pointer differs by design and is made
      // equal before the bytes are compared.
      records[k].params = records[0].params;
      EXPECT_EQ(std::memcmp(&records[k], &records[0], sizeof records[0]), 0) << "the records' final states differ";
    }
    const IntegrationRecord &r = records[0];
    if (c.step == c.table_step && r.range_type != RANGE_WHOLE_LINE) {
      // The counts double with each completed halving, so shifting them back recovers the number
      // of points of the first level.
      past_first_rows |= (std::max(r.positive_points, r.negative_points) >> r.halvings) > EXP_TABLE_FIRST_POINTS;
      past_tabled_halvings |= r.halvings > EXP_TABLE_HALVINGS;
    }
  }
  // The cases reach beyond both edges of the table.
  EXPECT_TRUE(past_first_rows);
  // Without these two checks, a larger table could leave the fallback beyond its edges untested
  // while the comparisons still passed.
  EXPECT_TRUE(past_tabled_halvings);
}

TEST(TabledIntegration, OwensTMatchesThePlainFormulaBitForBit) {
  // Series (a < 0.13, h < 3.5), the integral, the reflection for |a| > 1, a
  // near 1, a near 0, signs, and an h whose exponential underflows.
  const double cases[][2] = {{0.3, 0.05},  {2.0, 0.1},   {3.4, 0.12},   {0.0, 0.5},   {0.5, 0.13},   {1.0, 0.5},
                             {2.5, 0.99},  {3.6, 0.05},  {8.0, 0.01},   {12.0, 0.7},  {0.2, 1.5},    {1.3, 4.0},
                             {0.01, 100},  {3.0, 1e3},   {-1.7, 0.8},   {1.7, -0.8},  {-2.2, -7.5},  {1.0, 1 + 1e-13},
                             {0.7, 1e-13}, {40.0, 0.5},  {0.05, 0.999}, {5.5, 0.3},   {0.9, 1.0001}, {2.0, 1.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "T(" << c[0] << ", " << c[1] << ")");
    // The reference calls the library's normal_cdf, x_minus_atan and owen_t_integrand, so a
    // difference here points to the integrator or to the formula around it, not to those
    // functions.
    const double expected = plain_owens_t(c[0], c[1]);
    const double value = owens_t(c[0], c[1]);
    EXPECT_TRUE(same_bits(value, expected)) << value << " against " << expected;
  }
}

TEST(TabledIntegration, BivariateNormalMatchesThePlainFormulaBitForBit) {
  // Owen's formula with limits of either sign and correlations from -0.95 to
  // 0.99, and the direct integral with one limit zero.
  const double cases[][3] = {{-0.5, 0.3, 0.2},  {1.2, 0.8, 0.7},   {-2.0, -1.0, -0.4}, {0.1, 2.5, 0.95}, {-3.0, 3.0, -0.95},
                             {0.4, 0.4, 0.99},  {1.5, -0.2, 0.05}, {-0.8, 1.1, 0.5},   {4.0, -4.5, 0.3}, {0.0, 1.3, 0.6},
                             {-1.0, 0.0, -0.7}, {0.0, -2.0, 0.2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "Phi2(" << c[0] << ", " << c[1] << "; " << c[2] << ")");
    int error = 0;
    const double value = bivariate_normal_cdf(c[0], c[1], c[2], &error);
    const double expected = plain_bivariate(c[0], c[1], c[2]);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(same_bits(value, expected)) << value << " against " << expected;
  }
}

}  // namespace
