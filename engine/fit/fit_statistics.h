/* What the fit derives after its estimates: standard errors and p-values,
   thresholds of one-factor models, information criteria and the pattern fit
   statistics. */
#ifndef VEK_ENGINE_FIT_STATISTICS_H
#define VEK_ENGINE_FIT_STATISTICS_H

#include "include/engine_interface.h"

struct EngineState;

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

#endif
