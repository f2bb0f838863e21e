// Text from the data on its way to a reader: the report gets U+FFFD for every byte
// that is not UTF-8 (RFC 3629) and for control characters other than tab and line
// feed; the log gets them escaped. The expectations are the bytes as written out
// by hand.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/messages/utf8_check.h"
#include "host/output/clean_text_buffer.h"

namespace vekhost::output {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

std::string cleaned(const std::string &text, bool byte_by_byte) {
  std::ostringstream target;
  {
    CleanTextBuffer buffer(target.rdbuf());
    std::ostream out(&buffer);
    if (byte_by_byte) {
      for (char c : text) out.put(c);
    } else {
      out << text;
    }
  }
  return target.str();
}

TEST(CleanText, ReportTextIsPrintableUtf8AndLogTextEscaped) {
  const std::string r = kReplacement;
  struct Case {
    const char *label;
    std::string text, report, log;
  } const cases[] = {
      {"plain text, tab and line feed", "a\tb\nc", "a\tb\nc", "a\tb\nc"},
      {"two-, three- and four-byte characters", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a Latin-1 byte", "caf\xE9", "caf" + r, "caf\\xE9"},
      {"an escape sequence", "\x1B[31mred", r + "[31mred", "\\x1B[31mred"},
      {"carriage return, DEL and NUL", std::string("a\rb\x7F" "c\0d", 7), "a" + r + "b" + r + "c" + r + "d",
       "a\\x0Db\\x7Fc\\x00d"},
      {"a C1 control", "x\xC2\x9By", "x" + r + "y", "x\\u009By"},
      {"an overlong slash", "\xC0\xAF", r + r, "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", r + r + r, "\\xED\\xA0\\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, "\\xF4\\x90\\x80\\x80"},
      {"a stray continuation byte", "a\x80" "b", "a" + r + "b", "a\\x80b"},
      {"a character cut short at the end", "ab\xE2\x82", "ab" + r + r, "ab\\xE2\\x82"},
      {"a lead byte before a plain one", "\xE2(x", r + "(x", "\\xE2(x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(cleaned(c.text, false), c.report);
    EXPECT_EQ(cleaned(c.text, true), c.report);  // each character split over writes
    EXPECT_EQ(escape_for_log(c.text), c.log);
  }
}

}  // namespace
}  // namespace vekhost::output
