// The loadrot host module: its factory for the kernel's module registry.
#pragma once

#include "platform/mod_loadrot.h"

namespace vekhost {

// Module record for one load (a LoadrotModule); destroy frees it.
ExtModule *create_loadrot_module(HostKernel *kernel);
void destroy_loadrot_module(ExtModule *module);

// Registers the factory under the name "loadrot".
void register_loadrot_module();

}  // namespace vekhost
