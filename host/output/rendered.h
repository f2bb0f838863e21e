// The rendered-output model that both renderers read: tables with their cell texts
// already formatted, graphs with the data they draw from, and the events around
// them (step, BY group, folders), delivered to a RenderSink in print order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vekhost::output {

struct RenderedColumn {
  std::vector<std::string> header_lines;  // empty: no header
  bool numeric = false;                   // right-aligned
  bool key = false;                       // repeated when a wide table is split
};

struct RenderedTable {
  std::string name;
  std::string template_path;
  std::string label;           // the object's label, used for the HTML table's tooltip
  std::string contents_label;  // template variable "_cLabel": the table's entry in a contents list
  std::vector<std::string> titles;
  std::vector<RenderedColumn> columns;
  std::vector<std::vector<std::string>> rows;  // one text per column
  std::vector<std::string> footnotes;
};

// A value as a data object holds it; a graph draws from these.
using CellValue = std::variant<std::monostate, int32_t, double, std::string>;

struct DataColumn {
  std::string name;
  std::string column_template;
  int type = 0;  // the column type given at OBJ_ADD_COLUMN (3, 5, 6, 66)
};

struct DataTable {
  std::string name;
  std::vector<DataColumn> columns;
  std::vector<std::vector<CellValue>> rows;
};

struct RenderedGraph {
  std::string name;
  std::string label;
  std::string second_label;
  std::string template_path;
  std::string title;
  std::vector<std::pair<std::string, CellValue>> variables;  // as set; a null string is monostate
  std::vector<std::shared_ptr<const DataTable>> data;
};

// What names a graph in a line of text: its title (else its label), and its
// second label (a panel's number) when that says more.
inline std::string graph_caption(const RenderedGraph &graph) {
  std::string caption = !graph.title.empty() ? graph.title : graph.label;
  if (!graph.second_label.empty() && graph.second_label != caption)
    caption += caption.empty() ? graph.second_label : ", " + graph.second_label;
  return caption;
}

class RenderSink {
 public:
  virtual ~RenderSink() = default;
  virtual void begin_step(const std::string &title) = 0;
  virtual void by_heading(const std::string &text) = 0;
  virtual void begin_folder(const std::string &name, const std::string &label) = 0;
  virtual void end_folder() = 0;
  virtual void table(const RenderedTable &table) = 0;
  virtual void graph(const RenderedGraph &graph) = 0;
  // A line of plain text between the tables (journal notes and the like).
  virtual void text_line(const std::string &line) = 0;
  virtual void end_step() = 0;
  virtual void flush() = 0;
  virtual void finish() = 0;
};

}  // namespace vekhost::output
