/* The fit: fit_model, the optimizer set-up every engine user of minsolve shares,
   the optimizer callbacks of the main fit, the derivative check, and the standard
   errors, thresholds and pattern fit statistics derived after it. */
#ifndef VEK_ENGINE_FIT_H
#define VEK_ENGINE_FIT_H

#include <cstdint>

#include "include/engine_interface.h"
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

/* 0 on success, 1 on failure (estimates keep the last evaluation's values). */
int fit_model(EngineInstance *instance);

/* Optimizer callbacks of the fit; the optimizer's user context is the instance. */
int fit_gradient_callback(Optimizer *optimizer);
int fit_hessian_callback(Optimizer *optimizer);
int fit_iteration_hook(Optimizer *optimizer);
int fit_iteration_hook_noop(Optimizer *optimizer);

/* Finite-difference against analytic gradient at the fit optimizer's point, into
   the state's derivative-check record: 0, -1 when no check is possible or an
   evaluation failed, or MSG_OUT_OF_MEMORY after reporting it. */
int check_analytic_derivatives(EngineState *state);

/* Standard errors and p-values of the free parameters from the packed covariance
   of the scaled objective. */
void store_standard_errors(EngineState *state, const double *covariance);

/* Thresholds of one-factor models with delta-method standard errors, and the
   warnings about degenerate standard errors; always 0. */
int derive_threshold_estimates(EngineInstance *instance, const double *covariance);

/* Log likelihood, AIC and BIC from the state's objective. */
void store_information_criteria(EngineState *state);

/* G2 and X2 over the patterns with their degrees of freedom, possible patterns
   and the sparse-table warnings. */
void pattern_goodness_of_fit(EngineState *state);
void pattern_fit_worker(void *accumulator);

/* EM cycles; 0 on success. */
int fit_by_em_cycles(EngineInstance *instance);

/* The Hessian of the M-step objective by central differences of its analytic
   gradient, for models whose second derivatives the EM pass does not give; leaves
   the objective and gradient of the estimates in the state. 0, or 1 when an
   evaluation failed. */
int em_difference_hessian(Optimizer *optimizer, EngineState *state);

#endif
