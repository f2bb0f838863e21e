/* Model preparation (method slot 2). */
#ifndef VEK_ENGINE_PREPARE_MODEL_H
#define VEK_ENGINE_PREPARE_MODEL_H

#include "include/engine_interface.h"

/* 0; 1 when no fit is possible (a latent covariance that is not positive definite
   or no quadrature grid); or a status. */
int prepare_model(EngineInstance *instance);

#endif
