// Template variables and matrix layers of the output-object records.
#include "host/output/object_records.h"

namespace vekhost::output {

// Keeps variables in a list searched linearly, turns cell values into text and indexes matrix
// layers. Setting a known name replaces its value in place, so it keeps its first position. find
// returns a pointer into that list, which a later set that adds a name can invalidate.
void Variables::set(std::string name, CellValue value) {
  for (auto &entry : values_) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  values_.emplace_back(std::move(name), std::move(value));
}

const CellValue *Variables::find(std::string_view name) const {
  for (const auto &entry : values_)
    if (entry.first == name) return &entry.second;
  return nullptr;
}

std::optional<std::string> Variables::text(std::string_view name) const {
  const CellValue *value = find(name);
  if (value == nullptr || std::holds_alternative<std::monostate>(*value)) return std::nullopt;
  return value_text(*value);
}

std::string value_text(const CellValue &value) {
  if (const auto *i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const auto *d = std::get_if<double>(&value)) return format_number(*d, NumberFormat::best());
  if (const auto *s = std::get_if<std::string>(&value)) return *s;
  return {};
}

double MatrixLayer::at(int row, int column) const {
  if (packed) {
    // Only the lower triangle is stored, so an upper cell is read from its mirror: (1,2) gives
    // i=2, j=1 and index 2*3/2+1 = 4.
    const int i = row >= column ? row : column;
    const int j = row >= column ? column : row;
    return values[static_cast<std::size_t>(i) * (i + 1) / 2 + j];
  }
  return values[static_cast<std::size_t>(row) * columns + column];
}

}  // namespace vekhost::output
