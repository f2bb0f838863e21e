/* Adaptive integrator: the trapezoidal rule on the whole t-line after an
   identity, exponential or logistic change of variable (C. Schwartz, 1969,
   "Numerical integration of analytic functions", Journal of Computational
   Physics 4, 19-29), tails truncated per side, step halved until two levels agree. */
#include "common/adaptive_integrator.h"

#include <cmath>

namespace {
constexpr double HUGE_VALUE = 1.3407807929943e154;  // 2^512: map variables and sums beyond it fail
constexpr double LARGEST_DOUBLE = 1.7976931348623157e308;
constexpr double EXP_UNDERFLOW_ARG = -708.3964185;
constexpr double EXP_OVERFLOW_ARG = 709.782712893384;
constexpr double CENTRE_NEAR_UPPER = 1.053671212772351e-8;
constexpr int FIRST_LEVEL_POINTS = 10000;
constexpr int MIN_POINT_CEILING = 32767;

struct Level {
  IntegrationRecord *r;
  double centre_term;  // kept apart from the side sums; rescaled with them
};

// Brings every accumulated quantity onto the scale of the exponent the
// integrand just reported. Returns false when the factor would overflow.
bool follow_exponent(Level &level) {
  IntegrationRecord *r = level.r;
  if (!r->log_scale || r->exponent == r->exponent_seen) return true;
  const double argument = -double(r->exponent - r->exponent_seen) * r->log_of_base;
  if (argument > EXP_OVERFLOW_ARG) return false;
  const double factor = argument < EXP_UNDERFLOW_ARG ? 0.0 : std::exp(argument);
  r->sum *= factor;
  r->estimate *= factor;
  level.centre_term *= factor;
  r->exponent_seen = r->exponent;
  return true;
}

// Magnitude in which the reference and the convergence test work.
double scaled(const IntegrationRecord *r, double value) {
  if (!r->log_scale) return value;
  return r->exponent + std::log(std::fabs(value)) * r->inverse_log_base;
}

// Weighted integrand at t. Returns false on failure.
bool term_at(Level &level, double t, double *term) {
  IntegrationRecord *r = level.r;
  const double a = r->lower, b = r->upper, c = r->centre;
  double x, weight;
  switch (r->range_type) {
    case RANGE_WHOLE_LINE:
      x = c + t;
      weight = 1;
      break;
    case RANGE_HALF_LINE: {
      const double s = c * std::exp(t);
      if (s > HUGE_VALUE) return false;
      x = a + s;
      weight = s;
      break;
    }
    case RANGE_FINITE: {
      const double s = c * std::exp(t);
      if (s > HUGE_VALUE) return false;
      x = (a + b * s) / (1 + s);
      weight = (s / (1 + s)) / (1 + s);
      break;
    }
    default:
      return false;
  }
  const bool at_endpoint = x == a || (r->range_type == RANGE_FINITE && x == b);
  if (r->range_type != RANGE_WHOLE_LINE && at_endpoint) {
    // The map has run out of resolution: the term is dropped rather than
    // evaluated at the endpoint, where the integrand may be singular.
    r->endpoint_hit = 1;
    r->collapsed_abscissa = x;
    r->collapsed_value = r->last_value;
    if (r->strict && !(std::fabs(r->last_value) <= std::fabs(r->reference) * r->tolerance)) return false;
    *term = 0;
    return true;
  }
  double value;
  if (r->integrand(x, r->params, &value) != 0) return false;
  if (!follow_exponent(level)) return false;
  *term = weight * value;
  r->last_value = *term;
  return true;
}

bool add_to_sum(IntegrationRecord *r, double term) {
  r->sum += term;
  if (std::fabs(r->sum) > HUGE_VALUE) {
    r->overflow = 1;
    return false;
  }
  return true;
}

// First level of one side (direction +1 or -1): terms until the last three
// together are negligible against the sum, or one past the point limit.
bool first_level_side(Level &level, double direction, int *points) {
  IntegrationRecord *r = level.r;
  double older = HUGE_VALUE, old = HUGE_VALUE;  // so at least three terms are taken
  const int last = *points + 1;
  for (int j = 1; j <= last; ++j) {
    double term;
    if (!term_at(level, direction * j * r->initial_step, &term)) return false;
    if (!add_to_sum(r, term)) return false;
    if (std::fabs(older) + std::fabs(old) + std::fabs(term) <= r->tail_threshold * std::fabs(r->sum)) {
      *points = j;
      break;
    }
    older = old;
    old = term;
  }
  return true;
}

bool converged(const IntegrationRecord *r, double old_estimate, double new_estimate, double q) {
  const double old_value = scaled(r, old_estimate);
  const double new_value = scaled(r, new_estimate);
  const double change = std::fabs(old_value - new_value);
  if (r->log_scale && r->test_mode == 1 && r->log_stop && std::fabs(new_value) < r->tolerance) return true;
  double bound = q * std::fabs(new_value);
  if (r->test_mode == 0 && bound < r->tolerance) bound = r->tolerance;
  return !(change >= bound);  // a NaN comparison accepts
}
}  // namespace

