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

// Brings every accumulated quantity onto the scale of a new exponent the
// integrand reported. Returns false when the factor would overflow.
bool rescale_to_exponent(Level &level) {
  IntegrationRecord *r = level.r;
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

// Abscissae of the first level and of a halving's midpoints; the exponential
// table is filled from these same expressions.
double first_level_abscissa(double direction, int j, double step) { return direction * j * step; }
double midpoint_abscissa(double half_step, int j, double step) { return half_step + j * step; }

// exp(t) for the points of one level on one side: values[i] for i < length.
struct ExpRow {
  const double *values;
  int length;
};

// The factor e^t the map needs at point index i of a row; unused on the whole line.
template <int Range>
double growth_at(const ExpRow &row, int i, double t) {
  if constexpr (Range == RANGE_WHOLE_LINE) {
    return 0;
  } else {
    return i < row.length ? row.values[i] : std::exp(t);
  }
}

// Weighted integrand at t, with growth = e^t. Returns false on failure. Inlined
// into the loops, where the call cost about a tenth of the work per point.
template <int Range>
[[gnu::always_inline]] inline bool term_at(Level &level, double t, double growth, double *term) {
  IntegrationRecord *r = level.r;
  const double a = r->lower, b = r->upper, c = r->centre;
  double x, weight;
  if constexpr (Range == RANGE_WHOLE_LINE) {
    x = c + t;
    weight = 1;
  } else if constexpr (Range == RANGE_HALF_LINE) {
    const double s = c * growth;
    if (s > HUGE_VALUE) return false;
    x = a + s;
    weight = s;
  } else {
    const double s = c * growth;
    if (s > HUGE_VALUE) return false;
    x = (a + b * s) / (1 + s);
    weight = (s / (1 + s)) / (1 + s);
  }
  if constexpr (Range != RANGE_WHOLE_LINE) {
    if (x == a || (Range == RANGE_FINITE && x == b)) {
      // The map has run out of resolution: the term is dropped rather than
      // evaluated at the endpoint, where the integrand may be singular.
      r->endpoint_hit = 1;
      r->collapsed_abscissa = x;
      r->collapsed_value = r->last_value;
      if (r->strict && !(std::fabs(r->last_value) <= std::fabs(r->reference) * r->tolerance)) return false;
      *term = 0;
      return true;
    }
  }
  double value;
  if (r->integrand(x, r->params, &value) != 0) return false;
  if (r->log_scale && r->exponent != r->exponent_seen && !rescale_to_exponent(level)) return false;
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
template <int Range>
bool first_level_side(Level &level, double direction, const ExpRow &row, int *points) {
  IntegrationRecord *r = level.r;
  double older = HUGE_VALUE, old = HUGE_VALUE;  // so at least three terms are taken
  const int last = *points + 1;
  for (int j = 1; j <= last; ++j) {
    const double t = first_level_abscissa(direction, j, r->initial_step);
    double term;
    if (!term_at<Range>(level, t, growth_at<Range>(row, j - 1, t), &term)) return false;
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

// One side's row of the table for a level (0 the first, then the halving's
// number); empty where the table does not reach.
ExpRow table_row(const StepExponentials *table, bool positive, int level) {
  if (table == nullptr || level > EXP_TABLE_HALVINGS) return ExpRow{nullptr, 0};
  const double *side = positive ? table->positive : table->negative;
  if (level == 0) return ExpRow{side, EXP_TABLE_FIRST_POINTS};
  const int offset = EXP_TABLE_FIRST_POINTS << (level - 1);
  return ExpRow{side + offset, offset};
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

// The levels after the set-up: the centre, the first level on both sides, then
// halvings until two estimates agree.
template <int Range>
int integrate_levels(IntegrationRecord *r, const StepExponentials *table, double q, int ceiling, double *result) {
  const double tau = r->tolerance;
  Level level{r, 0};
  r->reference = 1;
  r->sum = 0;
  {
    double centre_term;
    if (!term_at<Range>(level, 0, growth_at<Range>(ExpRow{nullptr, 0}, 0, 0), &centre_term)) return 1;
    // An integrand vanishing at the centre gives no scale to judge the tails by.
    if (std::fabs(centre_term) < (1 / tau) / LARGEST_DOUBLE) return 1;
    level.centre_term = centre_term;
  }

  if (!first_level_side<Range>(level, +1, table_row(table, true, 0), &r->positive_points)) return 1;
  r->reference = scaled(r, r->sum);
  if (!first_level_side<Range>(level, -1, table_row(table, false, 0), &r->negative_points)) return 1;

  const double first = (r->sum + level.centre_term) * r->initial_step;
  r->reference = scaled(r, first);
  r->estimate = Range == RANGE_FINITE ? first * r->width : first;
  r->half_step = r->initial_step / 2;

  long total_positive = r->positive_points, total_negative = r->negative_points;
  for (int halving = 1;; ++halving) {
    if (++r->halvings > r->max_halvings || r->overflow) return 1;
    r->sum = 0;
    const ExpRow positive = table_row(table, true, halving);
    for (int j = 0; j < r->positive_points; ++j) {
      const double t = midpoint_abscissa(r->half_step, j, r->step);
      double term;
      if (!term_at<Range>(level, t, growth_at<Range>(positive, j, t), &term) || !add_to_sum(r, term)) return 1;
    }
    const ExpRow negative = table_row(table, false, halving);
    for (int j = 0; j < r->negative_points; ++j) {
      const double t = -midpoint_abscissa(r->half_step, j, r->step);
      double term;
      if (!term_at<Range>(level, t, growth_at<Range>(negative, j, t), &term) || !add_to_sum(r, term)) return 1;
    }
    double midpoints = r->sum * r->step;
    if (Range == RANGE_FINITE) midpoints *= r->width;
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
}  // namespace

int adaptive_integrate_tabled(IntegrationRecord *record, const StepExponentials *table, double *result) {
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
  if (table != nullptr && !(table->initial_step == r->initial_step)) table = nullptr;

  const double a = r->lower, b = r->upper;
  switch (r->range_type) {
    case RANGE_WHOLE_LINE:
      return integrate_levels<RANGE_WHOLE_LINE>(r, nullptr, q, ceiling, result);
    case RANGE_HALF_LINE:
      r->centre -= a;
      if (!(r->centre > 0)) r->centre = r->initial_step;
      return integrate_levels<RANGE_HALF_LINE>(r, table, q, ceiling, result);
    case RANGE_FINITE:
      r->width = b - a;
      if (std::fabs(b - r->centre) < CENTRE_NEAR_UPPER * std::fabs(b)) {
        r->centre = 1;
      } else {
        r->centre = (r->centre - a) / (b - r->centre);
        if (r->centre < 0) r->centre = 1;
      }
      return integrate_levels<RANGE_FINITE>(r, table, q, ceiling, result);
    default:
      return 1;
  }
}

int adaptive_integrate(IntegrationRecord *record, double *result) { return adaptive_integrate_tabled(record, nullptr, result); }

void fill_step_exponentials(StepExponentials *table, double initial_step) {
  table->initial_step = initial_step;
  for (int j = 1; j <= EXP_TABLE_FIRST_POINTS; ++j) {
    table->positive[j - 1] = std::exp(first_level_abscissa(+1, j, initial_step));
    table->negative[j - 1] = std::exp(first_level_abscissa(-1, j, initial_step));
  }
  // The step and half step follow the integrator's own halving.
  double step = initial_step, half_step = initial_step / 2;
  for (int level = 1; level <= EXP_TABLE_HALVINGS; ++level) {
    const int offset = EXP_TABLE_FIRST_POINTS << (level - 1);
    for (int j = 0; j < offset; ++j) {
      const double t = midpoint_abscissa(half_step, j, step);
      table->positive[offset + j] = std::exp(t);
      table->negative[offset + j] = std::exp(-t);
    }
    step = half_step;
    half_step /= 2;
  }
}
