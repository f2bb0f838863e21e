/* ln(1 + x): for small |x|, ln(1 + x) = 2 atanh(s/2) with s = x / (1 + x/2),
   the odd series beyond s taken as a rational function of s^2 in the manner of
   Cody and Waite's logarithm (W. J. Cody and W. Waite, 1980, Software Manual for
   the Elementary Functions); otherwise the guarded logarithm. */
#include <cmath>

#include "common/guarded_log.h"
#include "common/normal_distribution.h"

namespace {
constexpr double SERIES_UP_TO = 0.03125;
}

double log1p_value(double x) {
  if (std::fabs(x) > SERIES_UP_TO) return log_or_missing(1.0 + x);
  // The rational part supplies s^3/12 + s^5/80 + ... of 2 atanh(s/2).
  const double s = x / (1.0 + x / 2.0);
  const double w = s * s;
  return s + s * w * (0.08333333333333427 - 0.0023812878804825234 * w) / (1.0 - 0.178575454351365 * w);
}
