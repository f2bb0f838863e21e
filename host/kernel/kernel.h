// The host extension kernel: one per process.
#pragma once

#include <string>

#include "host/kernel/module_registry.h"
#include "platform/host_kernel.h"

namespace vekhost {

HostKernel *host_kernel();
// Directory searched for extension shared objects (the procedure module's own).
void set_extension_directory(const std::string &directory);
const HostModuleFactory *find_host_module(const std::u16string &name);
// The session's locale handle.
void *session_locale();
// Journals the kernel made during a step are the kernel's: released here.
void release_step_journals();
// Extension modules still loaded (for leak checks in tests).
int loaded_extension_count();

}  // namespace vekhost
