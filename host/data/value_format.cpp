// Formatting of values for listings and formatted bindings. BEST w gives the
// shortest round-trip text when it fits w, else fewer significant digits; F w.d
// fixed decimals; E w scientific.
#include "host/data/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/data/numeric_text.h"

namespace vekhost::data {
namespace {

std::string best_text(double value, int width) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  if (static_cast<int>(text.size()) <= width) return text;
  for (int precision = std::min(width, 17); precision >= 1; --precision) {
    std::snprintf(buffer, sizeof buffer, "%.*G", precision, value);
    if (static_cast<int>(std::char_traits<char>::length(buffer)) <= width) return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%.1E", value);
  return buffer;
}

std::string number_text(const Variable& variable, double value) {
  if (std::isnan(value)) {
    const char code = missing_code(value);
    return (code == 0 || code == '.') ? std::string(".") : std::string(1, code);
  }
  const std::string name = upper_case(variable.format.name);
  const int width = variable.formatted_width();
  const int decimals = variable.format.decimals;
  char buffer[512];
  if (name == "E") {
    std::snprintf(buffer, sizeof buffer, "%.*E", std::max(width - 7, 1), value);
    return buffer;
  }
  if (name == "F" || (name.empty() && decimals > 0)) {
    std::snprintf(buffer, sizeof buffer, "%.*f", std::min(decimals, 100), value);
    if (static_cast<int>(std::char_traits<char>::length(buffer)) <= width) return buffer;
  }
  return best_text(value, width);
}

}  // namespace

std::string display_value(const Variable& variable, const Cell& cell) {
  if (variable.numeric()) return number_text(variable, cell.number);
  std::string text = cell.text;
  if (!variable.format.empty() && variable.format.width > 0 &&
      static_cast<int>(text.size()) > variable.format.width) {
    text.resize(static_cast<std::size_t>(variable.format.width));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string formatted_field(const Variable& variable, const Cell& cell, int width) {
  if (width <= 0) return {};
  std::string text = display_value(variable, cell);
  const auto size = static_cast<std::size_t>(width);
  if (text.size() >= size) {
    text.resize(size);
    return text;
  }
  if (variable.numeric()) return std::string(size - text.size(), ' ') + text;
  text.resize(size, ' ');
  return text;
}

}  // namespace vekhost::data
