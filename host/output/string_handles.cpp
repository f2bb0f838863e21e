// Host string handles: the per-step arena behind service table 320.
#include "host/output/string_handles.h"

#include <cctype>
#include <cstdio>

namespace vekhost::output {

// Keeps copies of texts alive for the procedure and hands out pointers to their records, and
// separately expands printf-style formats that take one int. A handle points into the arena's
// entry, and string_text() reads it back as a view that borrows the same storage. Handles and
// views therefore both end at reset(), which Report::end_step() calls.
HostString StringArena::make(std::string_view text) {
  Entry &entry = entries_.emplace_back();
  entry.storage.assign(text);
  // The pointer is taken once the string is in its final place; a short string may keep its
  // characters inside the object, so moving the entry afterwards would leave the pointer dangling.
  entry.record.text = entry.storage.c_str();
  entry.record.length = static_cast<int32_t>(entry.storage.size());
  return &entry.record;
}

void StringArena::reset() { entries_.clear(); }

StringArena &string_arena() {
  static StringArena arena;
  return arena;
}

std::string_view string_text(HostString handle) {
  // A zero or negative length also gives an empty view, which keeps the cast below from turning a
  // negative length into a huge size.
  if (handle == nullptr || handle->text == nullptr || handle->length <= 0) return {};
  return {handle->text, static_cast<std::size_t>(handle->length)};
}

}  // namespace vekhost::output

namespace vekhost::output {

std::string format_with_int(std::string_view format, int value) {
  std::string out;
  std::size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion, widths kept to three digits.
    std::size_t j = i + 1;
    // The specification is rebuilt without its length modifiers, because the argument is an int:
    // "%5ld" becomes "%5d".
    std::string conversion = "%";
    while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos) conversion += format[j++];
    int digits = 0;
    // A fourth digit ends the width and is no conversion letter, so "%1234d" comes out as written.
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && digits < 3) {
      conversion += format[j++];
      ++digits;
    }
    if (j < format.size() && format[j] == '.') {
      conversion += format[j++];
      digits = 0;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && digits < 3) {
        conversion += format[j++];
        ++digits;
      }
    }
    while (j < format.size() && std::string_view("hlqjzt").find(format[j]) != std::string_view::npos) ++j;
    if (j < format.size() && std::string_view("diuxXoc").find(format[j]) != std::string_view::npos) {
      conversion += format[j];
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, conversion.c_str(), value);
      out += buffer;
      i = j + 1;
    } else {
      // Copies the specification with the character that stopped the scan, so "%s" stays "%s". At
      // the end of the format there is no such character, and a lone final "%" is kept.
      const std::size_t end = j < format.size() ? j + 1 : j;
      out.append(format.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

}  // namespace vekhost::output
