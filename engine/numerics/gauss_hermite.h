/* One-dimensional Gauss-Hermite rule for the normal distribution N(mean, sd^2):
   nodes ascending, weights summing to 1. */
#ifndef VEK_ENGINE_GAUSS_HERMITE_H
#define VEK_ENGINE_GAUSS_HERMITE_H

enum {
  GAUSS_HERMITE_OK = 0,
  GAUSS_HERMITE_BAD_COUNT = 1,       /* q < 1 */
  GAUSS_HERMITE_NO_CONVERGENCE = 2,  /* the eigenvalue iteration did not converge */
  GAUSS_HERMITE_BAD_SCALE = 3        /* sd not finite and positive */
};

/* Fills nodes[0..q-1] and weights[0..q-1]; 0 on success. */
int gauss_hermite_normal(int q, double mean, double sd, double *nodes, double *weights);

#endif
