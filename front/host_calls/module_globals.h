/* The three values the procedure module keeps for its whole life, written once by
   mcn_main before any procedure runs, and the road to the running step's state. */
#ifndef VEK_FRONT_MODULE_GLOBALS_H
#define VEK_FRONT_MODULE_GLOBALS_H

#include "platform/host_kernel.h"
#include "platform/host_vector.h"

struct ProcState;

HostVector *module_host_vector(void);
void *module_handle(void);
HostKernel *module_kernel(void);

/* Set by mcn_main only. */
void set_module_globals(HostVector *vector, void *handle);

/* The running step's slots, reached afresh through the HostVector; null when the
   host has no task. */
ProcSlots *current_proc_slots(void);
/* The running procedure's state, parked in those slots. */
ProcState *current_proc_state(void);

#endif
