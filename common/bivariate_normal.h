/* Standard bivariate normal distribution function and the integrand it hands to
   the adaptive integrator; it takes Owen's T function from owens_t.h. */
#ifndef VEK_COMMON_BIVARIATE_NORMAL_H
#define VEK_COMMON_BIVARIATE_NORMAL_H

#include "common/owens_t.h"

/* P(X <= h, Y <= k) for standard normals with correlation rho. *error is 0, or
   1 with the result -1 when |rho| > 1 or the direct integration fails. A NaN
   argument gives a NaN with *error 0. */
double bivariate_normal_cdf(double h, double k, double rho, int *error);

/* With params {p0, p1, p2, p3}: *value = phi(p0 - x) * Phi(p1 + p3 x); p2 is not
   read. Returns 0. */
int normal_density_cdf_integrand(double x, void *params, double *value);

#endif
