// Services of tables 30, 0, 1, 4 and 197: messages into the log, step control,
// text formatting and the session queries.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "host/kernel/host_options.h"
#include "host/kernel/host_session.h"
#include "host/kernel/kernel.h"
#include "host/kernel/printf_format.h"
#include "host/kernel/step.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"

namespace vekhost {
namespace {

// Supplies the routines behind the system services; install_system_services puts them into their
// numbered slots, and the procedure then calls them from there. Text leaves by two routes: to the
// log, or into a caller's buffer, where it is cut to the capacity given. State that outlasts a
// call is kept elsewhere, in the step status, the session and the host options. The env routines
// and page_break only accept the call, with 0 as the answer where one is due.
int copy_out(const std::string &text, char *buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const int n = std::min(static_cast<int>(text.size()), capacity - 1);
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

void message(int catalogue_number, int number, va_list args) {
  log_message_v(catalogue_number, static_cast<std::uint32_t>(number), args);
}

// Keeps the highest code of the step, so a later success cannot hide an earlier problem: 8
// followed by 4 leaves 8.
void set_rc(int return_code, int) {
  StepStatus &status = current_step_status();
  status.return_code = std::max(status.return_code, return_code);
}

void set_cleanup_handler(void (*routine)(void)) { host_session().set_cleanup_handler(routine); }

// copy_out always ends the text with a NUL and returns the length without it. With capacity 5,
// "warning" arrives as "warn" and the result is 4, so a cut text looks the same as one that just
// fits.
int message_text(char *buffer, int capacity, int catalogue_number, int number, va_list args) {
  return copy_out(format_catalogue_message(catalogue_number, static_cast<std::uint32_t>(number), args, nullptr),
                  buffer, capacity);
}

// Builds a name such as "Col12" from a prefix and a number in a fixed, blank-padded field with no
// terminator. Capacity 8 gives "Col12" and three blanks, and returns 5. When the field is too
// short the end is cut, so digits are lost before the prefix is.
int numbered_name(int, const char *prefix, int prefix_length, int number, int, char *field, int capacity) {
  if (field == nullptr || capacity <= 0) return 0;
  // The prefix is taken by length and need not end in NUL; a negative length counts as 0.
  std::string text(prefix != nullptr ? prefix : "", prefix != nullptr ? static_cast<size_t>(std::max(prefix_length, 0)) : 0);
  text += std::to_string(number);
  const int n = std::min(static_cast<int>(text.size()), capacity);
  std::memset(field, ' ', static_cast<size_t>(capacity));
  std::memcpy(field, text.data(), static_cast<size_t>(n));
  return n;
}

int format_text(char *buffer, int capacity, const char *format, va_list args) {
  if (format == nullptr) return 0;
  return copy_out(format_printf(format, args).text, buffer, capacity);
}

// Writes the integer into |width| bytes, blank-padded (left-justified when the width
// is negative), with no terminator.
int int_to_text(int value, int width, char *buffer) {
  if (buffer == nullptr) return 0;
  const int field = std::abs(width);
  const std::string digits = std::to_string(value);
  std::memset(buffer, ' ', static_cast<size_t>(field));
  const int n = std::min(static_cast<int>(digits.size()), field);
  // For 42 in width 6 the digits start at byte 4, and in width -6 at byte 0. A number too long for
  // the field keeps its leading digits, so 12345 in width 3 becomes "123".
  const int start = width < 0 ? 0 : field - n;
  std::memcpy(buffer + start, digits.data(), static_cast<size_t>(n));
  return n;
}

// Severity 0, a line without a directive, falls to the default and is logged as plain text.
MessageLevel severity_level(int severity) {
  switch (severity) {
    case 1: return MessageLevel::Error;
    case 2: return MessageLevel::Warning;
    case 3: return MessageLevel::Note;
    default: return MessageLevel::Text;
  }
}

void put_line(int, const char *format, va_list args) {
  if (format == nullptr) return;
  FormattedLine line = format_printf(format, args);
  while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r')) line.text.pop_back();
  log_line(severity_level(line.severity), line.text);
}

void page_break(int) {}

void report_status(int, int status) {
  char text[96];
  // The cast shows a negative status as its 32-bit pattern: -1 prints as 0xFFFFFFFF.
  std::snprintf(text, sizeof text, "A host operation failed with status 0x%08X.", static_cast<unsigned>(status));
  log_line(MessageLevel::Error, text);
}

// An unknown or null name gives a null pointer and length 0, while an option set to an empty text
// gives a non-null pointer and length 0. The pointer refers to the stored option, not to a copy.
const char *get_option_text(const char *name, int *length) {
  const std::string *value = name != nullptr ? host_option(name) : nullptr;
  if (length != nullptr) *length = value != nullptr ? static_cast<int>(value->size()) : 0;
  return value != nullptr ? value->c_str() : nullptr;
}

intptr_t env_begin(void *) { return 0; }
void env_fill(void *, void *) {}
intptr_t env_query(int) { return 0; }
intptr_t env_set(int, int) { return 0; }

// Returns 0 on success and 1 when the text is not wholly a number; on failure neither output is
// written. " 12.9 " gives the value 12.9 and the integer 12, while "12x" and an all-blank field
// fail. Either output pointer may be null.
int text_to_number(const char *text, int length, int, double *value, int *integer) {
  if (text == nullptr || length <= 0) return 1;
  std::string_view view(text, static_cast<size_t>(length));
  while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  double number = 0.0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), number);
  // The end check rejects trailing characters. from_chars also refuses a leading '+'.
  if (view.empty() || error != std::errc() || end != view.data() + view.size()) return 1;
  if (value != nullptr) *value = number;
  // The integer part of a number beyond the int range has no int value: it is given
  // as the nearest end of the range rather than converted (undefined behaviour).
  if (integer != nullptr) {
    // Truncation goes towards zero, so -2.7 gives -2. from_chars accepts "inf" and "nan" as well,
    // and those give the integer 0.
    const double whole = std::trunc(number);
    *integer = !std::isfinite(whole)                           ? 0
               : whole >= std::numeric_limits<int>::max()      ? std::numeric_limits<int>::max()
               : whole <= std::numeric_limits<int>::min()      ? std::numeric_limits<int>::min()
                                                               : static_cast<int>(whole);
  }
  return 0;
}

void *session_locale_service(int) { return session_locale(); }

// Works in place on single bytes. The unsigned cast is needed because toupper is undefined for
// negative values other than EOF.
void upcase_mb(char *buffer, int length) {
  for (int i = 0; i < length; ++i)
    buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer[i])));
}

