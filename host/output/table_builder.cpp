// Turns a bound table instance into the rendered model: the title and footnotes
// from the template variables the template names, headers, and every cell
// formatted once. A column's number format is, in order of precedence, its own
// format (340), its decimals (270, with width 272), the template's rule for its
// name, and otherwise whole numbers for integer columns and BEST for doubles.
#include "host/output/methods.h"
#include "host/output/object_records.h"

namespace vekhost::output {
namespace {

// Resolves a table's texts, headers and number formats into plain strings, so that renderers need
// no knowledge of templates or variables. Columns are handled first: each gets its template rule,
// its header lines and a format stored at the same index. The rows are then turned into text with
// those formats, and the footnotes are looked up last. The instance must have its data object,
// table template and data table set, since they are dereferenced without a check.
constexpr int COLUMN_INT = 3, COLUMN_DOUBLE = 5;

// The narrowest scope wins: column, then instance, then data object. A text that is set but empty
// still ends the search, which is why callers also test for empty.
std::optional<std::string> variable_text(const TableInstance &instance, const ColumnDef *column,
                                         std::string_view name) {
  if (column != nullptr)
    if (auto text = column->variables.text(name)) return text;
  if (auto text = instance.variables.text(name)) return text;
  return instance.data->variables.text(name);
}

// For example, a column with decimals 3 and width 8 uses fixed(3, 8) even if its rule says
// fixed(5). A rule without a format falls through to the defaults by type.
NumberFormat column_format(const ColumnDef &column, const ColumnRule *rule) {
  if (column.format) return *column.format;
  if (column.decimals) return NumberFormat::fixed(*column.decimals, column.width);
  if (rule != nullptr && rule->format) return *rule->format;
  if (column.type == COLUMN_INT) return NumberFormat::integer();
  return NumberFormat::best(column.width);
}

// The type held by the value decides, not the column's declared type. Strings ignore the format,
// and a value of another kind gives an empty cell.
std::string cell_text(const CellValue &value, const NumberFormat &format) {
  if (const auto *i = std::get_if<int32_t>(&value)) return format_number(static_cast<double>(*i), format);
  if (const auto *d = std::get_if<double>(&value)) return format_number(*d, format);
  if (const auto *s = std::get_if<std::string>(&value)) return *s;
  return {};
}

bool is_key(const TableTemplate &tmpl, const ColumnDef &column) {
  if (column.column_template == "Group") return true;
  for (std::string_view key : tmpl.key_columns)
    if (key == column.name) return true;
  return false;
}

}  // namespace

RenderedTable build_rendered_table(const TableInstance &instance) {
  const DataObject &data = *instance.data;
  const TableTemplate &tmpl = *instance.table_template;
  RenderedTable table;
  table.name = data.name;
  table.template_path = std::string(tmpl.path);
  table.label = data.label;

  for (std::string_view variable : tmpl.title_variables) {
    if (auto text = variable_text(instance, nullptr, variable); text && !text->empty()) {
      table.titles.push_back(*text);
      // Only the first title variable with text is used; the data object's label is the fallback.
      break;
    }
  }
  if (table.titles.empty() && !data.label.empty()) table.titles.push_back(data.label);
  table.contents_label = variable_text(instance, nullptr, "_cLabel").value_or("");

  std::vector<NumberFormat> formats;
  for (const ColumnDef &column : data.columns) {
    // Receives the digits matched by a rule's '*', as a view into the column name.
    std::string_view star;
    const ColumnRule *rule = tmpl.rule_for(column.name, &star);
    RenderedColumn rendered;
    rendered.header_lines.push_back(column.header.value_or(column.name));
    if (rule != nullptr && !rule->subheader_variable.empty()) {
      std::string variable(rule->subheader_variable);
      // The rule's variable name is copied because its '*' is replaced in place. Only the first
      // '*' is replaced.
      if (std::size_t at = variable.find('*'); at != std::string::npos) variable.replace(at, 1, star);
      if (auto text = variable_text(instance, &column, variable); text && !text->empty())
        rendered.header_lines.push_back(*text);
    }
    rendered.numeric = column.type == COLUMN_INT || column.type == COLUMN_DOUBLE;
    rendered.key = is_key(tmpl, column);
    table.columns.push_back(std::move(rendered));
    formats.push_back(column_format(column, rule));
  }

  for (const auto &row : data.table->rows) {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    // Values beyond the defined columns are dropped, and a row with too few values stays short.
    for (std::size_t c = 0; c < row.size() && c < formats.size(); ++c) cells.push_back(cell_text(row[c], formats[c]));
    table.rows.push_back(std::move(cells));
  }

  for (std::string_view variable : tmpl.footnote_variables)
    if (auto text = variable_text(instance, nullptr, variable); text && !text->empty()) table.footnotes.push_back(*text);
  return table;
}

}  // namespace vekhost::output
