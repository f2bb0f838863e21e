// Host modules loaded by name through HostKernel::load_extension. A module
// registers a factory; each load returns a fresh ExtModule whose head the kernel
// fills (release_module ends that use).
#pragma once

#include <string>

#include "platform/host_kernel.h"

namespace vekhost {

// Makes the module record; it must begin with ExtModuleHead. The kernel sets
// head.release_module, which calls destroy with the record.
struct HostModuleFactory {
  ExtModule *(*create)(HostKernel *kernel);
  void (*destroy)(ExtModule *module);
};

void register_host_module(const std::u16string &name, HostModuleFactory factory);

}  // namespace vekhost
