// Service entries for host string handles and the output root. No exception
// leaves an entry: a failure gives a null handle or a negative status.
#include "host/output/output_services.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "host/messages/messages.h"
#include "host/output/output_status.h"
#include "host/output/report.h"
#include "host/output/string_handles.h"

namespace vekhost::output {
namespace {

HostString make_string(const char *text, int length) {
  try {
    if (text == nullptr || length <= 0) return string_arena().make({});
    return string_arena().make(std::string_view(text, static_cast<std::size_t>(length)));
  } catch (...) {
    return nullptr;
  }
}

HostString message_string_args(int catalogue, int number, va_list args) {
  try {
    MessageLevel level = MessageLevel::Text;
    return string_arena().make(format_catalogue_message(catalogue, static_cast<std::uint32_t>(number), args, &level));
  } catch (...) {
    return nullptr;
  }
}

// A message without substitution arguments still goes through the formatter,
// which wants a va_list; this gives it an empty one.
HostString message_string_no_args(int catalogue, int number, ...) {
  va_list args;
  va_start(args, number);
  HostString handle = message_string_args(catalogue, number, args);
  va_end(args);
  return handle;
}

HostString message_string(int catalogue, int number) { return message_string_no_args(catalogue, number); }

HostString format_string(const char *format, int format_length, int value) {
  try {
    if (format == nullptr || format_length <= 0) return string_arena().make({});
    return string_arena().make(format_with_int(std::string_view(format, static_cast<std::size_t>(format_length)), value));
  } catch (...) {
    return nullptr;
  }
}

int init_output_root(void *output_context, int) {
  try {
    Report *report = Report::active();
    if (report == nullptr) {
      if (output_context != nullptr) *static_cast<HostObject **>(output_context) = nullptr;
      return OUTPUT_NO_REPORT;
    }
    return report->init_output_root(output_context);
  } catch (...) {
    return OUTPUT_INTERNAL_ERROR;
  }
}

}  // namespace

void install_output_services(ServiceTables &tables) {
  VEK_INSTALL_SERVICE(tables, host_make_string, make_string);
  VEK_INSTALL_SERVICE(tables, host_message_string, message_string);
  VEK_INSTALL_SERVICE(tables, host_message_string_args, message_string_args);
  VEK_INSTALL_SERVICE(tables, host_format_string, format_string);
  VEK_INSTALL_SERVICE(tables, host_init_output_root, init_output_root);
}

}  // namespace vekhost::output
