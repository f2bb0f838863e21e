// Registry of the table, matrix and graph templates that the procedure binds by
// path ("Ordo.VEK.<name>", "Ordo.VEK.Graphics.<name>"): what each decides when a
// table is rendered (title source, number formats by column, key columns).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "host/output/number_format.h"

namespace vekhost::output {

enum class TemplateKind {
  Table,      // a printed table of a data object
  Matrix,     // a matrix printed by OBJ_PRINT_MATRIX
  GraphData,  // data behind a graph; rendering the instance prints nothing
  Graph       // a graph drawn by OBJ_RENDER_GRAPH
};

struct ColumnRule {
  // Column name; a trailing '*' stands for a number ("I*" matches I1 to I5).
  std::string_view name;
  std::optional<NumberFormat> format;
  // Template variable giving a second header line; a '*' in it stands for what
  // the column name's '*' matched ("_GH*" for column "I3" reads "_GH3").
  std::string_view subheader_variable = {};
};

struct TableTemplate {
  std::string_view path;
  TemplateKind kind = TemplateKind::Table;
  // Template variables tried in order for the title; the data object's label
  // when none is set.
  std::vector<std::string_view> title_variables;
  // Template variables printed under the table when set.
  std::vector<std::string_view> footnote_variables;
  std::vector<ColumnRule> columns;
  // Columns that identify a row and are repeated when a wide table is split;
  // columns with the column template "Group" always are.
  std::vector<std::string_view> key_columns;

  const ColumnRule *rule_for(std::string_view column_name, std::string_view *star_match) const;
};

const TableTemplate *find_template(std::string_view path);
const std::vector<TableTemplate> &all_templates();

}  // namespace vekhost::output
