/* Normal and logistic densities and distribution functions with guarded exponentials,
   and the multivariate normal density of a packed covariance or packed inverse. */
#ifndef VEK_ENGINE_DENSITIES_H
#define VEK_ENGINE_DENSITIES_H

#include <stdint.h>

/* MISSING_STANDARD when sd <= DBL_MIN. */
double normal_pdf(double x, double mean, double sd);
double std_normal_pdf(double x);
/* Product of n independent standard normal densities at z. */
double std_mvn_pdf_independent(const double *z, int n);

/* Density of N(mean, S) at x for a packed n x n matrix (lower triangle by rows).
   inverse_given != 0: matrix holds S^-1 and *determinant holds det S (det <= 0 gives
   MISSING_STANDARD). inverse_given == 0: matrix holds S and is replaced by S^-1, and
   *determinant receives det S; a pivot at or below 1.053671212772351e-8 gives
   MISSING_STANDARD with matrix partly overwritten. */
double mvn_pdf_packed(const double *x, const double *mean, double *matrix, int n,
                      uint8_t inverse_given, double *determinant);

/* MISSING_STANDARD when scale <= DBL_MIN. */
double logistic_pdf(double x, double location, double scale);
double std_logistic_pdf(double x);
double logistic_cdf(double x, double location, double scale);
double std_logistic_cdf(double x);

#endif
