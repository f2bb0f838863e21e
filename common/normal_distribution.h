/* The standard normal distribution: distribution function, error function,
   quantile, log tails, Mills ratio and an accurate ln(1 + x). Pure functions. */
#ifndef VEK_COMMON_NORMAL_DISTRIBUTION_H
#define VEK_COMMON_NORMAL_DISTRIBUTION_H

double normal_cdf(double x);      /* Phi(x); NaN gives NaN */
double erf_value(double x);

/* Phi^-1(p) for 0 <= p <= 1; p = 0 gives NORMAL_QUANTILE_AT_ZERO, p = 1
   NORMAL_QUANTILE_AT_ONE. Outside [0, 1] (or NaN) the result is MISSING_STANDARD. */
double normal_quantile(double p);

inline constexpr double NORMAL_QUANTILE_AT_ZERO = -37.64030867301702; /* -sqrt(2 * 708.3964185) */
inline constexpr double NORMAL_QUANTILE_AT_ONE = 7.941345326170997;   /* quantile of 1 - 1e-15 */

/* log Phi(x), log(1 - Phi(x)) and log phi(x). Returns 0, or 1 when the Mills
   ratio does not settle (then only *log_density is written). */
int log_normal_tails(double x, double *log_lower, double *log_upper, double *log_density);

/* R(x) = (1 - Phi(x)) / phi(x). Returns 0, or 1 when the continued fraction does
   not settle within 100 values (the last value is stored all the same). */
int mills_ratio(double x, double *ratio);

double log1p_value(double x);     /* ln(1 + x); x <= -1 gives MISSING_STANDARD */

#endif
