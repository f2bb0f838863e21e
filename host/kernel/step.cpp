// Status of the running step.
#include "host/kernel/step.h"

namespace vekhost {
namespace {
StepStatus g_status;
}
StepStatus &current_step_status() { return g_status; }
void reset_step_status() { g_status = StepStatus{}; }
}  // namespace vekhost
