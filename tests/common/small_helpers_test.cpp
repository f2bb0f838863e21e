/* Missing values, guarded logarithms, tanh, text lengths, the 16-bit fill, the
   journal and formatting forwarders, the version export and the library entry. */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/format_with_locale.h"
#include "common/guarded_log.h"
#include "common/journal_forwarders.h"
#include "common/kernel_context.h"
#include "common/missing_values.h"
#include "common/module_entry.h"
#include "common/string_helpers.h"
#include "common/tanh_value.h"
#include "common/version_export.h"

namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(SpecialMissingValue, CodesGiveTheirBitPatterns) {
  struct Case {
    char16_t code;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {u'.', 0xFFFFD10000000000ULL}, {u'_', 0xFFFFD20000000000ULL}, {u'-', 0xFFFFD20000000000ULL},
      {u'A', 0xFFFFBE0000000000ULL}, {u'a', 0xFFFFBE0000000000ULL}, {u'Z', 0xFFFFA50000000000ULL},
      {u'z', 0xFFFFA50000000000ULL}, {u'I', 0xFFFFB60000000000ULL}, {u'0', 0xFFFFD10000000000ULL},
      {u' ', 0xFFFFD10000000000ULL}, {u'@', 0xFFFFD10000000000ULL}, {u'[', 0xFFFFD10000000000ULL},
      {u'`', 0xFFFFD10000000000ULL}, {u'{', 0xFFFFD10000000000ULL}, {u'\u00C4', 0xFFFFD10000000000ULL},
      {u'\u0141', 0xFFFFD10000000000ULL},  // low byte 0x41 ("A") must not pass for a letter
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code));
    const double v = special_missing_value(c.code);
    EXPECT_EQ(bits(v), c.expected);
    EXPECT_TRUE(std::isnan(v));
  }
}

TEST(SpecialMissingValue, HeaderConstantsAgreeWithTheFunction) {
  EXPECT_EQ(bits(MISSING_STANDARD), bits(special_missing_value(u'.')));
  EXPECT_EQ(bits(MISSING_UNDERSCORE), bits(special_missing_value(u'_')));
  EXPECT_EQ(bits(MISSING_I), bits(special_missing_value(u'I')));
  for (char c = 'A'; c <= 'Z'; ++c) {
    EXPECT_EQ(bits(missing_letter(c)), bits(special_missing_value(char16_t(c))));
    // The lower-case letter is formed from the upper-case one, so the header function is checked
    // for ignoring case as well.
    EXPECT_EQ(bits(missing_letter(char(c - 'A' + 'a'))), bits(missing_letter(c)));
  }
  EXPECT_TRUE(is_missing(MISSING_STANDARD));
  // Infinity shares its exponent bits with the NaNs, but it is an ordinary value and must not
  // count as missing.
  EXPECT_FALSE(is_missing(std::numeric_limits<double>::infinity()));
}

TEST(GuardedLog, DomainErrorsGiveStandardMissingAndRaiseOverflow) {
  // A special missing value such as MISSING_I is not passed through: its letter is lost and the
  // standard missing value comes out.
  const double domain_errors[] = {0.0, -0.0, -1.0, -std::numeric_limits<double>::infinity(), MISSING_I,
                                  std::numeric_limits<double>::quiet_NaN()};
  for (double x : domain_errors) {
    SCOPED_TRACE(x);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(bits(log_or_missing(x)), MISSING_STANDARD_BITS);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    // The floating-point flags stay set until they are cleared. Without this second clearing, the
    // overflow raised by the first function would make the check of log10_or_missing pass by
    // itself.
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(bits(log10_or_missing(x)), MISSING_STANDARD_BITS);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
  }
}

TEST(GuardedLog, PositiveArguments) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(log_or_missing(1.0), 0.0);
  EXPECT_EQ(log10_or_missing(1000.0), 3.0);
  EXPECT_EQ(log_or_missing(inf), inf);
  EXPECT_EQ(log10_or_missing(inf), inf);
  // The tolerance allows the double just below 1, which is 1.1e-16 away, but not the one just
  // above it, at 2.2e-16.
  EXPECT_NEAR(log_or_missing(2.718281828459045), 1.0, 2e-16);
  EXPECT_NEAR(log_or_missing(4.9406564584124654e-324), -744.44007192138126, 1e-12);  // ln of the least subnormal
}

