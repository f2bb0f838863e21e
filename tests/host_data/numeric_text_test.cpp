// Numeric field text: missing-value codes to their exact bit patterns and back,
// numbers that survive text bit for bit, and texts that are not numbers.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "host/data/numeric_text.h"

namespace vekhost::data {
namespace {

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(NumericText, MissingCodesReadAsTheirBitPatterns) {
  // Patterns as the missing-value definitions give them: standard 0xFFFFD1...,
  // underscore 0xFFFFD2..., .A 0xFFFFBE... down to .Z 0xFFFFA5....
  struct Case {
    const char* text;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"", 0xFFFFD10000000000ULL},   {".", 0xFFFFD10000000000ULL},  {"  .  ", 0xFFFFD10000000000ULL},
      {"._", 0xFFFFD20000000000ULL}, {".A", 0xFFFFBE0000000000ULL}, {".a", 0xFFFFBE0000000000ULL},
      {".I", 0xFFFFB60000000000ULL}, {".Z", 0xFFFFA50000000000ULL},
  };
  for (const Case& c : cases) {
    const auto value = parse_numeric_field(c.text);
    // The assertion stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(bits(*value), c.expected) << c.text;
  }
}

TEST(NumericText, EveryMissingValueWritesAndReadsBackBitForBit) {
  // The two signs plus 26 letters make 28 codes.
  std::string codes = "._";
  for (char letter = 'A'; letter <= 'Z'; ++letter) codes.push_back(letter);
  for (const char code : codes) {
    const double value = missing_from_code(code);
    const std::string text = numeric_field_text(value);
    // The standard missing value is written as one dot; prefixing its code like the others would
    // give "..", which the parser refuses.
    const std::string expected = code == '.' ? std::string(".") : std::string{'.', code};
    EXPECT_EQ(text, expected);
    EXPECT_EQ(bits(*parse_numeric_field(text)), bits(value)) << text;
    EXPECT_EQ(missing_code(value), code);
  }
}

TEST(NumericText, NumbersReadBackBitForBit) {
  // The list mixes fractions with no exact binary form, the smallest subnormal (5e-324), both
  // zeros, the largest finite values and both infinities, so infinity needs a text form that
  // parses back too.
  const double values[] = {0.1, 1.0 / 3.0, -2.5, 1e21, 123456789012345678.0, 5e-324, DBL_MIN, DBL_MAX,
                           -0.0, 0.0, 6.02214076e23, -1.7976931348623157e308, HUGE_VAL, -HUGE_VAL};
  for (const double value : values) {
    const std::string text = numeric_field_text(value);
    const auto back = parse_numeric_field(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(bits(*back), bits(value)) << text;
  }
  EXPECT_EQ(numeric_field_text(0.1), "0.1");  // shortest form, not 17 digits
  EXPECT_EQ(numeric_field_text(42.0), "42");
}

TEST(NumericText, TextsThatAreNotNumbers) {
  // "nan" is refused although a C library parser accepts it, ".AB" because a missing code has one
  // letter, and "e5" because an exponent needs digits before it.
  const char* texts[] = {"abc", "nan", "NaN", "0x10", "1e", "1.2.3", "+", "-", "..", ".AB", "1 2", "--1", "e5"};
  for (const char* text : texts) EXPECT_FALSE(parse_numeric_field(text).has_value()) << text;
  EXPECT_EQ(*parse_numeric_field("+3"), 3.0);
  EXPECT_EQ(*parse_numeric_field(" .5 "), 0.5);
  EXPECT_EQ(*parse_numeric_field("-1E3"), -1000.0);
}

TEST(NumericText, MissingValuesSortBeforeNumbersInCodeOrder) {
  // A plain < is false whenever a NaN takes part, so the order has to come from compare_numeric.
  // Underscore sorts lowest, then the standard value, then the letters, and even minus infinity
  // comes after them.
  const double ordered[] = {missing_from_code('_'), missing_standard(), missing_from_code('A'),
                            missing_from_code('Z'), -HUGE_VAL, -1.0, 0.0, 2.0};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(compare_numeric(ordered[i], ordered[i + 1]), 0) << i;
    EXPECT_GT(compare_numeric(ordered[i + 1], ordered[i]), 0) << i;
  }
  EXPECT_EQ(compare_numeric(missing_standard(), missing_standard()), 0);
}

}  // namespace
}  // namespace vekhost::data
