/* Registration of the engine's host modules with the kernel, under the names the
   engine loads them by. */
#include "host/kernel/module_registry.h"
#include "host/modules/engine_modules.h"

namespace vekhost {

void register_engine_modules() {
  register_host_module(u"keymap", {create_keymap_module, destroy_keymap_module});
  register_host_module(u"keywalk", {create_keywalk_module, destroy_keywalk_module});
  register_host_module(u"rowpass", {create_rowpass_module, destroy_rowpass_module});
  register_host_module(u"gridstore", {create_gridstore_module, destroy_gridstore_module});
}

}  // namespace vekhost
