/* The optimizer set-up every engine user of minsolve shares: what differs between
   the engine's optimizers, and the covariance settings of the fits. */
#ifndef VEK_ENGINE_OPTIMIZER_SETUP_H
#define VEK_ENGINE_OPTIMIZER_SETUP_H

#include <cstdint>

#include "platform/mod_minsolve.h"

struct EngineState;

/* What differs between the engine's optimizers; everything else is set alike. */
struct OptimizerSetup {
  int dimension;
  double *start; /* updated in place */
  void *context; /* the EngineInstance, or a per-row work record */
  int technique;
  double max_iterations;
  double max_function_calls;
  const double *criteria; /* MINSOLVE_OPTION_CRITERIA values, or null for the optimizer's own */
  OptimizerCallbacks callbacks;
  uint8_t unbounded; /* per-row optimizers: the state's bounds belong to the fit's parameters */
};

/* Defaults first, then the setup, the state's bounds when its bounds flag is set,
   both switches on and the private-point flag cleared. apply_options is left to
   the caller. */
void configure_optimizer(EngineState *state, Optimizer *optimizer, const OptimizerSetup &setup);

/* Covariance as the inverse Hessian, packed, from central differences of the
   gradient (step 1e-6 when no Hessian callback is installed). */
void set_covariance_settings(Optimizer *optimizer);

#endif
