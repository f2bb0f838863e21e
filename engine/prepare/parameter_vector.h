/* The parameter vector of the fit: estimates with their starting values, bounds,
   standard-error and p-value slots, and the check of each group's initial latent
   distribution. */
#ifndef VEK_ENGINE_PARAMETER_VECTOR_H
#define VEK_ENGINE_PARAMETER_VECTOR_H

struct EngineState;
struct LatentDistribution;

/* Lays out param_vectors, fills every parameter with its starting value, bounds
   free guessing and ceiling parameters to [0, 1], and checks every group's latent
   covariance (error 0x863ff8e2 or 0x863ff8e3 when it is not positive definite;
   the state's latent-PD flag records the outcome). 0, MSG_OUT_OF_MEMORY after
   reporting it, or the result of exporting the latent planes. */
int init_parameter_vector(EngineState *state);

/* Inverts the packed k x k covariance of latent into latent->inverse and sets its
   determinant and PD flag. A covariance with a NaN or infinite element is not
   positive definite. Returns the PD flag. */
bool check_latent_covariance(LatentDistribution *latent, int k);

#endif
