// The minsolve host module: its factory for the kernel's module registry, and the
// optimizer operations behind the Optimizer record.
#pragma once

#include "platform/mod_minsolve.h"

namespace vekhost {

// Module record for one load (a MinsolveModule); destroy frees it.
ExtModule *create_minsolve_module(HostKernel *kernel);
void destroy_minsolve_module(ExtModule *module);

// Registers the factory under the name "minsolve".
void register_minsolve_module();

}  // namespace vekhost

namespace minsolve {

// The bodies of run_optimizer and compute_covariance; they throw Stop with a status.
int run_optimizer(Optimizer *optimizer);
int compute_covariance(Optimizer *optimizer);

}  // namespace minsolve