TEST(TanhValue, AgreesWithIndependentValues) {
  struct Case {
    double x, expected;
  };
  // Reference values: mpmath at 50 digits.
  const Case cases[] = {
      {0.5, 4.621171572600097585e-1},   // rational form, below ln(3)/2
      {0.6, 5.3704956699803527006e-1},  // exponential form, above it
      {0.5493061443340549, 5.0000000000000003402e-1},
      {0.5493061443340550, 5.0000000000000011728e-1},
      {3, 9.9505475368673045133e-1},
      {-0.3, -2.9131261245159089566e-1},
      {1e-9, 1.0000000000000000619e-9},
      {25, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(tanh_value(c.x), c.expected, 2.5e-16 * std::fabs(c.expected));
  }
}

TEST(TanhValue, SaturationAndTinyArguments) {
  // At 30 the distance from 1 is about 2e^-60, or 1.8e-26, far below the spacing of doubles, so
  // exactly 1 is expected.
  EXPECT_EQ(tanh_value(30), 1.0);
  EXPECT_EQ(tanh_value(-30), -1.0);
  // The first correction to tanh(x) = x is x^3/3, which at 1e-12 is some 3e-25 of x, so the
  // argument itself must come back unchanged.
  EXPECT_EQ(tanh_value(1e-12), 1e-12);
  EXPECT_EQ(tanh_value(-1e-12), -1e-12);
  EXPECT_EQ(tanh_value(0.0), 0.0);
}

TEST(StringLengths, NullEmptyAndOrdinaryTexts) {
  EXPECT_EQ(string_length(nullptr), 0);
  EXPECT_EQ(string_length(""), 0);
  EXPECT_EQ(string_length("abc"), 3);
  // Counting stops at the first zero character, so the text after it is ignored.
  EXPECT_EQ(string_length("ab\0cd"), 2);
  EXPECT_EQ(wide_string_length(nullptr), 0);
  EXPECT_EQ(wide_string_length(u""), 0);
  EXPECT_EQ(wide_string_length(u"\u00e9t\u00e9"), 3);
  EXPECT_EQ(wide_string_length(u"\U0001F600"), 2);  // a surrogate pair is two code units
}

TEST(FillInt16, WritesExactlyCountSlots) {
  constexpr std::int16_t SENTINEL = 0x5A5A;
  // Zero, odd and even counts are all tried, since a fill that stores two slots at a time would go
  // wrong on a leftover single one.
  for (int count : {0, 1, 2, 3, 6, 7}) {
    SCOPED_TRACE(count);
    std::int16_t slots[10];
    for (auto &s : slots) s = SENTINEL;
    fill_int16(slots, 0x12345, count);  // only the low 16 bits 0x2345 are stored
    // Slots from count onwards must still hold the sentinel, which shows that nothing was written
    // past the end.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(slots[i], i < count ? 0x2345 : SENTINEL) << "slot " << i;
  }
  std::int16_t one[1] = {0};
  fill_int16(one, -1, 1);
  EXPECT_EQ(one[0], -1);
}

// A journal that records what the forwarders hand it and reads the argument
// list as an int followed by a text.
struct RecordingJournal {
  // This has to stay the first member, because owner() turns a pointer to it back into a pointer
  // to the whole record.
  Journal journal;
  int kind = -1, length = -1, severity = -1;
  std::uint32_t message_id = 0;
  const char16_t *text = nullptr;
  int first_argument = 0;
  const char *second_argument = nullptr;
};

RecordingJournal *owner(Journal *j) { return reinterpret_cast<RecordingJournal *>(j); }

int record_put_text(Journal *j, int kind, const char16_t *text, int length, va_list args) {
  RecordingJournal *r = owner(j);
  r->kind = kind;
  r->text = text;
  r->length = length;
  // The list must be read with the types and in the order used by the caller, here an int and then
  // a text; any other reading is undefined behaviour.
  r->first_argument = va_arg(args, int);
  r->second_argument = va_arg(args, const char *);
  return 17;
}

int record_put_message(Journal *j, int severity, std::uint32_t message_id, va_list args) {
  RecordingJournal *r = owner(j);
  r->severity = severity;
  r->message_id = message_id;
  r->first_argument = va_arg(args, int);
  r->second_argument = va_arg(args, const char *);
  return -3;
}

TEST(JournalForwarders, PassArgumentsAndStatusThrough) {
  // The braces clear whatever else Journal contains and apply the defaults, so the test only has
  // to set the two functions it uses.
  RecordingJournal r{};
  r.journal.put_text = record_put_text;
  r.journal.put_message = record_put_message;
  const char16_t line[] = u"a line";

  EXPECT_EQ(journal_put_text(&r.journal, 0, line, 6, 42, "first"), 17);
  EXPECT_EQ(r.kind, 0);
  // Compares addresses and not characters: the forwarder must hand on the caller's own text.
  EXPECT_EQ(r.text, line);
  EXPECT_EQ(r.length, 6);
  EXPECT_EQ(r.first_argument, 42);
  EXPECT_STREQ(r.second_argument, "first");

  EXPECT_EQ(journal_put_message(&r.journal, 4, 0x803fc002u, 7, "second"), -3);
  EXPECT_EQ(r.severity, 4);
  EXPECT_EQ(r.message_id, 0x803fc002u);
  EXPECT_EQ(r.first_argument, 7);
  EXPECT_STREQ(r.second_argument, "second");
}

// A kernel whose format_text understands only "%.*hs" and records its call.
struct RecordingKernel {
  HostKernel kernel;
  const FormatContext *context = nullptr;
  // Starts as a non-null pointer, because one of the test calls passes a null locale and that must
  // be told apart from nothing having been recorded.
  void *locale = reinterpret_cast<void *>(1);
  intptr_t word1 = -1, word2 = -1;
  const char16_t *format = nullptr;
  int format_length = -1, capacity = -1, zero = -1;
};

int record_format_text(HostKernel *k, const FormatContext *context, const char16_t *format, int format_length,
                       char16_t *buffer, int capacity, int *length, int zero, va_list args) {
  RecordingKernel *r = reinterpret_cast<RecordingKernel *>(k);
  r->context = context;
  // The fields are copied during the call, so the test never reads through the context pointer
  // after the forwarder has returned, when the context may no longer exist.
  r->locale = context->locale;
  r->word1 = context->word1;
  r->word2 = context->word2;
  r->format = format;
  r->format_length = format_length;
  r->capacity = capacity;
  r->zero = zero;
  const int text_length = va_arg(args, int);
  const char *text = va_arg(args, const char *);
  int n = 0;
  // Copies at most text_length characters and never more than the capacity. The step through
  // unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes 0x00E9 and not
  // 0xFFE9.
  for (; n < text_length && n < capacity; ++n) buffer[n] = char16_t(static_cast<unsigned char>(text[n]));
  *length = n;
  return 5;
}

class FormatWithLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer is global, so it is saved before being replaced. Without the restore in TearDown
    // it would go on pointing into a destroyed fixture.
    saved_ = kernel_context;
    kernel_.kernel.format_text = record_format_text;
    kernel_context = &kernel_.kernel;
  }
  void TearDown() override { kernel_context = saved_; }
  RecordingKernel kernel_{};
  HostKernel *saved_ = nullptr;
};

