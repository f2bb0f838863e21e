// Registration of the loadrot module with the host kernel; kept apart so that the
// module can be linked and tested without the kernel.
#include "host/kernel/module_registry.h"
#include "host/loadrot/loadrot_module.h"

namespace vekhost {

void register_loadrot_module() {
  register_host_module(u"loadrot", {create_loadrot_module, destroy_loadrot_module});
}

}  // namespace vekhost
