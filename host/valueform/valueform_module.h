// The valueform module: formatters for the session locale and the per-variable
// format handles that the host's format service hands out.
#pragma once

#include "host/valueform/value_text.h"
#include "platform/mod_valueform.h"

namespace vekhost {
class ServiceTables;
}

namespace vekhost::valueform {

ExtModule *create_valueform_module(HostKernel *kernel);
void destroy_valueform_module(ExtModule *module);
bool is_valueform_module(const ExtModule *module);

// A fresh handle for one format (its release operation frees it); null when
// memory ran out.
ValueFormatHandle *make_format_handle(const FormatSpec &spec, int type);
// Handles made and not yet released (for leak checks in tests).
int live_format_handles();

}  // namespace vekhost

namespace vekhost {

// Registers "valueform" with the kernel's module registry.
void register_valueform_module();
// Installs the per-variable format services 30/347, 30/25 and 30/3.
void install_format_services(ServiceTables &tables);

}  // namespace vekhost
