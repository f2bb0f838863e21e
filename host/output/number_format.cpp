// Number formats: "BEST" picks the fixed or scientific form that shows the most
// significant digits within the width; the other kinds are plain printf forms with
// a negative zero shown without its sign.
#include "host/output/number_format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace vekhost::output {
namespace {

// The format must hold one "%.*" conversion for a double, because the precision is passed ahead of
// the value.
std::string printf_double(const char *format, int precision, double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, precision, value);
  return buffer;
}

// "-0.0000" after rounding reads as a sign error in a listing.
std::string drop_negative_zero(std::string text) {
  // The sign goes only if no digit from 1 to 9 is left: "-0.0000" becomes "0.0000", while
  // "-0.0010" keeps its sign.
  if (!text.empty() && text[0] == '-' &&
      text.find_first_of("123456789") == std::string::npos)
    text.erase(0, 1);
  return text;
}

// Text without a point is returned untouched, otherwise "100" would shrink to "1". "2.500" becomes
// "2.5" and "3.000" becomes "3".
std::string trim_fraction_zeros(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Negative decimals are raised to 0 because printf treats a negative precision as absent and would
// print six decimals.
std::string format_exponent(double value, int decimals) {
  return printf_double("%.*E", decimals < 0 ? 0 : decimals, value);
}

std::string format_best(double value, int width) {
  if (width <= 0) width = kDefaultBestWidth;
  // Zero has to leave before the logarithm below, which would be minus infinity and has no valid
  // conversion to int.
  if (value == 0) return "0";
  const double magnitude = std::fabs(value);
  const int sign = value < 0 ? 1 : 0;
  // Whole numbers print without a point if they fit; longer ones go on to the general choice
  // below.
  if (magnitude < 1e15 && value == std::nearbyint(value)) {
    std::string whole = printf_double("%.*f", 0, value);
    if (static_cast<int>(whole.size()) <= width) return whole;
  }
  const int exponent10 = static_cast<int>(std::floor(std::log10(magnitude)));
  const int integer_digits = exponent10 >= 0 ? exponent10 + 1 : 1;
  // What remains after sign, integer digits and point. For 123.456 in width 10 the exponent is 2,
  // so 3 integer digits leave 6 decimals; "123.456000" is then trimmed to "123.456".
  int decimals = width - sign - integer_digits - 1;
  if (integer_digits + sign <= width) {
    // No room for a point and a digit after it, so the value is rounded to a whole number:
    // 12345678.4 in width 8 gives "12345678".
    if (decimals < 1) return printf_double("%.*f", 0, value);
    // Fixed form only while it still shows three significant digits.
    const int leading_zeros = exponent10 < 0 ? -exponent10 - 1 : 0;
    if (decimals - leading_zeros >= 3 || exponent10 >= 0) {
      std::string fixed = printf_double("%.*f", decimals, value);
      // Rounding can carry into a new integer digit (9.99999 -> 10.0000).
      if (static_cast<int>(fixed.size()) > width)
        fixed = printf_double("%.*f", decimals - 1, value);
      return drop_negative_zero(trim_fraction_zeros(fixed));
    }
  }
  // d.dddE+xx: sign, one digit, point, decimals and four exponent characters.
  int exponent_decimals = width - sign - 6;
  // In width 8, 0.00001234 would have 6 decimals with 4 leading zeros, leaving only 2 significant
  // digits, so it comes here and prints with 2 decimals as "1.23E-05".
  std::string scientific = format_exponent(value, exponent_decimals < 0 ? 0 : exponent_decimals);
  return scientific;
}

// A positive width acts as a limit, not as padding. With 5 decimals and width 10, 12345.678 gives
// the 11 characters "12345.67800", so format_best takes over and returns "12345.678".
std::string format_fixed(double value, int decimals, int width) {
  std::string text = drop_negative_zero(printf_double("%.*f", decimals < 0 ? 0 : decimals, value));
  if (width > 0 && static_cast<int>(text.size()) > width) return format_best(value, width);
  return text;
}

std::string format_pvalue(double value, int decimals) {
  if (decimals <= 0) decimals = 4;
  const double smallest = std::pow(10.0, -decimals);
  // The bound is built as text to match the decimals: 4 decimals give three zeros and a 1,
  // "<.0001". A value equal to the bound is printed as a number.
  if (value < smallest) return "<." + std::string(static_cast<std::size_t>(decimals - 1), '0') + "1";
  return drop_negative_zero(printf_double("%.*f", decimals, value));
}

// Both parts are optional and a missing one stays 0, so empty text succeeds. The whole text must
// be used up: "10.4" gives 10 and 4, "10x" fails.
bool parse_width_decimals(std::string_view text, int *width, int *decimals) {
  *width = 0;
  *decimals = 0;
  std::size_t i = 0;
  auto read_number = [&](int *out) {
    std::size_t start = i;
    int value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + (text[i] - '0');
      // Stopping above 200 inside the loop also keeps a long run of digits from overflowing the
      // int.
      if (value > 200) return false;
      ++i;
    }
    if (i > start) *out = value;
    return true;
  };
  if (!read_number(width)) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!read_number(decimals)) return false;
  }
  return i == text.size();
}

}  // namespace

std::optional<NumberFormat> parse_number_format(std::string_view name) {
  std::string upper;
  for (char c : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  // Gives nullopt both for another prefix and for a bad width part, so the caller simply tries the
  // next kind.
  auto with_prefix = [&](std::string_view prefix, NumberFormat::Kind kind) -> std::optional<NumberFormat> {
    if (upper.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    NumberFormat format{kind, 0, 0};
    if (!parse_width_decimals(std::string_view(upper).substr(prefix.size()), &format.width,
                              &format.decimals))
      return std::nullopt;
    return format;
  };
  if (upper.empty()) return std::nullopt;
  if (auto f = with_prefix("BEST", NumberFormat::Kind::Best)) return f;
  if (auto f = with_prefix("PVALUE", NumberFormat::Kind::PValue)) {
    if (f->decimals == 0) f->decimals = 4;
    return f;
  }
  if (auto f = with_prefix("E", NumberFormat::Kind::Exponent)) {
    // Applies to a bare "E"; "E10" has a width and keeps 0 decimals.
    if (f->decimals == 0 && f->width == 0) f->decimals = 3;
    return f;
  }
  if (auto f = with_prefix("F", NumberFormat::Kind::Fixed)) return f;
  // The digit test is needed because an empty prefix matches any name. It lets "10.4" mean fixed
  // form with width 10 and 4 decimals.
  if (std::isdigit(static_cast<unsigned char>(upper[0]))) return with_prefix("", NumberFormat::Kind::Fixed);
  return std::nullopt;
}

std::string format_number(double value, const NumberFormat &format) {
  // NaN and infinity are handled before the switch, since format_best derives an int exponent from
  // the value and needs it finite.
  if (std::isnan(value)) return ".";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  switch (format.kind) {
    case NumberFormat::Kind::Best:
      return format_best(value, format.width);
    case NumberFormat::Kind::Fixed:
      return format_fixed(value, format.decimals, format.width);
    case NumberFormat::Kind::Integer:
      // Under the default rounding mode nearbyint takes halves to the even neighbour, so 2.5
      // prints as "2".
      return drop_negative_zero(printf_double("%.*f", 0, std::nearbyint(value)));
    case NumberFormat::Kind::PValue:
      return format_pvalue(value, format.decimals);
    // The width is not used for this kind; only the decimals shape the text.
    case NumberFormat::Kind::Exponent:
      return format_exponent(value, format.decimals);
  }
  return ".";
}

}  // namespace vekhost::output
