// printf-style formatting for the host's text services, done one conversion at a
// time so that a format can never read arguments it was not given a type for.
// "%1z", "%2z", "%3z" are severity directives (error, warning, note): they produce
// no text and are reported to the caller.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace vekhost {

struct FormattedLine {
  std::string text;
  int severity = 0;  // 0 none, 1 error, 2 warning, 3 note
};

FormattedLine format_printf(std::string_view format, va_list args);

// The same for UTF-16 formats: %s and %ls take UTF-16 texts, %hs 8-bit texts
// (each byte one unit); numbers as in printf.
std::u16string format_printf_wide(std::u16string_view format, va_list args);

}  // namespace vekhost
