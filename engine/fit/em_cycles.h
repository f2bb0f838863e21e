/* The fit by EM cycles. */
#ifndef VEK_ENGINE_EM_CYCLES_H
#define VEK_ENGINE_EM_CYCLES_H

struct EngineInstance;

/* EM cycles; 0 on success. */
int fit_by_em_cycles(EngineInstance *instance);

#endif
