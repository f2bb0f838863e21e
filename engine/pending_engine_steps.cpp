/* Engine steps this build does not have yet. Each is a weak definition giving its
   caller the failure the caller handles; the real routine, when linked, replaces
   it. */
#include "engine/fit.h"
#include "engine/prepare_model.h"

#define VEK_PENDING __attribute__((weak))

VEK_PENDING int update_adaptive_quadrature(EngineState *) { return 1; }

VEK_PENDING int fit_by_em_cycles(EngineInstance *) { return 1; }
