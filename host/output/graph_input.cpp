// Graph input accessors.
#include "host/output/graph_input.h"

#include <cmath>
#include <limits>

#include "host/output/object_records.h"

namespace vekhost::output {

// Looks up columns, cells and template variables of one rendered graph by linear search over their
// names, and turns values into numbers or texts with fixed fallbacks: -1, NaN, null or an empty
// string. A drawing resolves its column names to indexes once and then passes them with each row
// to the static cell readers. Only the first data table is consulted.
const DataTable *GraphInput::table() const { return graph_.data.empty() ? nullptr : graph_.data.front().get(); }

int GraphInput::column(std::string_view name) const {
  const DataTable *t = table();
  if (t == nullptr) return -1;
  // Names match exactly, including case, and the first of two equal names wins.
  for (std::size_t c = 0; c < t->columns.size(); ++c)
    if (t->columns[c].name == name) return static_cast<int>(c);
  return -1;
}

double GraphInput::number(const std::vector<CellValue> &row, int column) {
  // Covers both the -1 of a failed column lookup and a row shorter than the column list.
  if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return std::numeric_limits<double>::quiet_NaN();
  const CellValue &cell = row[static_cast<std::size_t>(column)];
  if (const auto *d = std::get_if<double>(&cell)) return *d;
  if (const auto *i = std::get_if<int32_t>(&cell)) return *i;
  return std::numeric_limits<double>::quiet_NaN();
}

std::string GraphInput::text(const std::vector<CellValue> &row, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return {};
  return value_text(row[static_cast<std::size_t>(column)]);
}

const CellValue *GraphInput::variable(std::string_view name) const {
  for (const auto &[variable_name, value] : graph_.variables)
    if (variable_name == name) return &value;
  return nullptr;
}

double GraphInput::variable_number(std::string_view name) const {
  const CellValue *value = variable(name);
  if (value == nullptr) return std::numeric_limits<double>::quiet_NaN();
  if (const auto *d = std::get_if<double>(value)) return *d;
  if (const auto *i = std::get_if<int32_t>(value)) return *i;
  return std::numeric_limits<double>::quiet_NaN();
}

int GraphInput::variable_int(std::string_view name, int fallback) const {
  const double value = variable_number(name);
  // The finite test comes first because converting NaN or infinity to int is undefined; the cast
  // drops the fraction, so 2.9 gives 2.
  return std::isfinite(value) ? static_cast<int>(value) : fallback;
}

std::string GraphInput::variable_text(std::string_view name) const {
  const CellValue *value = variable(name);
  return value != nullptr ? value_text(*value) : std::string();
}

std::string GraphInput::title() const { return graph_.title.empty() ? graph_.label : graph_.title; }

// Compared with title() and not with the title field, because title() may have fallen back to the
// label.
std::string GraphInput::subtitle() const { return graph_.second_label == title() ? std::string() : graph_.second_label; }

}  // namespace vekhost::output
