/* Standard normal distribution function from Cody's error-function core
   (W. J. Cody, 1969, Mathematics of Computation 23): erf near zero, erfc in the
   tails, so the lower tail keeps its relative accuracy down to 1e-300. */
#include <cmath>

#include "common/error_function_core.h"
#include "common/normal_distribution.h"

double normal_cdf(double x) {
  if (std::isnan(x)) return x;
  const double y = x * INV_SQRT_2;
  const double a = std::fabs(y);
  if (a <= ERF_SMALL_REGION_END) {
    const double e = erf_small_region(a);
    return x > 0 ? (1.0 + e) * 0.5 : (1.0 - e) * 0.5;
  }
  const double tail = erfc_large_region(a);
  return x > 0 ? (2.0 - tail) * 0.5 : tail * 0.5;
}
