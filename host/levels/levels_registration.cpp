// Registration of the levels module with the host kernel, under the name the
// procedure loads it by.
#include "host/kernel/module_registry.h"
#include "host/levels/levels_instance.h"

namespace vekhost {

void register_levels_module() { register_host_module(u"catcodes", {create_levels_module, destroy_levels_module}); }

}  // namespace vekhost
