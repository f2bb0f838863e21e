// Installs the output services in the host's service tables: string handles
// (table 320) and the output root (326/27), both served by the active Report.
#pragma once

#include "host/kernel/service_tables.h"

namespace vekhost::output {

void install_output_services(ServiceTables &tables);

}  // namespace vekhost::output