int adaptive_integrate(IntegrationRecord *record, double *result) {
  IntegrationRecord *r = record;
  const double tau = r->tolerance;
  r->estimate = 0;
  r->positive_points = FIRST_LEVEL_POINTS;
  r->negative_points = FIRST_LEVEL_POINTS;
  const int ceiling = r->max_points > MIN_POINT_CEILING ? r->max_points : MIN_POINT_CEILING;
  r->tail_threshold = tau * 0.33333333333333;
  const double q = r->tolerance_switch == TIGHT_TOLERANCE_SWITCH ? std::pow(tau, 0.75) : std::sqrt(tau);
  r->step = r->half_step = r->initial_step;
  if (r->log_scale) {
    r->log_of_base = std::log(r->log_base);
    r->inverse_log_base = 1 / r->log_of_base;
    r->exponent_seen = r->exponent;
  }

  const double a = r->lower, b = r->upper;
  switch (r->range_type) {
    case RANGE_WHOLE_LINE:
      break;
    case RANGE_HALF_LINE:
      r->centre -= a;
      if (!(r->centre > 0)) r->centre = r->initial_step;
      break;
    case RANGE_FINITE:
      r->width = b - a;
      if (std::fabs(b - r->centre) < CENTRE_NEAR_UPPER * std::fabs(b)) {
        r->centre = 1;
      } else {
        r->centre = (r->centre - a) / (b - r->centre);
        if (r->centre < 0) r->centre = 1;
      }
      break;
    default:
      return 1;
  }

  Level level{r, 0};
  r->reference = 1;
  r->sum = 0;
  {
    double centre_term;
    if (!term_at(level, 0, &centre_term)) return 1;
    // An integrand vanishing at the centre gives no scale to judge the tails by.
    if (std::fabs(centre_term) < (1 / tau) / LARGEST_DOUBLE) return 1;
    level.centre_term = centre_term;
  }

  if (!first_level_side(level, +1, &r->positive_points)) return 1;
  r->reference = scaled(r, r->sum);
  if (!first_level_side(level, -1, &r->negative_points)) return 1;

  const double first = (r->sum + level.centre_term) * r->initial_step;
  r->reference = scaled(r, first);
  r->estimate = r->range_type == RANGE_FINITE ? first * r->width : first;
  r->half_step = r->initial_step / 2;

  long total_positive = r->positive_points, total_negative = r->negative_points;
  for (;;) {
    if (++r->halvings > r->max_halvings || r->overflow) return 1;
    r->sum = 0;
    for (int j = 0; j < r->positive_points; ++j) {
      double term;
      if (!term_at(level, r->half_step + j * r->step, &term) || !add_to_sum(r, term)) return 1;
    }
    for (int j = 0; j < r->negative_points; ++j) {
      double term;
      if (!term_at(level, -(r->half_step + j * r->step), &term) || !add_to_sum(r, term)) return 1;
    }
    double midpoints = r->sum * r->step;
    if (r->range_type == RANGE_FINITE) midpoints *= r->width;
    const double old_estimate = r->estimate;
    const double new_estimate = (old_estimate + midpoints) / 2;
    r->estimate = new_estimate;

    r->step = r->half_step;
    r->half_step /= 2;
    r->positive_points *= 2;
    r->negative_points *= 2;
    if (total_positive > ceiling || total_negative > ceiling) return 1;
    total_positive += r->positive_points;
    total_negative += r->negative_points;

    r->relative_change = static_cast<float>(new_estimate) == 0
                             ? HUGE_VALUE
                             : std::fabs(old_estimate - new_estimate) / std::fabs(new_estimate);
    if (converged(r, old_estimate, new_estimate, q)) {
      *result = new_estimate;
      return 0;
    }
  }
}
