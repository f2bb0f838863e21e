// The host's per-variable format services: 30/347 makes a variable's format handle
// from its schema format (BEST12. for numbers without one, $length. for texts),
// 30/25 releases the registration, 30/3 is the formatted-variable list operation.
// No exception leaves a service.
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "host/kernel/host_session.h"
#include "host/kernel/service_tables.h"
#include "host/messages/messages.h"
#include "host/valueform/valueform_module.h"

namespace vekhost {
namespace {

// Gives variables their format handles and takes the registrations back. A request finds the
// variable's record through the session's describe service, resolves its format, makes a handle
// and stores it in the record together with a release token. The issued tokens are kept in one
// table guarded by a mutex. The release service looks a pointer up there before it deletes
// anything, so a foreign pointer is logged and never dereferenced.
constexpr int kFormatCatalogue = 210;
constexpr int kMsgUnknownFormat = 100;
constexpr int kMsgFormatServiceMisuse = 101;

// Release tokens handed out through HostVarInfo.format_release and not yet
// given back; anything else handed to 30/25 is reported, not freed.
struct Registrations {
  std::mutex lock;
  std::unordered_set<const void *> live;
};
Registrations &registrations() {
  // A static inside the function is built at the first call, and the language makes that
  // construction safe between threads.
  static Registrations table;
  return table;
}

// The token's address is what the host holds as the registration.
struct ReleaseToken {
  int variable_number;
};

void misuse(const char *service, const std::string &what) {
  log_message(kFormatCatalogue, kMsgFormatServiceMisuse, static_cast<int>(std::char_traits<char>::length(service)),
              service, static_cast<int>(what.size()), what.c_str());
}

// Null covers three cases: no describe service in the table, a nonzero result from it, or a
// success that left no record.
HostVarInfo *variable_info(HostDataSet *data_set, int number) {
  auto describe = reinterpret_cast<host_describe_variable_fn>(
      host_session().tables().get(host_describe_variable_table, host_describe_variable_routine));
  HostVarInfo *info = nullptr;
  if (describe == nullptr || describe(data_set, number, &info) != 0) return nullptr;
  return info;
}

int get_format_handle(void *, void *, HostDataSet *data_set, int kind, int *variable_number, int count, int,
                      ExtModule *format_module) {
  try {
    // The null test comes first because the variable number is read through this pointer further
    // down.
    if (variable_number == nullptr || count != 1 || kind != 'F' || !valueform::is_valueform_module(format_module)) {
      misuse("host_get_format_handle", "it needs one variable number, kind 'F' and the loaded valueform module");
      return 1;
    }
    HostVarInfo *info = variable_info(data_set, *variable_number);
    if (info == nullptr) {
      misuse("host_get_format_handle", "variable " + std::to_string(*variable_number) + " is not in the data set");
      return 1;
    }
    // A variable asked for again keeps its one registration with the host.
    void *registration = info->format_release;
    {
      std::lock_guard<std::mutex> guard(registrations().lock);
      // The field may hold a pointer that is not in the table, such as a token already released.
      // It then counts as no registration and a new token is made below.
      if (registration != nullptr && registrations().live.count(registration) == 0) registration = nullptr;
    }
    // Cleared before the format is resolved, so a refusal leaves the record without a formatter
    // instead of with an earlier one. A live registration is kept even then.
    info->formatter = nullptr;
    info->format_release = registration;
    valueform::FormatSpec spec;
    std::string why;
    if (!valueform::resolve_format(*info, &spec, &why)) {
      // Puts the format together again for the message: the name F with width 8 and 2 decimals
      // reads F8.2. A width or decimals of zero are left out, so the name alone reads F and a dot.
      std::string format(info->format_name != nullptr ? info->format_name : "",
                         info->format_name != nullptr ? static_cast<size_t>(info->format_name_length) : 0);
      if (info->format_width > 0) format += std::to_string(info->format_width);
      format += ".";
      if (info->format_decimals > 0) format += std::to_string(info->format_decimals);
      log_message(kFormatCatalogue, kMsgUnknownFormat, static_cast<int>(format.size()), format.c_str(),
                  info->name_length, info->name, static_cast<int>(why.size()), why.c_str());
      return 1;
    }
    ValueFormatHandle *handle = valueform::make_format_handle(spec, info->type);
    if (handle == nullptr) return 1;
    if (registration == nullptr) {
      auto *token = new (std::nothrow) ReleaseToken{*variable_number};
      if (token == nullptr) {
        // The record does not hold the handle yet, so it must be released here or it would be
        // lost.
        handle->release(handle);
        return 1;
      }
      std::lock_guard<std::mutex> guard(registrations().lock);
      registrations().live.insert(token);
      registration = token;
    }
    // The record is filled only once both the handle and the registration exist.
    info->formatter = handle;
    info->format_release = registration;
    return 0;
  } catch (...) {
    misuse("host_get_format_handle", "the host ran out of memory");
    return 1;
  }
}

void release_format_handle(void *, void *release_handle) {
  if (release_handle == nullptr) return;
  try {
    bool known = false;
    {
      std::lock_guard<std::mutex> guard(registrations().lock);
      // Erasing under the lock decides who may delete: when two threads release the same token,
      // one gets the count 1 and deletes it, and the other reports misuse.
      known = registrations().live.erase(release_handle) == 1;
    }
    if (known)
      delete static_cast<ReleaseToken *>(release_handle);
    else
      misuse("host_release_format_handle", "it was given a handle the host did not issue");
  } catch (...) {
  }
}

void variable_list_op(HostDataSet *data_set, int op, int *numbers, int count) {
  // An empty list may come with a null pointer: count 0 without numbers passes this check.
  if (op != 'F' || count < 0 || (count > 0 && numbers == nullptr) || data_set == nullptr)
    misuse("host_variable_list_op", "it takes a data set, 'F' and a list of variable numbers");
}

}  // namespace

void install_format_services(ServiceTables &tables) {
  VEK_INSTALL_SERVICE(tables, host_get_format_handle, get_format_handle);
  VEK_INSTALL_SERVICE(tables, host_release_format_handle, release_format_handle);
  VEK_INSTALL_SERVICE(tables, host_variable_list_op, variable_list_op);
}

}  // namespace vekhost
