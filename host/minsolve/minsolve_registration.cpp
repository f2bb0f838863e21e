// Registration of the minsolve module with the host kernel; kept apart so that the
// module can be linked and tested without the kernel.
#include "host/kernel/module_registry.h"
#include "host/minsolve/minsolve_module.h"

namespace vekhost {

void register_minsolve_module() {
  register_host_module(u"minsolve", {create_minsolve_module, destroy_minsolve_module});
}

}  // namespace vekhost
