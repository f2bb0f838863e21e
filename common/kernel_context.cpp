/* Definition of the module-wide host kernel pointer (null until bound). */
#include "common/kernel_context.h"

HostKernel *kernel_context = nullptr;