// The host issues no releasable handles through the callback words; anything
// handed here is reported, not freed.
void release(void *handle) {
  if (handle == nullptr) return;
  char text[128];
  std::snprintf(text, sizeof text, "Internal error: host_release was given %p, which the host did not issue.", handle);
  log_line(MessageLevel::Error, text);
}

// The sign tells which name comes first, and the size is the 1-based position of the first
// difference, ignoring case. "ABC" against "abd" gives -3.
int compare_names_mb(const char *text1, int length1, const char *text2, int length2, int) {
  const int n = std::min(length1, length2);
  for (int i = 0; i < n; ++i) {
    const int a = std::toupper(static_cast<unsigned char>(text1[i]));
    const int b = std::toupper(static_cast<unsigned char>(text2[i]));
    if (a != b) return a < b ? -(i + 1) : i + 1;
  }
  if (length1 == length2) return 0;
  // When one name is the start of the other, the shorter comes first and the difference lies just
  // past its end: "ab" against "abc" gives -3.
  return length1 < length2 ? -(n + 1) : n + 1;
}

void log_internal_error(const char *text) {
  log_line(MessageLevel::Error, std::string("Internal error: ") + (text != nullptr ? text : ""));
}

}  // namespace

// Each install goes through a variable of the service's own type, so a routine with a different
// signature does not compile. The cast to HostRoutine would otherwise hide the mismatch until the
// call.
void install_system_services(ServiceTables &tables) {
  VEK_INSTALL_SERVICE(tables, host_message, message);
  VEK_INSTALL_SERVICE(tables, host_set_rc, set_rc);
  VEK_INSTALL_SERVICE(tables, host_set_cleanup_handler, set_cleanup_handler);
  VEK_INSTALL_SERVICE(tables, host_message_text, message_text);
  VEK_INSTALL_SERVICE(tables, host_numbered_name, numbered_name);
  VEK_INSTALL_SERVICE(tables, host_format_text, format_text);
  VEK_INSTALL_SERVICE(tables, host_int_to_text, int_to_text);
  VEK_INSTALL_SERVICE(tables, host_put_line, put_line);
  VEK_INSTALL_SERVICE(tables, host_page_break, page_break);
  VEK_INSTALL_SERVICE(tables, host_report_status, report_status);
  VEK_INSTALL_SERVICE(tables, host_get_option_text, get_option_text);
  VEK_INSTALL_SERVICE(tables, host_env_begin, env_begin);
  VEK_INSTALL_SERVICE(tables, host_env_fill, env_fill);
  // The three query services share one routine, since their answer is the same.
  VEK_INSTALL_SERVICE(tables, host_env_query_a, env_query);
  VEK_INSTALL_SERVICE(tables, host_env_query_b, env_query);
  VEK_INSTALL_SERVICE(tables, host_env_query_c, env_query);
  VEK_INSTALL_SERVICE(tables, host_env_set, env_set);
  VEK_INSTALL_SERVICE(tables, host_text_to_number, text_to_number);
  VEK_INSTALL_SERVICE(tables, host_session_locale, session_locale_service);
  VEK_INSTALL_SERVICE(tables, host_upcase_mb, upcase_mb);
  VEK_INSTALL_SERVICE(tables, host_release, release);
  VEK_INSTALL_SERVICE(tables, host_compare_names_mb, compare_names_mb);
  VEK_INSTALL_SERVICE(tables, host_log_internal_error, log_internal_error);
}

}  // namespace vekhost
