// HTML report writer. The style sheet is inline and graphs are inline SVG, so the
// file stands alone and needs no network; a graph this host cannot draw is named
// in a note.
#include "host/output/html_renderer.h"

#include <algorithm>

#include "host/output/graph_drawing.h"
#include "host/output/markup_escape.h"

namespace vekhost::output {
namespace {

// Goes into the style element as it stands, without html_escape. Its selectors have to match the
// class names written by table, graph, begin_folder and text_line below, so renaming a class in
// one place leaves the element unstyled unless the other follows.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:1.5em;}"
    "table.vek-table{border-collapse:collapse;margin:1em 0;}"
    "table.vek-table caption{font-weight:bold;padding:0.3em;}"
    "table.vek-table th,table.vek-table td{border:1px solid #bbb;padding:0.15em 0.5em;}"
    "table.vek-table th{background:#eef;}"
    ".num{text-align:right;}.txt{text-align:left;}"
    "section.folder{margin-left:1em;}"
    "p.footnote{font-size:90%;}p.graph-note{font-style:italic;}pre.text{margin:0;}"
    "figure.vek-graph{margin:1em 0;max-width:100%;}"
    "figure.vek-graph svg{display:block;max-width:100%;height:auto;}";

// Escapes each line on its own and puts the break tags between them afterwards. The result is
// already markup: escaping it again would show the break tags as text. No lines give an empty
// string, and one line gives no break.
std::string joined_lines(const std::vector<std::string> &lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "<br>";
    out += html_escape(lines[i]);
  }
  return out;
}

}  // namespace

std::string html_escape(std::string_view text) { return markup_escape(text, false); }

// The renderer keeps a reference to the stream, so the stream must outlive it.
HtmlRenderer::HtmlRenderer(std::ostream &out, const std::string &document_title) : out_(out) {
  out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
       << html_escape(document_title) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
}

// The section is opened even for an empty title; only the heading is left out. in_step_ records
// that end_step has a section to close.
void HtmlRenderer::begin_step(const std::string &title) {
  out_ << "<section class=\"step\">\n";
  if (!title.empty()) out_ << "<h1>" << html_escape(title) << "</h1>\n";
  in_step_ = true;
}

void HtmlRenderer::by_heading(const std::string &text) {
  out_ << "<h2 class=\"by-group\">" << html_escape(text) << "</h2>\n";
}

// The heading level follows the nesting, below h1 for the step and h2 for BY groups: depth 0 gives
// h3, depth 2 gives h5, and depth 3 and deeper give h6, the last level HTML has. The depth is
// raised only after the level is taken.
void HtmlRenderer::begin_folder(const std::string &name, const std::string &label) {
  const int level = std::min(6, 3 + folder_depth_);
  out_ << "<section class=\"folder\" data-name=\"" << html_escape(name) << "\">\n<h" << level << ">"
       << html_escape(label.empty() ? name : label) << "</h" << level << ">\n";
  ++folder_depth_;
}

void HtmlRenderer::end_folder() {
  // An end without an open folder writes nothing; its closing tag would otherwise end the section
  // of the step.
  if (folder_depth_ == 0) return;
  --folder_depth_;
  out_ << "</section>\n";
}

void HtmlRenderer::table(const RenderedTable &table) {
  out_ << "<table class=\"vek-table\" data-name=\"" << html_escape(table.name) << "\"";
  if (!table.label.empty()) out_ << " title=\"" << html_escape(table.label) << "\"";
  if (!table.contents_label.empty()) out_ << " data-contents=\"" << html_escape(table.contents_label) << "\"";
  out_ << ">\n";
  // HTML wants the caption as the first child of the table, so it is written before the head.
  if (!table.titles.empty()) out_ << "<caption>" << joined_lines(table.titles) << "</caption>\n";
  out_ << "<thead><tr>";
  for (const RenderedColumn &column : table.columns)
    out_ << "<th scope=\"col\" class=\"" << (column.numeric ? "num" : "txt") << "\">"
         << joined_lines(column.header_lines) << "</th>";
  out_ << "</tr></thead>\n<tbody>\n";
  for (const auto &row : table.rows) {
    out_ << "<tr>";
    // Runs over the columns, not over the cells of the row: a short row is filled up with empty
    // cells, and cells beyond the last column are dropped.
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      out_ << "<td class=\"" << (table.columns[c].numeric ? "num" : "txt") << "\">";
      if (c < row.size()) out_ << html_escape(row[c]);
      out_ << "</td>";
    }
    out_ << "</tr>\n";
  }
  out_ << "</tbody>\n</table>\n";
  for (const std::string &note : table.footnotes)
    out_ << "<p class=\"footnote\">" << html_escape(note) << "</p>\n";
}

void HtmlRenderer::graph(const RenderedGraph &graph) {
  // The drawing is markup already and is inserted unescaped, while the name and template path
  // around it are escaped.
  if (std::optional<std::string> svg = draw_graph_svg(graph)) {
    out_ << "<figure class=\"vek-graph\" data-name=\"" << html_escape(graph.name) << "\" data-template=\""
         << html_escape(graph.template_path) << "\">\n"
         << *svg << "</figure>\n";
    return;
  }
  // An empty caption also drops the colon, so the note ends with the name.
  const std::string what = graph_caption(graph);
  out_ << "<p class=\"graph-note\" data-template=\"" << html_escape(graph.template_path) << "\">Graph "
       << html_escape(graph.name) << (what.empty() ? "" : ": ") << html_escape(what) << "</p>\n";
}

void HtmlRenderer::text_line(const std::string &line) {
  out_ << "<pre class=\"text\">" << html_escape(line) << "</pre>\n";
}

void HtmlRenderer::end_step() {
  while (folder_depth_ > 0) end_folder();
  // Folders nest inside the step, so they are closed first; each end_folder call lowers the depth,
  // which ends the loop above. With nothing open this method writes nothing, so finish can call it
  // in any state.
  if (in_step_) out_ << "</section>\n";
  in_step_ = false;
}

void HtmlRenderer::finish() {
  // A second call must not write the closing tags again.
  if (finished_) return;
  end_step();
  out_ << "</body>\n</html>\n";
  out_.flush();
  finished_ = true;
}

}  // namespace vekhost::output
