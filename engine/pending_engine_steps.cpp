/* Engine steps this build does not have yet. Each is a weak definition giving its
   caller the failure the caller handles, with a message where the user asked for
   what is missing; the real routine, when linked, replaces it. */
#include "engine/engine_state.h"
#include "engine/fit.h"
#include "engine/prepare_model.h"
#include "engine/report_message.h"

#define VEK_PENDING __attribute__((weak))

namespace {
constexpr uint32_t MSG_ADAPTIVE_NOT_AVAILABLE = 0x863ff9f0u;
constexpr uint32_t MSG_EM_NOT_AVAILABLE = 0x863ff9f1u;
}  // namespace

VEK_PENDING int update_adaptive_quadrature(EngineState *state) {
  report_message(state, SEVERITY_NOTE, MSG_ADAPTIVE_NOT_AVAILABLE);
  return 1;
}

VEK_PENDING int fit_by_em_cycles(EngineInstance *instance) {
  if (instance != nullptr) report_message(instance->state, SEVERITY_ERROR, MSG_EM_NOT_AVAILABLE);
  return 1;
}
