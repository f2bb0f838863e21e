// One-conversion-at-a-time printf for 8-bit and UTF-16 formats.
#include "host/kernel/printf_format.h"

#include <cstdio>
#include <cstring>

namespace vekhost {
namespace {

// Expands a format by walking it from left to right: plain characters are copied, and at each '%'
// parse_spec splits the conversion into a Spec. resolve_stars then replaces '*' fields with
// arguments, and the value is fetched with the type its conversion letter calls for. Texts are cut
// and padded here, while numbers go to snprintf with a rebuilt format that holds a single
// conversion. The 8-bit and UTF-16 versions share the parsing and the number code, but differ in
// severity directives and in what an unknown conversion leaves behind.
struct Spec {
  std::string flags;
  int width = -1;  // -1: none
  bool width_star = false;
  int precision = -1;
  bool precision_star = false;
  std::string length;  // "", "h", "hh", "l", "ll", "z"
  char conversion = 0;
  size_t consumed = 0;
};

// Parses the conversion whose '%' is at start; false means the format ended before a conversion
// letter. "%-8.3f" gives flags "-", width 8, precision 3, conversion 'f' and consumed 6.
template <typename Char>
bool parse_spec(std::basic_string_view<Char> format, size_t start, Spec *spec) {
  size_t i = start + 1;
  // Reads past the end yield NUL, which ends every loop below without a bounds check. strchr also
  // matches the terminating NUL of its set, hence the separate NUL tests.
  auto at = [&](size_t k) -> char { return k < format.size() ? static_cast<char>(format[k]) : '\0'; };
  while (std::strchr("-+ #0", at(i)) != nullptr && at(i) != '\0') spec->flags += at(i++);
  if (at(i) == '*') {
    spec->width_star = true;
    ++i;
  } else if (at(i) >= '0' && at(i) <= '9') {
    spec->width = 0;
    while (at(i) >= '0' && at(i) <= '9') spec->width = spec->width * 10 + (at(i++) - '0');
  }
  if (at(i) == '.') {
    ++i;
    // A '.' with no digits means precision 0, as in printf.
    spec->precision = 0;
    if (at(i) == '*') {
      spec->precision_star = true;
      ++i;
    } else {
      while (at(i) >= '0' && at(i) <= '9') spec->precision = spec->precision * 10 + (at(i++) - '0');
    }
  }
  while (std::strchr("hlzjt", at(i)) != nullptr && at(i) != '\0') spec->length += at(i++);
  spec->conversion = at(i);
  spec->consumed = i + 1 - start;
  return spec->conversion != '\0';
}

// Pads text conversions only, since snprintf pads numbers. "ab" with width 5 becomes three blanks
// and "ab", or "ab" and three blanks with the '-' flag.
std::string pad(std::string text, const Spec &spec) {
  if (spec.width > 0 && static_cast<int>(text.size()) < spec.width) {
    const std::string fill(static_cast<size_t>(spec.width) - text.size(), ' ');
    text = spec.flags.find('-') != std::string::npos ? text + fill : fill + text;
  }
  return text;
}

// Rebuilds the conversion with its stars already resolved and the length chosen by the caller:
// "%-*ld" with a width argument of 8 becomes "%-8lld".
std::string number_format(const Spec &spec, const char *length) {
  std::string f = "%" + spec.flags;
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  return f + length + spec.conversion;
}

// Formats one numeric conversion; returns false for an unknown conversion.
bool format_number(const Spec &spec, va_list args, std::string *out) {
  char buffer[512];
  switch (spec.conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
      // These lengths are all read as long long and printed with "ll". The short ones, "h" and
      // "hh", are read as int because variadic arguments are promoted.
      const bool is_long = spec.length == "l" || spec.length == "ll" || spec.length == "z" || spec.length == "j" ||
                           spec.length == "t";
      if (is_long)
        std::snprintf(buffer, sizeof buffer, number_format(spec, "ll").c_str(), va_arg(args, long long));
      else
        std::snprintf(buffer, sizeof buffer, number_format(spec, "").c_str(), va_arg(args, int));
      break;
    }
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
      std::snprintf(buffer, sizeof buffer, number_format(spec, "").c_str(), va_arg(args, double));
      break;
    case 'c':
      buffer[0] = static_cast<char>(va_arg(args, int));
      buffer[1] = '\0';
      break;
    case 'p':
      std::snprintf(buffer, sizeof buffer, "%p", va_arg(args, void *));
      break;
    default:
      return false;
  }
  *out = buffer;
  return true;
}

// Must run before the value is fetched, because star arguments come first in the list. A width
// argument of -10 means left-justified in 10, and a negative precision counts as none.
void resolve_stars(Spec *spec, va_list args) {
  if (spec->width_star) {
    spec->width = va_arg(args, int);
    if (spec->width < 0) {
      spec->flags += '-';
      spec->width = -spec->width;
    }
  }
  if (spec->precision_star) {
    spec->precision = va_arg(args, int);
    if (spec->precision < 0) spec->precision = -1;
  }
}

}  // namespace

