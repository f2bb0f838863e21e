// Number formats of printed columns: parsing a format name ("BEST8", "10.4",
// "PVALUE6.4", "E10.3") and formatting a value with it. Both renderers take their
// cell texts from here, so a number reads the same in the listing and the HTML.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vekhost::output {

struct NumberFormat {
  enum class Kind {
    Best,      // as many significant digits as fit the width
    Fixed,     // a fixed number of decimals
    Integer,   // rounded to a whole number
    PValue,    // fixed decimals; values below one unit of the last decimal as "<.0001"
    Exponent   // scientific notation with a fixed number of decimals
  };
  Kind kind = Kind::Best;
  int width = 0;     // 0: the kind's default
  int decimals = 0;

  static NumberFormat best(int width = 0) { return {Kind::Best, width, 0}; }
  static NumberFormat fixed(int decimals, int width = 0) { return {Kind::Fixed, width, decimals}; }
  static NumberFormat integer() { return {Kind::Integer, 0, 0}; }
  static NumberFormat pvalue(int decimals = 4) { return {Kind::PValue, 0, decimals}; }
  static NumberFormat exponent(int decimals) { return {Kind::Exponent, 0, decimals}; }
};

inline constexpr int kDefaultBestWidth = 10;

// Case-insensitive; an unknown name gives nullopt.
std::optional<NumberFormat> parse_number_format(std::string_view name);

// Any NaN prints as "." (every special missing value is a NaN).
std::string format_number(double value, const NumberFormat &format);

}  // namespace vekhost::output
