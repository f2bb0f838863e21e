// Checking text as UTF-8 before it reaches a reader: the character at the start of
// a text (or the bytes that are not one), control characters, and the log's
// escaped form of text that is neither UTF-8 nor printable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vekhost {

struct Utf8Character {
  enum Kind { Valid, Invalid, Incomplete } kind = Invalid;
  std::size_t length = 1;  // bytes it takes; 1 for an invalid byte, the bytes given when incomplete
  char32_t code_point = 0;
};

// The character that text starts with (RFC 3629: no overlong forms, surrogates or
// code points above U+10FFFF); Incomplete when text ends inside a sequence that is
// valid so far. text must not be empty.
Utf8Character first_utf8_character(std::string_view text);

// A control character (C0, DEL or C1) other than tab and line feed.
bool is_unprintable_control(char32_t code_point);

// The text with every byte that is not UTF-8 and every control character other
// than tab and line feed written as \xHH (C1 controls as \u00HH), so that a log
// line can neither hold invalid text nor drive a terminal.
std::string escape_for_log(std::string_view text);

}  // namespace vekhost
