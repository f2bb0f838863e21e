// Formatted texts of values. BEST w shows up to 15 significant digits in fixed
// notation when the leading digit lies between 1e-5 and the width, trailing zeros
// removed, and otherwise the shortest mantissa of the form 1.2345E12 that fits; w.d
// shows d decimals and falls back to BEST w when the text is too wide; E w shows
// w-7 mantissa decimals with a signed two-digit (or wider) exponent.
#include "host/valueform/value_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vekhost::valueform {
namespace {

// Turns stored values into text in two stages. resolve_format checks a format's name, width and
// decimals against the variable's type and fills a FormatSpec; number_text and character_text then
// write a value by that spec. Missing values are NaNs and go to missing_text before any digits are
// printed. The variable functions run both stages and fall back to the type's default when the
// format is refused, while formatted_field takes a finished spec. The two field functions also pad
// or cut the text to a width.
constexpr int kSignificantDigits = 15;
// 0.00001 has the exponent -5 and may still appear in fixed notation; 0.000001 goes to the form
// with E.
constexpr int kSmallestFixedExponent = -5;

// Only ASCII letters change, whatever the locale is. Trailing blanks go as well, so a blank-padded
// "best  " still matches BEST.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char &c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

std::string printed(const char *format, int precision, double value) {
  // snprintf cuts the text at 399 characters. The largest double has 309 digits before the point,
  // which leaves 90 for the sign, the point and the decimals.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format, precision, value);
  return buffer;
}

// "-0.00" and the like read as zero: no sign.
void drop_sign_of_zero(std::string &text) {
  if (text.empty() || text[0] != '-') return;
  // The test works on the text because rounding creates the case: -0.001 with two decimals prints
  // as -0.00, has no digit from 1 to 9 and loses its minus.
  if (text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
}

void trim_fraction_zeros(std::string &text) {
  // Without this test 100 would shrink to 1. With a point, 2.500 becomes 2.5 and 3.000 becomes 3.
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
}

// Decimal exponent of the leading digit after rounding to 15 significant digits.
int leading_exponent(double value) {
  // Reading the exponent from the printed text includes the rounding: 0.9999999999999999 prints as
  // 1.00000000000000e+00 and gives 0, where its logarithm would give -1.
  const std::string text = printed("%.*e", kSignificantDigits - 1, value);
  return std::atoi(text.c_str() + text.find('e') + 1);
}

// Mantissa with trailing zeros removed, "E", exponent without plus sign or
// leading zeros: 1.2345679E12, 1E-10.
std::string scientific(double value, int mantissa_decimals) {
  const std::string text = printed("%.*e", mantissa_decimals, value);
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  trim_fraction_zeros(mantissa);
  return mantissa + "E" + std::to_string(std::atoi(text.c_str() + e + 1));
}

std::string stars(int width) { return std::string(static_cast<size_t>(std::max(width, 1)), '*'); }

}  // namespace

std::string missing_text(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // The code is the complement of bits 40 to 47 of the NaN: a byte of 0xBE gives 0x41, the letter
  // A, and 0xD2 gives the minus that is shown as an underscore. An ordinary quiet NaN has zero
  // there and shows as a point.
  const char code = static_cast<char>(~(bits >> 40) & 0xFF);
  if (code >= 'A' && code <= 'Z') return std::string(1, code);
  if (code == '-') return "_";
  return ".";
}

std::string best_text(double value, int width) {
  width = std::clamp(width, 1, kMaxNumericWidth);
  if (std::isnan(value)) return missing_text(value);
  // Negative zero compares equal and also ends here, so it shows no sign.
  if (value == 0) return "0";
  if (std::isinf(value)) return stars(width);
  const int sign = value < 0 ? 1 : 0;
  const int e = leading_exponent(value);
  // The integer part has e + 1 digits and must fit beside a minus sign. For 123.456789 in width 8,
  // e is 2, so 8 - 3 - 1 leaves 4 decimals and the text is 123.4568.
  if (e >= kSmallestFixedExponent && e < width - sign) {
    const int integer_digits = e >= 0 ? e + 1 : 1;
    int decimals = std::max(width - sign - integer_digits - 1, 0);
    // Caps the text at 15 significant digits. For 0.1 in width 32 there is room for 30 decimals
    // but 15 are printed, so the digits of the binary approximation do not appear.
    decimals = std::min(decimals, std::max(kSignificantDigits - 1 - e, 0));
    // Below 1 the leading digit must still show: at least -e decimals.
    for (int d = decimals; d >= 0 && d >= -e; --d) {
      std::string text = printed("%.*f", d, value);
      trim_fraction_zeros(text);
      drop_sign_of_zero(text);
      if (static_cast<int>(text.size()) <= width) return text;
    }
  }
  // Tries the longest mantissa first and stops at the first text that fits: 1234567 in width 6
  // gets to 1.23E6.
  for (int k = kSignificantDigits - 1; k >= 0; --k) {
    std::string text = scientific(value, k);
    if (static_cast<int>(text.size()) <= width) return text;
  }
  // Reached when even a single mantissa digit is too wide: 123 in width 2 would need 1E2 and shows
  // two stars.
  return stars(width);
}

std::string fixed_text(double value, int width, int decimals) {
  width = std::clamp(width, 1, kMaxNumericWidth);
  if (std::isnan(value)) return missing_text(value);
  if (std::isinf(value)) return stars(width);
  std::string text = printed("%.*f", std::clamp(decimals, 0, kMaxNumericWidth), value);
  drop_sign_of_zero(text);
  // 123456.789 with width 8 and 2 decimals makes the nine characters 123456.79, so best_text takes
  // over and gives 123456.8.
  if (static_cast<int>(text.size()) <= width) return text;
  return best_text(value, width);
}

std::string exponent_text(double value, int width) {
  width = std::clamp(width, kMinExponentWidth, kMaxNumericWidth);
  if (std::isnan(value)) return missing_text(value);
  if (std::isinf(value)) return stars(width);
  // The first try leaves room for a sign and a two-digit exponent: width 10 gives three decimals,
  // as in -1.234E+05. A three-digit exponent costs a decimal, as in -1.23E+100.
  for (int decimals = width - kMinExponentWidth; decimals >= 0; --decimals) {
    std::string text = printed("%.*E", decimals, value);
    if (static_cast<int>(text.size()) <= width) return text;
  }
  return stars(width);
}

std::string number_text(const FormatSpec &spec, double value) {
  switch (spec.kind) {
    case VALUE_FORMAT_FIXED: return fixed_text(value, spec.width, spec.decimals);
    case VALUE_FORMAT_EXPONENT: return exponent_text(value, spec.width);
    // Every kind other than fixed and exponent is shown as BEST.
    default: return best_text(value, spec.width);
  }
}

std::string character_text(const FormatSpec &spec, std::string_view stored) {
  // The cut is made before trailing blanks are removed. A width beyond the stored text takes what
  // is there, and a negative width gives an empty text.
  std::string text(stored.substr(0, static_cast<size_t>(std::max(spec.width, 0))));
  const size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

// *spec is written only on success, so a refusal leaves the caller's value as it was. `why` may be
// null when the reason is not wanted.
bool resolve_format(std::string_view name, int width, int decimals, int type, int length, FormatSpec *spec,
                    std::string *why) {
  const std::string key = upper(name);
  const bool character = type == HOST_VAR_CHARACTER;
  auto refuse = [&](const std::string &reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  FormatSpec result;
  if (key == "$" || key == "$CHAR") {
    if (!character) return refuse("a character format cannot show a numeric variable");
    if (width < 0 || decimals != 0) return refuse("a character format takes a width and no decimals");
    // A character format without a width takes the variable's own length.
    result = {VALUE_FORMAT_CHARACTER, width > 0 ? width : length, 0};
  } else if (character) {
    if (!key.empty() || width != 0 || decimals != 0) return refuse("a numeric format cannot show a character variable");
    result = {VALUE_FORMAT_CHARACTER, length, 0};
  } else {
    if (width < 0 || width > kMaxNumericWidth) return refuse("the width must lie between 1 and 32");
    const int w = width > 0 ? width : kDefaultNumericWidth;
    if (key == "BEST") {
      if (decimals != 0) return refuse("BEST takes no decimals");
      result = {VALUE_FORMAT_BEST, w, 0};
    } else if (key == "E") {
      if (decimals != 0) return refuse("E takes no decimals");
      if (w < kMinExponentWidth) return refuse("E needs a width of 7 or more");
      result = {VALUE_FORMAT_EXPONENT, w, 0};
    } else if (key.empty() || key == "F") {
      // Requiring fewer decimals than the width keeps a place for the point: width 8 with 7
      // decimals passes, with 8 it is refused.
      if (decimals < 0 || decimals >= w) return refuse("the decimals must be fewer than the width");
      // Only a wholly empty format means BEST. A width of 8 without a name is fixed with no
      // decimals, and so is F alone, at the default width.
      result = (key.empty() && width == 0 && decimals == 0) ? FormatSpec{VALUE_FORMAT_BEST, w, 0}
                                                             : FormatSpec{VALUE_FORMAT_FIXED, w, decimals};
    } else {
      return refuse("the host knows the formats BEST, F (w.d), E and $");
    }
  }
  *spec = result;
  return true;
}

bool resolve_format(const HostVarInfo &info, FormatSpec *spec, std::string *why) {
  // The length test also matters for a negative length, which would become a huge size in the
  // cast.
  const std::string_view name =
      info.format_name != nullptr && info.format_name_length > 0
          ? std::string_view(info.format_name, static_cast<size_t>(info.format_name_length))
          : std::string_view();
  return resolve_format(name, info.format_width, info.format_decimals, info.type, info.length, spec, why);
}

std::string formatted_field(const FormatSpec &spec, int type, const void *value, int storage_length) {
  const int width = std::max(spec.width, 1);
  std::string text;
  if (type == HOST_VAR_CHARACTER) {
    text = character_text(spec, std::string_view(static_cast<const char *>(value),
                                                 static_cast<size_t>(std::max(storage_length, 0))));
    // The text is already cut to the format's width, so this pads it on the right; numbers below
    // are padded on the left.
    text.resize(static_cast<size_t>(width), ' ');
    return text;
  }
  double number = 0;
  // Copying the bytes lets the value lie at an address that is not aligned for a double.
  std::memcpy(&number, value, sizeof number);
  text = number_text(spec, number);
  if (static_cast<int>(text.size()) >= width) return text.substr(0, static_cast<size_t>(width));
  return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

namespace {

FormatSpec variable_spec(const HostVarInfo &info) {
  FormatSpec spec;
  // The second call cannot be refused: an empty name with zero width and decimals passes the
  // checks for both types. Numbers then get BEST at the default width and texts their full length.
  if (!resolve_format(info, &spec, nullptr)) resolve_format("", 0, 0, info.type, info.length, &spec, nullptr);
  return spec;
}

}  // namespace

std::string variable_text(const HostVarInfo &info, const void *value, int storage_length) {
  const FormatSpec spec = variable_spec(info);
  if (info.type == HOST_VAR_CHARACTER)
    return character_text(spec, std::string_view(static_cast<const char *>(value),
                                                 static_cast<size_t>(std::max(storage_length, 0))));
  double number = 0;
  std::memcpy(&number, value, sizeof number);
  return number_text(spec, number);
}

std::string variable_field(const HostVarInfo &info, const void *value, int storage_length, int width) {
  std::string text = variable_text(info, value, storage_length);
  // This width is the caller's and is separate from the format's own. In width 4 a text AB gets
  // two blanks after it and a number 12 two blanks before it; longer texts lose their right end,
  // and a negative width gives an empty field.
  const auto size = static_cast<size_t>(std::max(width, 0));
  if (text.size() >= size) return text.substr(0, size);
  if (info.type == HOST_VAR_CHARACTER) return text + std::string(size - text.size(), ' ');
  return std::string(size - text.size(), ' ') + text;
}

}  // namespace vekhost::valueform
