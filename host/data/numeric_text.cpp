// Conversion between numeric values and CSV field text: missing-value codes by
// bit pattern, std::from_chars/std::to_chars for numbers (shortest round trip).
#include "host/data/numeric_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vekhost::data {
namespace {

// Converts between doubles and CSV field text and orders doubles with missing values below all
// numbers. A missing value is a NaN whose code sits in one byte of its bit pattern, which
// missing_code() reads and the other functions build on. These two masks cover the bits around
// that byte: the top two bytes must be all ones and the low 40 bits zero.
constexpr std::uint64_t kTopTwoBytes = 0xFFFF000000000000ULL;
constexpr std::uint64_t kLowBits = 0x000000FFFFFFFFFFULL;

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Lowers only the first argument, so the second must already be in lower case.
bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

double missing_standard() { return MISSING_STANDARD; }

double missing_from_code(char code) {
  if (code == '_') return MISSING_UNDERSCORE;
  if (code >= 'A' && code <= 'Z') return ::missing_letter(code);
  return MISSING_STANDARD;
}

// Returns 0 for ordinary numbers and for NaNs that carry no known code.
char missing_code(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits & kTopTwoBytes) != kTopTwoBytes || (bits & kLowBits) != 0) return 0;
  if (bits == kMissingStandardBits) return '.';
  if (bits == kMissingUnderscoreBits) return '_';
  // The letter is stored as its complement: 'A' is 0x41, so its byte is 0xBE and the whole value
  // 0xFFFFBE0000000000.
  const auto letter = static_cast<char>(~static_cast<unsigned char>((bits >> 40) & 0xFF));
  return (letter >= 'A' && letter <= 'Z') ? letter : 0;
}

std::optional<double> parse_numeric_field(std::string_view text) {
  text = trim_blanks(text);
  // NA is how R and other tools write a missing number.
  if (text.empty() || text == "." || text == "NA") return missing_standard();
  if (text.size() == 2 && text[0] == '.') {
    char code = text[1];
    if (code >= 'a' && code <= 'z') code = static_cast<char>(code - 'a' + 'A');
    if (code == '_' || (code >= 'A' && code <= 'Z')) return missing_from_code(code);
  }
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (equals_nocase(text, "inf") || equals_nocase(text, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  // from_chars would also take "nan" and hexadecimal forms; a field is a number
  // only when it starts with a digit or a decimal point followed by a digit.
  if (text.empty()) return std::nullopt;
  const bool starts_numeric = (text[0] >= '0' && text[0] <= '9') ||
                              (text[0] == '.' && text.size() > 1 && text[1] >= '0' && text[1] <= '9');
  if (!starts_numeric) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  // Out-of-range text reads as the nearest representable extreme rather than failing.
  if (error == std::errc::result_out_of_range) {
    value = std::strtod(std::string(text).c_str(), nullptr);
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string numeric_field_text(double value) {
  // NaN must be handled first, since to_chars would write it as text that parse_numeric_field()
  // rejects. A NaN without a known code is written as a plain ".".
  if (std::isnan(value)) {
    const char code = missing_code(value);
    if (code == '.' || code == 0) return ".";
    return std::string{'.', code};
  }
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest form of a double takes at most 24 characters, so the conversion can't run out of
  // room.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

int compare_numeric(double a, double b) {
  // Rank of a missing value: ._ 0, . 1, .A-.Z 2-27; numbers come after all of them.
  auto rank = [](double v) {
    const char code = missing_code(v);
    if (code == '_') return 0;
    if (code == '.' || (code == 0 && std::isnan(v))) return 1;
    if (code >= 'A' && code <= 'Z') return 2 + (code - 'A');
    // Any rank above 27, that of .Z, would do for numbers.
    return 100;
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  // Equal ranks below 100 are the same missing value. They must return here, because comparisons
  // between NaNs are false.
  if (ra != 100) return 0;
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

}  // namespace vekhost::data
