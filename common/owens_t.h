/* Owen's T function and the integrand it hands to the adaptive integrator. */
#ifndef VEK_COMMON_OWENS_T_H
#define VEK_COMMON_OWENS_T_H

/* Owen's T(h, a) = (1/2pi) * integral over [0, a] of exp(-h^2 (1 + x^2) / 2) / (1 + x^2). */
double owens_t(double h, double a);

/* Parameter block of owen_t_integrand: q = h^2/2 is its fifth double. */
enum { OWEN_T_PARAM_COUNT = 5, OWEN_T_PARAM_Q = 4 };

/* *value = exp(-q (1 + x^2)) / (2 pi (1 + x^2)); returns 0. */
int owen_t_integrand(double x, void *params, double *value);

/* x - atan(x), without cancellation for |x| <= 0.1. */
double x_minus_atan(double x);

#endif
