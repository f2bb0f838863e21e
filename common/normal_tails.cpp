/* Mills ratio and log tails of the normal distribution. Beyond 5 the ratio comes
   from Laplace's continued fraction R(x) = 1/(x + 1/(x + 2/(x + ...))) (P. S.
   Laplace, 1805, Traite de mecanique celeste, vol. 4), evaluated forwards. */
#include <cmath>

#include "common/error_function_core.h"
#include "common/guarded_log.h"
#include "common/normal_distribution.h"

namespace {
constexpr double CONTINUED_FRACTION_FROM = 5.0;
constexpr double DIRECT_FACTOR_NEGLIGIBLE_BELOW = -10.0;  // Phi(-x) rounds to 1 below
constexpr double SETTLE_TOLERANCE = 5.551115123125785e-16;
constexpr int MAX_FRACTION_VALUES = 100;
}  // namespace

int mills_ratio(double x, double *ratio) {
  if (x < CONTINUED_FRACTION_FROM) {
    double r = std::exp(x * (x / 2) + LN_SQRT_2PI);
    if (x >= DIRECT_FACTOR_NEGLIGIBLE_BELOW) r *= normal_cdf(-x);
    *ratio = r;
    return 0;
  }
  // Convergents A(k)/B(k) with X(k+1) = X(k) + (k+1) c X(k-1), c = 1/x^2.
  const double c = 1.0 / (x * x);
  double a_before = 0, a = 1.0 / x;
  double b_before = 1, b = 1;
  double previous = 1.0 / x;
  for (int k = 0; k <= MAX_FRACTION_VALUES; ++k) {
    const double a_next = a + (k + 1) * c * a_before;
    const double b_next = b + (k + 1) * c * b_before;
    a_before = a;
    a = a_next;
    b_before = b;
    b = b_next;
    const double value = a / b;
    if (k == MAX_FRACTION_VALUES) {  // the 101st value: stored, but a failure
      *ratio = value;
      return 1;
    }
    if (std::fabs(value - previous) <= SETTLE_TOLERANCE * value) {
      *ratio = value;
      return 0;
    }
    previous = value;
  }
  return 1;  // not reached
}

int log_normal_tails(double x, double *log_lower, double *log_upper, double *log_density) {
  *log_density = x * (-0.5 * x) - LN_SQRT_2PI;
  const double a = std::fabs(x);
  double smaller_tail_log;  // log(1 - Phi(|x|))
  if (a >= CONTINUED_FRACTION_FROM) {
    double r;
    if (mills_ratio(a, &r) != 0) return 1;
    smaller_tail_log = log_or_missing(r) + *log_density;
  } else {
    const double y = a * INV_SQRT_2;
    const double erfc = y <= ERF_SMALL_REGION_END ? 1.0 - erf_small_region(y) : erfc_large_region(y);
    smaller_tail_log = log_or_missing(erfc / 2);
  }
  const double larger_tail_log = log1p_value(-std::exp(smaller_tail_log));
  if (x > 0) {
    *log_upper = smaller_tail_log;
    *log_lower = larger_tail_log;
  } else {
    *log_lower = smaller_tail_log;
    *log_upper = larger_tail_log;
  }
  return 0;
}
