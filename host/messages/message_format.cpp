// The one formatter of catalogue texts: substitution markers take the arguments in
// order (counted texts, NUL-terminated texts, integers, doubles).
#include <cmath>
#include <cstdio>
#include <string>

#include "host/messages/messages.h"

namespace vekhost {
namespace {

// What read_marker learns about one marker. The fields are meaningful only when it returned true,
// because some failing paths fill in part of them.
struct Marker {
  ArgKind kind;
  std::string spec;  // printf conversion for numbers
  bool trim = false;
  size_t fixed_width = 0;  // %Ns: N bytes, no length argument
  // Counts the percent sign too: 4 for "%12s".
  size_t length = 0;  // characters of the marker in the text
};

// Reads the marker at text[0] == '%'; false for "%%" or an unknown marker.
bool read_marker(std::string_view text, Marker* marker) {
  size_t i = 1;
  size_t width = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') width = width * 10 + static_cast<size_t>(text[i++] - '0');
  // "%12s" becomes FixedText of width 12. A width before any other letter makes the marker
  // unknown, and a width of zero falls through, so "%0s" reads as a plain counted text.
  if (width > 0) {
    if (i >= text.size() || text[i] != 's') return false;
    marker->kind = ArgKind::FixedText;
    marker->fixed_width = width;
    marker->trim = true;
    marker->length = i + 1;
    return true;
  }
  std::string precision;
  if (i < text.size() && text[i] == '.') {
    precision = ".";
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') precision += text[i++];
  }
  if (i >= text.size()) return false;
  const char c = text[i];
  marker->length = i + 1;
  switch (c) {
    // A precision is accepted for reals alone: "%.3f" yields the spec "%.3f", but "%.3s" is an
    // unknown marker.
    case 's': marker->kind = ArgKind::CountedText; return precision.empty();
    case 'S': marker->kind = ArgKind::CountedText; marker->trim = true; return precision.empty();
    case 'z': marker->kind = ArgKind::CString; return precision.empty();
    case 'd': marker->kind = ArgKind::Integer; return precision.empty();
    case 'g': case 'f': case 'e':
      marker->kind = ArgKind::Real;
      marker->spec = "%" + precision + c;
      return true;
    default: return false;
  }
}

std::string format_real(const std::string& spec, double value) {
  // NaN prints as a single period whatever the conversion or precision.
  if (std::isnan(value)) return ".";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
  return buffer;
}

}  // namespace

// Walks the text by the same rules as format_message_text, and the two must stay in step for the
// kinds to describe what that function consumes. "%s has %d%%" gives CountedText, Integer. A
// CountedText is one entry here but takes two variadic arguments, a length and a pointer.
std::vector<ArgKind> message_arguments(std::string_view text) {
  std::vector<ArgKind> kinds;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    Marker marker;
    if (read_marker(text.substr(i), &marker)) {
      kinds.push_back(marker.kind);
      // One less than the marker's length, because the loop's own increment steps over the last
      // character.
      i += marker.length - 1;
    }
  }
  return kinds;
}

// The arguments are untyped, so each must match its marker in order and type; a mismatch is
// undefined behaviour and shifts what later markers read.
std::string format_message_text(std::string_view text, va_list args) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Marker marker;
    if (!read_marker(text.substr(i), &marker)) {
      // An unknown marker consumes no argument. The percent sign is copied and the characters
      // after it follow as ordinary text, so "50% of" comes out unchanged.
      out += '%';
      continue;
    }
    i += marker.length - 1;
    switch (marker.kind) {
      case ArgKind::CountedText: {
        // Length first, then pointer, in separate statements to fix the order. Both are taken even
        // when the text turns out null or the length negative, which keeps the later arguments
        // aligned.
        int length = va_arg(args, int);
        const char* chars = va_arg(args, const char*);
        if (chars == nullptr || length < 0) length = 0;
        std::string_view value(chars == nullptr ? "" : chars, static_cast<size_t>(length));
        if (marker.trim)
          while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        out += value;
        break;
      }
      case ArgKind::FixedText: {
        const char* chars = va_arg(args, const char*);
        // Exactly the marker's width in bytes is viewed, with no search for a terminator, so the
        // caller's field must be at least that wide. Trailing blanks and NULs are then dropped:
        // "ABC" padded to 8 gives "ABC".
        std::string_view value(chars == nullptr ? "" : chars, chars == nullptr ? 0 : marker.fixed_width);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
        out += value;
        break;
      }
      case ArgKind::CString: {
        const char* chars = va_arg(args, const char*);
        out += chars == nullptr ? "" : chars;
        break;
      }
      case ArgKind::Integer: out += std::to_string(va_arg(args, int)); break;
      case ArgKind::Real: out += format_real(marker.spec, va_arg(args, double)); break;
    }
  }
  return out;
}

std::string format_catalogue_message(int catalogue_number, std::uint32_t number, va_list args,
                                     MessageLevel* level) {
  const MessageDef* def = catalogue().find(catalogue_number, number);
  // The arguments are left unread, since without the text their types are unknown. The longest
  // possible substitute text is 76 characters, which fits the buffer.
  if (def == nullptr) {
    if (level != nullptr) *level = MessageLevel::Error;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "Message %u of catalogue %d is not in the message catalogue.",
                  number, catalogue_number);
    return buffer;
  }
  if (level != nullptr) *level = def->level;
  return format_message_text(def->text, args);
}

}  // namespace vekhost
