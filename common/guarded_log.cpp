/* Guarded natural and decimal logarithms. A domain error leaves only the
   overflow flag behind, so callers never see a trap or errno. */
#include "common/guarded_log.h"

#include <cmath>

#include "include/missing_values.h"

double math_error_missing() {
  // volatile keeps the compiler from folding the overflowing product away:
  // 2^512 * 0.1 squared is about 1.8e306, squared again it overflows.
  volatile double near_2_512 = 1.3407807929942597e154;
  volatile double product = near_2_512 * 0.1;
  product = product * product;
  product = product * product;
  (void)product;
  return MISSING_STANDARD;
}

double log_or_missing(double x) {
  if (x > 0) return std::log(x);
  return math_error_missing();
}

double log10_or_missing(double x) {
  if (x > 0) return std::log10(x);
  return math_error_missing();
}
