// Reading a rendered graph for drawing: its data table's columns by name, cells
// as numbers (missing values as NaN) or texts, and its template variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/output/rendered.h"

namespace vekhost::output {

class GraphInput {
 public:
  explicit GraphInput(const RenderedGraph &graph) : graph_(graph) {}

  const RenderedGraph &graph() const { return graph_; }
  // The first data table, or null.
  const DataTable *table() const;
  // Index of a column of the first data table, -1 when it has none of the name.
  int column(std::string_view name) const;
  // The cell as a number: NaN when missing, not numeric or out of the row.
  static double number(const std::vector<CellValue> &row, int column);
  static std::string text(const std::vector<CellValue> &row, int column);

  const CellValue *variable(std::string_view name) const;
  // NaN when unset or not a number.
  double variable_number(std::string_view name) const;
  int variable_int(std::string_view name, int fallback) const;
  // "" when unset or null.
  std::string variable_text(std::string_view name) const;

  // The graph's title, else its label; the second label when it differs from that.
  std::string title() const;
  std::string subtitle() const;

 private:
  const RenderedGraph &graph_;
};

}  // namespace vekhost::output
