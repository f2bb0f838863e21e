// Number formats of printed cells, with expectations written out by hand from
// the format's definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/output/number_format.h"

namespace vekhost::output {
namespace {

// Checks both directions of number formats: values turned into cell text, and format names turned
// into a kind, width and decimals. Both tests run down a table of cases and name the failing one
// in the message. Special missing values cannot be written as literals, so they are made by
// copying an exact bit pattern into a double, which keeps the bits that tell one NaN from another.
double from_bits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(NumberFormat, FormatsValues) {
  struct Case {
    double value;
    NumberFormat format;
    const char *expected;
  };
  // The width of a best format counts the sign and the point: -1234.56789 in 10 leaves room for
  // four decimals, giving -1234.5679. For pvalue(4) the limit is 0.0001 itself, which is still
  // printed as a number, while smaller values become <.0001. NaNs print as a single point whatever
  // the format, even with the sign bit set.
  const Case cases[] = {
      {0, NumberFormat::best(10), "0"},
      {12, NumberFormat::best(10), "12"},
      {-1234.56789, NumberFormat::best(10), "-1234.5679"},
      {0.1, NumberFormat::best(10), "0.1"},
      {1.0 / 3, NumberFormat::best(10), "0.33333333"},
      {9.99999999999, NumberFormat::best(10), "10"},       // rounding carries a digit
      {1.5e-7, NumberFormat::best(10), "1.5000E-07"},     // too few digits left in fixed form
      {1e12, NumberFormat::best(10), "1.0000E+12"},       // 13 digits do not fit 10
      {12345678, NumberFormat::best(8), "12345678"},
      {2.5, NumberFormat::fixed(5), "2.50000"},
      {-0.000001, NumberFormat::fixed(5), "0.00000"},     // no sign on a rounded zero
      {-0.25, NumberFormat::fixed(5), "-0.25000"},
      {0.00001, NumberFormat::pvalue(4), "<.0001"},
      {0.0001, NumberFormat::pvalue(4), "0.0001"},
      {0.5, NumberFormat::pvalue(4), "0.5000"},
      {41, NumberFormat::integer(), "41"},
      {-0.4, NumberFormat::integer(), "0"},
      {0.000123456, NumberFormat::exponent(3), "1.235E-04"},
      {std::nan(""), NumberFormat::fixed(4), "."},
      {from_bits(0xFFFFD10000000000ull), NumberFormat::best(), "."},  // a special missing value
      {from_bits(0xFFFFB60000000000ull), NumberFormat::pvalue(4), "."},
  };
  for (const Case &c : cases) EXPECT_EQ(format_number(c.value, c.format), c.expected) << c.value;
}

TEST(NumberFormat, ParsesFormatNames) {
  using K = NumberFormat::Kind;
  struct Case {
    const char *name;
    bool valid;
    K kind;
    int width, decimals;
  };
  // Names match in either case, and a missing width is reported as 0. PVALUE without numbers still
  // gets 4 decimals. A name that is empty, unknown or has a letter for its decimals gives no
  // format.
  const Case cases[] = {
      {"BEST", true, K::Best, 0, 0},       {"best8", true, K::Best, 8, 0},
      {"6.4", true, K::Fixed, 6, 4},       {"F10.3", true, K::Fixed, 10, 3},
      {"PVALUE6.4", true, K::PValue, 6, 4}, {"PVALUE", true, K::PValue, 0, 4},
      {"E10.3", true, K::Exponent, 10, 3}, {"", false, K::Best, 0, 0},
      {"ZZZ", false, K::Best, 0, 0},       {"10.x", false, K::Best, 0, 0},
  };
  for (const Case &c : cases) {
    auto parsed = parse_number_format(c.name);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.name;
    // An invalid name leaves the optional empty, so its fields must not be read.
    if (!c.valid) continue;
    EXPECT_EQ(parsed->kind, c.kind) << c.name;
    EXPECT_EQ(parsed->width, c.width) << c.name;
    EXPECT_EQ(parsed->decimals, c.decimals) << c.name;
  }
}

}  // namespace
}  // namespace vekhost::output
