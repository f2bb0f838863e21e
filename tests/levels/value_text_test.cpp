// Formatted texts of values, byte for byte against texts worked out by hand from
// the format rules: BESTw. (fixed notation while the leading digit lies between
// 1e-5 and the width, else the shortest mantissa that fits), w.d, Ew. and $w.
#include <gtest/gtest.h>

#include <string>

#include "host/valueform/value_text.h"
#include "include/missing_values.h"

namespace {

using vekhost::valueform::FormatSpec;

// One row holds a format, a value and the exact text expected for it. The comparison is on whole
// strings, so one digit, sign or blank too many fails the row.
struct NumberCase {
  const char *format;  // for the failure message
  FormatSpec spec;
  double value;
  const char *text;
};

// The texts carry no padding; fields are tested separately below. A sign costs a mantissa digit in
// BEST12.: 1.2345679E12 keeps eight significant digits, -1.234568E11 only seven, and both fill
// twelve characters. In E12. the text 1.00000E+00 leaves one column for a sign; 1e100 spends it on
// the third exponent digit, so -1e100 must also give up a decimal.
TEST(ValueText, NumbersReadAsWorkedOutByHand) {
  const FormatSpec best12{VALUE_FORMAT_BEST, 12, 0};
  const NumberCase cases[] = {
      {"BEST12.", best12, 1.0, "1"},
      {"BEST12.", best12, 0.5, "0.5"},
      {"BEST12.", best12, 1e-10, "1E-10"},
      {"BEST12.", best12, 123456789012.0, "123456789012"},
      {"BEST12.", best12, -1.5, "-1.5"},
      {"BEST12.", best12, -123456789012.0, "-1.234568E11"},  // 13 characters in fixed form
      {"BEST12.", best12, 1234567890123.0, "1.2345679E12"},
      {"BEST12.", best12, 1.0 / 3.0, "0.3333333333"},
      {"BEST12.", best12, 0.1 + 0.2, "0.3"},  // 15 significant digits hide the binary residue
      {"BEST12.", best12, 100.0, "100"},
      {"BEST12.", best12, 0.0000123456789, "0.0000123457"},
      {"BEST12.", best12, 0.0, "0"},
      {"BEST12.", best12, -0.0, "0"},
      {"BEST12.", best12, 9.99999999999999, "10"},  // rounds up to ten
      {"BEST4.", {VALUE_FORMAT_BEST, 4, 0}, 0.00001, "1E-5"},
      {"BEST12.", best12, missing_standard(), "."},
      {"BEST12.", best12, missing_letter('A'), "A"},
      {"BEST12.", best12, missing_underscore(), "_"},
      {"8.2", {VALUE_FORMAT_FIXED, 8, 2}, 3.14159, "3.14"},
      {"8.2", {VALUE_FORMAT_FIXED, 8, 2}, -0.001, "0.00"},
      {"5.1", {VALUE_FORMAT_FIXED, 5, 1}, 1234.56, "1235"},  // "1234.6" is too wide: BEST5.
      {"E12.", {VALUE_FORMAT_EXPONENT, 12, 0}, 1.0, "1.00000E+00"},
      {"E12.", {VALUE_FORMAT_EXPONENT, 12, 0}, -1234.5, "-1.23450E+03"},
      {"E7.", {VALUE_FORMAT_EXPONENT, 7, 0}, 1.0, "1E+00"},
      {"E12.", {VALUE_FORMAT_EXPONENT, 12, 0}, 1e100, "1.00000E+100"},
      {"E12.", {VALUE_FORMAT_EXPONENT, 12, 0}, -1e100, "-1.0000E+100"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each failing row with its
  // format and value.
  for (const NumberCase &c : cases)
    EXPECT_EQ(vekhost::valueform::number_text(c.spec, c.value), c.text) << c.format << " of " << c.value;
}

TEST(ValueText, FieldsAlignNumbersRightAndTextsLeft) {
  const double one = 1.0;
  EXPECT_EQ(vekhost::valueform::formatted_field({VALUE_FORMAT_BEST, 12, 0}, HOST_VAR_NUMERIC, &one, 8),
            "           1");
  // The value is eight bytes long and blank padded. The field takes the format's width of five, so
  // three of the trailing blanks drop out and the rest stay.
  EXPECT_EQ(vekhost::valueform::formatted_field({VALUE_FORMAT_CHARACTER, 5, 0}, HOST_VAR_CHARACTER, "ab      ", 8),
            "ab   ");
  EXPECT_EQ(vekhost::valueform::character_text({VALUE_FORMAT_CHARACTER, 3, 0}, "abcdef"), "abc");
  // Without a field around it the text loses its trailing blanks and is not padded to the width of
  // 8.
  EXPECT_EQ(vekhost::valueform::character_text({VALUE_FORMAT_CHARACTER, 8, 0}, "ab      "), "ab");
}

// The first four members are the input, the last two the answer. Where known is false the spec is
// not compared, so those rows leave it empty.
struct ResolveCase {
  const char *name;
  int width;
  int decimals;
  int type;
  bool known;
  FormatSpec spec;
};

// Width 0 asks for the default, which is 12 for BEST and the variable's length for characters. The
// refused rows cover an unknown name, a name that belongs to the other variable type, a width out
// of range on either side, and decimals equal to the width.
TEST(ValueText, FormatsResolveFromTheSchemaFieldsOrAreRefused) {
  const ResolveCase cases[] = {
      {"", 0, 0, HOST_VAR_NUMERIC, true, {VALUE_FORMAT_BEST, 12, 0}},  // no format: BEST12.
      {"best", 8, 0, HOST_VAR_NUMERIC, true, {VALUE_FORMAT_BEST, 8, 0}},
      {"BEST", 0, 0, HOST_VAR_NUMERIC, true, {VALUE_FORMAT_BEST, 12, 0}},
      {"", 8, 2, HOST_VAR_NUMERIC, true, {VALUE_FORMAT_FIXED, 8, 2}},
      {"F", 6, 0, HOST_VAR_NUMERIC, true, {VALUE_FORMAT_FIXED, 6, 0}},
      {"E", 10, 0, HOST_VAR_NUMERIC, true, {VALUE_FORMAT_EXPONENT, 10, 0}},
      {"$", 4, 0, HOST_VAR_CHARACTER, true, {VALUE_FORMAT_CHARACTER, 4, 0}},
      {"", 0, 0, HOST_VAR_CHARACTER, true, {VALUE_FORMAT_CHARACTER, 20, 0}},  // the variable's length
      {"DATE", 9, 0, HOST_VAR_NUMERIC, false, {}},
      {"$", 4, 0, HOST_VAR_NUMERIC, false, {}},
      {"BEST", 12, 0, HOST_VAR_CHARACTER, false, {}},
      {"BEST", 40, 0, HOST_VAR_NUMERIC, false, {}},
      {"E", 5, 0, HOST_VAR_NUMERIC, false, {}},
      {"", 3, 3, HOST_VAR_NUMERIC, false, {}},
  };
  for (const ResolveCase &c : cases) {
    // No expected member is -1, so a member that resolve_format leaves unwritten shows up in the
    // comparison.
    FormatSpec spec{-1, -1, -1};
    std::string why;
    // The 20 is the variable's length, which the character row without a width must take over.
    const bool known = vekhost::valueform::resolve_format(c.name, c.width, c.decimals, c.type, 20, &spec, &why);
    ASSERT_EQ(known, c.known) << c.name << c.width << "." << c.decimals;
    if (!known) {
      // A refusal has to come with a reason for the user.
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(spec.kind, c.spec.kind) << c.name;
    EXPECT_EQ(spec.width, c.spec.width) << c.name;
    EXPECT_EQ(spec.decimals, c.spec.decimals) << c.name;
  }
}

}  // namespace

namespace {

// What every host part that prints a variable's value gets: the same bytes as a
// level text, from the variable's own description.
TEST(ValueText, AVariablesValueReadsTheSameFromItsDescription) {
  HostVarInfo number{};
  number.type = HOST_VAR_NUMERIC;
  number.length = 8;
  const double value = -123456789012.0;
  EXPECT_EQ(vekhost::valueform::variable_text(number, &value, 8), "-1.234568E11");
  // The 14 is the width asked for by the caller: twelve characters of text get two blanks in
  // front.
  EXPECT_EQ(vekhost::valueform::variable_field(number, &value, 8, 14), "  -1.234568E11");
  // The name goes with its own length, so both must change together. E10. of 1 takes nine
  // characters and keeps the sign column free.
  number.format_name = "E";
  number.format_name_length = 1;
  number.format_width = 10;
  const double one = 1.0;
  EXPECT_EQ(vekhost::valueform::variable_text(number, &one, 8), "1.000E+00");
  number.format_name = "DATE";  // unknown: the default format shows it
  number.format_name_length = 4;
  EXPECT_EQ(vekhost::valueform::variable_text(number, &one, 8), "1");

  HostVarInfo text{};
  text.type = HOST_VAR_CHARACTER;
  text.length = 6;
  EXPECT_EQ(vekhost::valueform::variable_text(text, "abc   ", 6), "abc");
  // The trimmed text "abc" is padded again to the four columns asked for, not to the six of the
  // variable.
  EXPECT_EQ(vekhost::valueform::variable_field(text, "abc   ", 6, 4), "abc ");
}

}  // namespace
