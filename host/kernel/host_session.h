// The host's session: the HostVector handed to the procedure module, the service
// tables behind it, and the record of the running step.
#pragma once

#include "host/kernel/service_tables.h"
#include "platform/host_vector.h"

namespace vekhost {

class HostSession {
 public:
  HostSession();
  HostVector *vector() { return &vector_; }
  ServiceTables &tables() { return tables_; }

  // A step: fresh task, step and slot records; the cleanup handler the procedure
  // registers is called exactly once by end_step.
  void begin_step();
  void end_step();
  void set_cleanup_handler(void (*handler)(void)) { cleanup_ = handler; }
  ProcSlots *slots() { return &slots_; }

 private:
  ServiceTables tables_;
  HostVector vector_{};
  TaskRecord task_{};
  StepRecord step_{};
  ProcSlots slots_{};
  TaskRecord *current_task_ = nullptr;
  HostLocaleInfo locale_info_{};
  unsigned char upcase_[256]{};
  void (*cleanup_)(void) = nullptr;
};

// The session of this process; services reach it here.
HostSession &host_session();

// Installs the services of tables 30, 0, 1, 4 and 197 (messages, step control,
// text and session services).
void install_system_services(ServiceTables &tables);

}  // namespace vekhost
