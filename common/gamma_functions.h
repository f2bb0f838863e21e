/* Gamma function helpers and the chi-square upper tail: log-gamma with its
   Stirling correction, the regularized incomplete gamma function and density. */
#ifndef VEK_COMMON_GAMMA_FUNCTIONS_H
#define VEK_COMMON_GAMMA_FUNCTIONS_H

/* ln Gamma(x) for x > 0; -99 for x at or below the least normal double. */
double log_gamma(double x);

/* (1/x)(1/12 - z/360 + z^2/1260 - z^3/1680 + z^4/1188 - 691 z^5/360360), z = 1/x^2:
   ln Gamma(x) minus Stirling's formula. */
double stirling_series(double x);

/* P(s, x), Q(s, x) = 1 - P and the gamma density x^(s-1) e^-x / Gamma(s) for
   s >= 0, x >= 0. Returns 0, or 1 on failure (negative argument, series or
   continued fraction not settling) with *lower = *upper = -2 and *density = 0. */
int incomplete_gamma(double x, double s, double *lower, double *upper, double *density);

/* P(chi-square with df degrees of freedom > x); MISSING_STANDARD when the
   incomplete gamma function fails (negative df or x included). */
double chi_square_prob_int(double x, int df);
double chi_square_prob(double x, double df);

#endif
