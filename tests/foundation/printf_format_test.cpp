// The host's printf-style formatting: one conversion at a time, severity directives,
// and UTF-16 formats with narrow and wide text arguments.
#include <gtest/gtest.h>

#include <cstdarg>

#include "host/kernel/printf_format.h"

namespace {

vekhost::FormattedLine narrow(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vekhost::FormattedLine line = vekhost::format_printf(format, args);
  va_end(args);
  return line;
}

std::u16string wide(const char16_t *format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = vekhost::format_printf_wide(format, args);
  va_end(args);
  return text;
}

TEST(PrintfFormat, ConversionsAndDirectives) {
  EXPECT_EQ(narrow("%s has %d items (%.2f%%)", "test", 12, 12.345).text, "test has 12 items (12.35%)");
  EXPECT_EQ(narrow("[%5s|%-5s|%05d]", "ab", "cd", 42).text, "[   ab|cd   |00042]");
  EXPECT_EQ(narrow("%.*s", 3, "abcdef").text, "abc");
  const vekhost::FormattedLine warning = narrow("%2z%s", "100% sure");
  EXPECT_EQ(warning.text, "100% sure");  // text passed as an argument is never a format
  EXPECT_EQ(warning.severity, 2);
  EXPECT_EQ(narrow("%3znote").severity, 3);
  EXPECT_EQ(narrow("%ld", 1234567890123L).text, "1234567890123");
}

TEST(PrintfFormat, WideFormatsTakeNarrowAndWideTexts) {
  EXPECT_EQ(wide(u"%.*hs", 3, "levelXX"), u"lev");
  EXPECT_EQ(wide(u"%s=%d", u"n", 5), u"n=5");
  EXPECT_EQ(wide(u"%g", 0.5), u"0.5");
}

}  // namespace
