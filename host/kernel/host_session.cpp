// The session record and the step lifecycle.
#include "host/kernel/host_session.h"

#include <cctype>

#include "host/kernel/kernel.h"
#include "host/kernel/pools.h"
#include "host/kernel/step.h"

namespace vekhost {

HostSession::HostSession() {
  // Bytes from 128 up map to themselves, so upcasing through this table alters ASCII letters only.
  for (int c = 0; c < 256; ++c)
    upcase_[c] = static_cast<unsigned char>(c < 128 ? std::toupper(c) : c);
  install_system_services(tables_);
  // From here the vector is filled with pointers into this very object, so the session must not be
  // copied or moved; host_session() keeps it in one static.
  vector_.service_tables = tables_.tables();
  vector_.used_flags = tables_.used_flags();
  vector_.task = nullptr;
  vector_.allocator = parser_allocator();
  vector_.upcase_table = upcase_;
  vector_.locale_info = &locale_info_;
  vector_.proc_allocator = procedure_allocator();
  vector_.current_task = nullptr;
  vector_.kernel = host_kernel();
}

void HostSession::begin_step() {
  reset_step_status();
  slots_ = ProcSlots{};
  step_ = StepRecord{&slots_, nullptr};
  task_ = TaskRecord{&step_, &task_, nullptr};
  current_task_ = &task_;
  vector_.task = &task_;
  vector_.current_task = &current_task_;
  vector_.service_tables = tables_.tables();
  cleanup_ = nullptr;
}

void HostSession::end_step() {
  if (void (*handler)(void) = cleanup_) {
    // Cleared before the call, so an end_step() reached from within the handler does not run it a
    // second time.
    cleanup_ = nullptr;
    handler();
  }
  // Comes after the handler, so lines the handler leaves in a step journal still reach the log.
  release_step_journals();
  // The parser records of the step are the host's to release.
  slots_.statement_context = nullptr;
  release_parser_blocks();
  vector_.task = nullptr;
  vector_.current_task = nullptr;
}

HostSession &host_session() {
  static HostSession session;
  return session;
}

}  // namespace vekhost
