// The host's numbered service tables: typed routines installed by number and
// handed to the procedure in HostVector.service_tables.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/host_services.h"
#include "platform/host_vector.h"

namespace vekhost {

class ServiceTables {
 public:
  ServiceTables();
  void set(int table, int routine, HostRoutine function);
  HostRoutine get(int table, int routine) const;
  HostRoutine **tables() { return table_pointers_.data(); }
  unsigned char *used_flags() { return used_flags_.data(); }

 private:
  std::vector<std::vector<HostRoutine>> routines_;
  std::vector<HostRoutine *> table_pointers_;
  std::vector<unsigned char> used_flags_;
};

}  // namespace vekhost

// Installs impl as service `name`; impl must have the service's exact type.
#define VEK_INSTALL_SERVICE(tables, name, impl)                                   \
  do {                                                                            \
    name##_fn vek_typed_ = (impl);                                                \
    (tables).set(name##_table, name##_routine, reinterpret_cast<HostRoutine>(vek_typed_)); \
  } while (0)
