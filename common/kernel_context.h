/* The module-wide host kernel. Each deliverable links its own copy; the engine
   sets it once when the host binds it and never changes it afterwards. */
#ifndef VEK_COMMON_KERNEL_CONTEXT_H
#define VEK_COMMON_KERNEL_CONTEXT_H

#include "platform/host_kernel.h"

extern HostKernel *kernel_context;

#endif