FormattedLine format_printf(std::string_view format, va_list args) {
  FormattedLine line;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      line.text += format[i++];
      continue;
    }
    // "%%" takes no argument, so it is handled before any parsing.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      line.text += '%';
      i += 2;
      continue;
    }
    // Tested before parse_spec, which would read "%1zText" as width 1, length "z" and conversion
    // 'T' and so lose a letter. When a format has several directives, the last one sets the
    // severity.
    if (i + 2 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '3' && format[i + 2] == 'z') {
      line.severity = format[i + 1] - '0';
      i += 3;
      continue;
    }
    Spec spec;
    if (!parse_spec(format, i, &spec)) {
      // An unfinished conversion at the end is copied as it stands.
      line.text += format.substr(i);
      break;
    }
    resolve_stars(&spec, args);
    i += spec.consumed;
    if (spec.conversion == 's') {
      const char *text = va_arg(args, const char *);
      std::string value = text == nullptr ? "" : text;
      if (spec.precision >= 0 && value.size() > static_cast<size_t>(spec.precision))
        value.resize(static_cast<size_t>(spec.precision));
      line.text += pad(value, spec);
      continue;
    }
    std::string value;
    if (format_number(spec, args, &value)) line.text += value;
    else line.text += std::string(format.substr(i - spec.consumed, spec.consumed));
  }
  return line;
}

std::u16string format_printf_wide(std::u16string_view format, va_list args) {
  std::u16string out;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != u'%') {
      out += format[i++];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      out += u'%';
      i += 2;
      continue;
    }
    Spec spec;
    if (!parse_spec(format, i, &spec)) {
      out += format.substr(i);
      break;
    }
    resolve_stars(&spec, args);
    i += spec.consumed;
    if (spec.conversion == 's' || spec.conversion == 'S') {
      std::u16string value;
      // Each byte becomes the unit of the same value; the unsigned cast keeps 0xE9 as 0x00E9
      // instead of a sign-extended 0xFFE9.
      if (spec.length == "h") {
        const char *text = va_arg(args, const char *);
        size_t n = 0;
        if (text != nullptr)
          while ((spec.precision < 0 || n < static_cast<size_t>(spec.precision)) && text[n] != '\0') ++n;
        for (size_t k = 0; k < n; ++k) value += static_cast<char16_t>(static_cast<unsigned char>(text[k]));
      } else {
        const char16_t *text = va_arg(args, const char16_t *);
        // The scan stops at the precision, so a text with a precision no longer than itself needs
        // no terminator.
        size_t n = 0;
        if (text != nullptr)
          while ((spec.precision < 0 || n < static_cast<size_t>(spec.precision)) && text[n] != u'\0') ++n;
        value.assign(text == nullptr ? u"" : text, n);
      }
      if (spec.width > 0 && static_cast<int>(value.size()) < spec.width) {
        const std::u16string fill(static_cast<size_t>(spec.width) - value.size(), u' ');
        value = spec.flags.find('-') != std::string::npos ? value + fill : fill + value;
      }
      out += value;
      continue;
    }
    std::string value;
    // Unlike format_printf, an unknown conversion leaves nothing in the result.
    if (!format_number(spec, args, &value)) continue;
    for (unsigned char c : value) out += static_cast<char16_t>(c);
  }
  return out;
}

}  // namespace vekhost
