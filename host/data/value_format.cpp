// Formatting of values for listings, BY headings and formatted bindings, through the
// host's one value formatter, so a value reads the same byte for byte wherever it
// is shown.
#include "host/data/value_format.h"

#include "host/valueform/value_text.h"

namespace vekhost::data {
namespace {

// The variable's format; a format the formatter does not know shows as the type's
// default (BEST12. for numbers, the length for texts).
valueform::FormatSpec format_of(const Variable& variable) {
  valueform::FormatSpec spec;
  std::string why;
  if (valueform::resolve_format(variable.format.name, variable.format.width, variable.format.decimals,
                                variable.type, variable.length, &spec, &why))
    return spec;
  valueform::resolve_format("", 0, 0, variable.type, variable.length, &spec, &why);
  return spec;
}

}  // namespace

std::string display_value(const Variable& variable, const Cell& cell) {
  const valueform::FormatSpec spec = format_of(variable);
  if (variable.numeric()) return valueform::number_text(spec, cell.number);
  return valueform::character_text(spec, cell.text);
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
