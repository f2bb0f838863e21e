/* Module-wide values of the procedure module and the road from the HostVector to
   the running step's slots and the procedure state parked there. */
#include "front/host_calls/module_globals.h"

namespace {
HostVector *g_host_vector = nullptr;
void *g_module_handle = nullptr;
HostKernel *g_kernel = nullptr;
}  // namespace

HostVector *module_host_vector(void) { return g_host_vector; }
void *module_handle(void) { return g_module_handle; }
HostKernel *module_kernel(void) { return g_kernel; }

void set_module_globals(HostVector *vector, void *handle) {
  g_host_vector = vector;
  g_module_handle = handle;
  g_kernel = vector != nullptr ? vector->kernel : nullptr;
}

ProcSlots *current_proc_slots(void) {
  HostVector *vector = g_host_vector;
  if (vector == nullptr || vector->task == nullptr || vector->task->step == nullptr) return nullptr;
  return vector->task->step->slots;
}

ProcState *current_proc_state(void) {
  ProcSlots *slots = current_proc_slots();
  return slots != nullptr ? static_cast<ProcState *>(slots->proc_state) : nullptr;
}
