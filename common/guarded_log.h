/* Logarithms that answer MISSING_STANDARD for a non-positive or missing argument
   instead of failing, and the helper that makes that answer. */
#ifndef VEK_COMMON_GUARDED_LOG_H
#define VEK_COMMON_GUARDED_LOG_H

/* Raises the calling thread's floating-point overflow flag and returns MISSING_STANDARD. */
double math_error_missing();

/* ln x for x > 0 (+inf gives +inf); math_error_missing() otherwise, NaNs included. */
double log_or_missing(double x);

/* log10 x under the same rules. */
double log10_or_missing(double x);

#endif
