// The log: every message line with its level, continuation lines indented under the
// first, text from the data escaped where it is not printable UTF-8, and the step's
// condition raised for warnings and errors.
#include "host/messages/log.h"

#include <cstdarg>

#include "host/kernel/step.h"
#include "host/messages/utf8_check.h"

namespace vekhost {
namespace {
// Null stands for standard error; log_stream() makes that choice on each call.
std::FILE* g_log = nullptr;
std::string g_by_group;
// True while no group note is owed: at start, outside BY groups, and once the current group's note
// is written.
bool g_by_group_named = true;

// An empty text still writes the prefix and a line feed, and a text ending in a line feed adds a
// last line holding only the indent. After "WARNING: " the indent is nine spaces.
void write_lines(std::FILE* out, std::string_view prefix, std::string_view text) {
  const std::string indent(prefix.size(), ' ');
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    std::fwrite(first ? prefix.data() : indent.data(), 1, prefix.size(), out);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}
}  // namespace

// Writes nothing itself: log_line() emits the note with the first message, so a group that logs
// nothing leaves no trace. Setting the same heading again makes the note due again.
void set_log_by_group(std::string heading) {
  g_by_group = std::move(heading);
  g_by_group_named = g_by_group.empty();
}

void set_log_stream(std::FILE* stream) { g_log = stream; }
std::FILE* log_stream() { return g_log != nullptr ? g_log : stderr; }

const char* level_prefix(MessageLevel level) {
  switch (level) {
    case MessageLevel::Note: return "NOTE: ";
    case MessageLevel::Warning: return "WARNING: ";
    case MessageLevel::Error: return "ERROR: ";
    case MessageLevel::Text: break;
  }
  return "";
}

void log_line(MessageLevel level, std::string_view text) {
  std::FILE* out = log_stream();
  if (!g_by_group_named) {
    g_by_group_named = true;
    write_lines(out, level_prefix(MessageLevel::Note),
                escape_for_log("The messages that follow are for the BY group " + g_by_group + "."));
  }
  // Escaping keeps line feeds, which write_lines() needs to split the text.
  write_lines(out, level_prefix(level), escape_for_log(text));
  std::fflush(out);
  // The flags are only raised here, so a later note does not undo an earlier error.
  if (level == MessageLevel::Error) current_step_status().host_error = true;
  if (level == MessageLevel::Warning) current_step_status().host_warning = true;
}

void log_message_v(int catalogue_number, std::uint32_t number, va_list args) {
  MessageLevel level = MessageLevel::Text;
  const std::string text = format_catalogue_message(catalogue_number, number, args, &level);
  log_line(level, text);
}

void log_message(int catalogue_number, std::uint32_t number, ...) {
  va_list args;
  va_start(args, number);
  log_message_v(catalogue_number, number, args);
  va_end(args);
}

}  // namespace vekhost
