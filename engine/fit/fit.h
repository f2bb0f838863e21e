/* The fit: fit_model through minsolve or the EM cycles, with the standard errors,
   thresholds and pattern fit statistics derived after it. */
#ifndef VEK_ENGINE_FIT_H
#define VEK_ENGINE_FIT_H

#include "include/engine_interface.h"
#include "platform/mod_minsolve.h"

/* 0 on success, 1 on failure (estimates keep the last evaluation's values). */
int fit_model(EngineInstance *instance);

/* The main fit's iteration hook: the iteration history, the latent distributions
   rebuilt, and with adaptive quadrature the stop of a run whose nodes an update
   would move or that gamed them. */
int fit_iteration_hook(Optimizer *optimizer);

#endif
