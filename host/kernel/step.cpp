// Status of the running step.
#include "host/kernel/step.h"

#include <utility>

namespace vekhost {
namespace {
StepStatus g_status;
}
StepStatus &current_step_status() { return g_status; }
void reset_step_status() { g_status = StepStatus{}; }
}  // namespace vekhost

namespace vekhost {
namespace {
StepSource g_source;
}
const StepSource &current_step_source() { return g_source; }
void set_current_step_source(StepSource source) { g_source = std::move(source); }
}  // namespace vekhost
