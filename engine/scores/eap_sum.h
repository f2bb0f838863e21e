/* The posterior mean of one response pattern by quadrature over a product
   Gauss-Hermite grid, on the standard nodes or on nodes centred at the posterior
   mode and scaled by the Cholesky factor of the posterior covariance there. */
#ifndef VEK_ENGINE_EAP_SUM_H
#define VEK_ENGINE_EAP_SUM_H

/* The grid: F factors, M points, the 1-D standard normal nodes, the M x F index
   grid (dimension 0 fastest) and the M product weights (summing to 1). */
struct EapGrid {
  int factors;
  int points;
  const double *nodes;
  const int *index_grid;
  const double *product_weights;
};

/* The latent normal prior: means, packed covariance, packed inverse, determinant. */
struct EapPrior {
  const double *means;
  const double *covariance;
  const double *inverse;
  double determinant;
};

/* Adaptive nodes: theta = mode + L z with L packed lower triangular and Jacobian
   det L; not adaptive: theta = z. */
struct EapShift {
  bool adaptive;
  const double *mode;
  const double *factor;
  double jacobian;
};

/* Likelihood of the pattern at theta: the product of its item probabilities, 0
   when any of them is below DBL_MIN. */
typedef double (*EapLikelihood)(void *context, const double *theta);

/* Work vectors of F doubles each. */
struct EapWork {
  double *z;
  double *theta;
  double *sums;
};

/* means := the sum over the points of theta w prior(theta) L(theta) over the sum
   of w prior(theta) L(theta), w = J W_q / phi(z); each sum times DBL_MAX when the
   total vanishes. means may be work.theta's partner but not one of the work
   vectors. */
void eap_posterior_means(const EapGrid &grid, const EapPrior &prior, const EapShift &shift, EapLikelihood likelihood,
                         void *context, const EapWork &work, double *means);

/* The shift at the mode from the packed posterior covariance C (overwritten by its
   factor): F = 1: L = J = sqrt(C) when C >= DBL_MIN, else 1; F >= 2: Cholesky with
   J = sqrt(det C), or the identity and J = 1 when C is not positive definite. */
EapShift eap_shift_at_mode(const double *mode, double *covariance, int factors);

/* The identity factor (packed F x F) for a mode search whose covariance failed. */
void eap_identity_factor(double *factor, int factors);

#endif
