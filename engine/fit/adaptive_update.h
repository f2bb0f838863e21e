/* The adaptive quadrature update: every used pattern row's posterior mode, factor
   and Jacobian, by a threaded pass over the pattern table. */
#ifndef VEK_ENGINE_ADAPTIVE_UPDATE_H
#define VEK_ENGINE_ADAPTIVE_UPDATE_H

struct EngineState;

/* One adaptive-quadrature update of every used pattern row; 0, or -1 when the
   pass could not run. */
int update_adaptive_quadrature(EngineState *state);
/* Its row-pass worker: each row's posterior mode, factor and Jacobian. */
void adaptive_quadrature_worker(void *accumulator);

#endif