TEST_F(FormatWithLocale, HandsTheCallToTheKernelAndReturnsItsStatus) {
  const char16_t format[] = u"%.*hs";
  char16_t buffer[16] = {};
  int written = -1;
  int locale_object = 0;
  for (void *locale : {static_cast<void *>(nullptr), static_cast<void *>(&locale_object)}) {
    // The precision 3 cuts "abcdef" to "abc", and the 5 returned is the recorder's own status,
    // separate from the length stored in written.
    EXPECT_EQ(format_with_locale(locale, format, 5, buffer, 16, &written, 3, "abcdef"), 5);
    EXPECT_EQ(kernel_.locale, locale);
    EXPECT_EQ(kernel_.word1, 0);
    EXPECT_EQ(kernel_.word2, 0);
    EXPECT_EQ(kernel_.format, format);
    EXPECT_EQ(kernel_.format_length, 5);
    EXPECT_EQ(kernel_.capacity, 16);
    EXPECT_EQ(kernel_.zero, 0);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(std::u16string_view(buffer, 3), u"abc");
  }
}

TEST(VersionExport, CopiesExactly104Bytes) {
  // The 104 bytes are 26 words of 32 bits. The last four of the 30 words are guards that must keep
  // their pattern.
  std::uint32_t buffer[30];
  for (auto &w : buffer) w = 0xAAAAAAAAu;
  EXPECT_EQ(qkvercn1(buffer), 0);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(buffer[i], std::uint32_t(i + 1)) << "word " << i;
  for (int i = 26; i < 30; ++i) EXPECT_EQ(buffer[i], 0xAAAAAAAAu) << "word " << i;
  EXPECT_EQ(qkvercn1(buffer), 0);
}

TEST(ModuleEntry, AcceptsEveryReason) {
  // The reason is not used to refuse anything: even 99 gets 1, as do null pointers for the other
  // two arguments.
  for (unsigned reason : {0u, 1u, 2u, 3u, 99u}) EXPECT_EQ(module_entry(nullptr, reason, nullptr), 1);
}

}  // namespace
