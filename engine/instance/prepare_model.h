/* Model preparation (method slot 2) and the steps of later stages it calls. */
#ifndef VEK_ENGINE_PREPARE_MODEL_H
#define VEK_ENGINE_PREPARE_MODEL_H

#include "include/engine_interface.h"

/* 0; 1 when no fit is possible (a latent covariance that is not positive definite
   or no quadrature grid); or a status. */
int prepare_model(EngineInstance *instance);

/* The initial-estimates table; 0 when built. */
int build_parameter_estimates_init_table(EngineState *state);
/* One adaptive-quadrature update of every used pattern row; 0, or -1 when the
   pass could not run. */
int update_adaptive_quadrature(EngineState *state);
/* Its row-pass worker: each row's posterior mode, factor and Jacobian. */
void adaptive_quadrature_worker(void *accumulator);

#endif
