// Registry of host modules by name.
#include "host/kernel/module_registry.h"

#include <map>

#include "host/kernel/kernel.h"

namespace vekhost {
namespace {
// Maps module names to factories in a function-local map, built on first use so that registration
// also works during static initialisation.
std::map<std::u16string, HostModuleFactory> &registry() {
  static std::map<std::u16string, HostModuleFactory> modules;
  return modules;
}
}  // namespace

void register_host_module(const std::u16string &name, HostModuleFactory factory) { registry()[name] = factory; }

const HostModuleFactory *find_host_module(const std::u16string &name) {
  auto found = registry().find(name);
  // The pointer outlives later registrations, since std::map entries do not move.
  return found == registry().end() ? nullptr : &found->second;
}

}  // namespace vekhost
