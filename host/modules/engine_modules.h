// The host modules the engine loads by name (keymap, keywalk, rowpass, gridstore):
// their factories, their registration with the kernel, and the thread count of
// row passes that `vek --threads N` sets.
#pragma once

#include "platform/host_kernel.h"

namespace vekhost {

// Each returns a fresh module record (beginning with ExtModuleHead) or null when
// memory ran out; the matching destroy frees it. Objects made through a module do
// not refer to its record and may outlive it.
ExtModule *create_keymap_module(HostKernel *kernel);
void destroy_keymap_module(ExtModule *module);
ExtModule *create_keywalk_module(HostKernel *kernel);
void destroy_keywalk_module(ExtModule *module);
ExtModule *create_rowpass_module(HostKernel *kernel);
void destroy_rowpass_module(ExtModule *module);
ExtModule *create_gridstore_module(HostKernel *kernel);
void destroy_gridstore_module(ExtModule *module);

// Registers the four modules above with the kernel's module registry.
void register_engine_modules();

// Threads of every later row pass; a count below 1 means the machine's cores.
void set_pass_threads(int count);
// The count that passes use now (at least 1).
int pass_threads();
// The threads the machine runs at once (its processors; at least 1).
int machine_threads();

}  // namespace vekhost
