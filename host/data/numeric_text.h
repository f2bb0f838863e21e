// Numeric values as they stand in a CSV field: the standard and special missing
// values (".", "._", ".A" to ".Z") with their exact bit patterns, and numbers in
// the shortest form that reads back bit for bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "include/missing_values.h"

namespace vekhost::data {

inline constexpr std::uint64_t kMissingStandardBits = MISSING_STANDARD_BITS;
inline constexpr std::uint64_t kMissingUnderscoreBits = MISSING_UNDERSCORE_BITS;

double missing_standard();
double missing_from_code(char code);  // '.', '_' or 'A'..'Z'

// The code of a missing value: '.', '_' or 'A'..'Z'; 0 for a number or a NaN
// that is not one of the missing values.
char missing_code(double value);

// Parses a numeric field: blank, "." or "NA" is the standard missing value, "._" and
// ".A"-".Z" (either case) the special ones; otherwise a decimal number with an
// optional sign, or "inf"/"infinity". Surrounding blanks are ignored.
std::optional<double> parse_numeric_field(std::string_view text);

// The field text of a value: the missing codes as above, numbers in the
// shortest round-trip form. A NaN that is not a missing value is written as ".".
std::string numeric_field_text(double value);

// Missing values sort before every number, in the order ._ . .A ... .Z.
int compare_numeric(double a, double b);

}  // namespace vekhost::data
