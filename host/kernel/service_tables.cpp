// The numbered service tables, and the stand-in every slot holds until a real
// service is installed: it names the service in the log and fails.
#include "host/kernel/service_tables.h"

#include <cstdio>
#include <type_traits>

#include "host/messages/messages.h"

namespace vekhost {
namespace {

// Fills every listed service slot with a default routine that logs the service's name and numbers,
// then returns a zero value. The constructor installs one such routine per entry of
// VEK_HOST_SERVICES, and later calls to set replace them with real ones.
void report_unavailable(const char *name, int table, int routine) {
  char text[160];
  std::snprintf(text, sizeof text, "Internal error: the host service %s (%d/%d) is not available in this host.",
                name, table, routine);
  log_line(MessageLevel::Error, text);
}

template <typename Fn>
struct Unavailable;

template <typename R, typename... A>
struct Unavailable<R (*)(A...)> {
  // Name and numbers are template arguments because a plain function pointer carries no data; each
  // service thus gets its own function.
  template <const char *Name, int T, int N>
  static R call(A...) {
    report_unavailable(Name, T, N);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// The names need to be constexpr arrays, since a string literal cannot be a template argument.
#define VEK_SERVICE_NAME(name, t, n, result, params) constexpr char name##_service_name[] = #name;
VEK_HOST_SERVICES(VEK_SERVICE_NAME)
#undef VEK_SERVICE_NAME

}  // namespace

ServiceTables::ServiceTables()
    : routines_(HOST_TABLE_COUNT), table_pointers_(HOST_TABLE_COUNT, nullptr), used_flags_(HOST_TABLE_COUNT, 0) {
#define VEK_SERVICE_STANDIN(name, t, n, result, params)                                             \
  set(t, n, reinterpret_cast<HostRoutine>(                                                          \
                &Unavailable<name##_fn>::template call<name##_service_name, t, n>));
  VEK_HOST_SERVICES(VEK_SERVICE_STANDIN)
#undef VEK_SERVICE_STANDIN
}

void ServiceTables::set(int table, int routine, HostRoutine function) {
  std::vector<HostRoutine> &entries = routines_.at(static_cast<size_t>(table));
  if (entries.size() <= static_cast<size_t>(routine)) entries.resize(static_cast<size_t>(routine) + 1, nullptr);
  entries[static_cast<size_t>(routine)] = function;
  // Growing a table may move its entries, so the published pointer is refreshed on every set.
  table_pointers_[static_cast<size_t>(table)] = entries.data();
}

HostRoutine ServiceTables::get(int table, int routine) const {
  const std::vector<HostRoutine> &entries = routines_.at(static_cast<size_t>(table));
  // A number past the table's end gives null, but a bad table number makes at() throw.
  return static_cast<size_t>(routine) < entries.size() ? entries[static_cast<size_t>(routine)] : nullptr;
}

}  // namespace vekhost
