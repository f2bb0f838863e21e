/* Standard bivariate normal distribution function, Owen's T function and the
   integrands both hand to the adaptive integrator. */
#ifndef VEK_COMMON_BIVARIATE_NORMAL_H
#define VEK_COMMON_BIVARIATE_NORMAL_H

/* P(X <= h, Y <= k) for standard normals with correlation rho. *error is 0, or
   1 with the result -1 when |rho| > 1 or the direct integration fails. A NaN
   argument gives a NaN with *error 0. */
double bivariate_normal_cdf(double h, double k, double rho, int *error);

/* Owen's T(h, a) = (1/2pi) * integral over [0, a] of exp(-h^2 (1 + x^2) / 2) / (1 + x^2). */
double owens_t(double h, double a);

/* Parameter block of owen_t_integrand: q = h^2/2 is its fifth double. */
enum { OWEN_T_PARAM_COUNT = 5, OWEN_T_PARAM_Q = 4 };

/* *value = exp(-q (1 + x^2)) / (2 pi (1 + x^2)); returns 0. */
int owen_t_integrand(double x, void *params, double *value);

/* With params {p0, p1, p2, p3}: *value = phi(p0 - x) * Phi(p1 + p3 x); p2 is not
   read. Returns 0. */
int normal_density_cdf_integrand(double x, void *params, double *value);

/* x - atan(x), without cancellation for |x| <= 0.1. */
double x_minus_atan(double x);

#endif
