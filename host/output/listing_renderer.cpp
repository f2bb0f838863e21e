// Listing layout. A column is as wide as its widest cell or header word; a header
// longer than its cells is wrapped at blanks, header lines are bottom-aligned over
// the data, and columns are two blanks apart.
#include "host/output/listing_renderer.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace vekhost::output {
namespace {

// Lays a table out in stages: layout_column() fixes each column's width and header lines, panels()
// spreads the column indexes over blocks that fit the page, and table() prints each block with its
// header and all rows. The layouts are indexed by table column number throughout, so a panel needs
// to hold only indexes. Widths are counted in bytes, and printed text passes through line(), which
// trims trailing blanks.
constexpr int kColumnGap = 2;

// Splits at any white space and yields no empty words, so runs of blanks in a header shrink to one
// when it is wrapped.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Fills each line with as many words as fit. "Mean Square Error" at width 11 gives "Mean Square",
// exactly 11 long, and then "Error". A word longer than the width is not cut but gets a line of
// its own.
std::vector<std::string> wrap(std::string_view text, int width) {
  std::vector<std::string> lines;
  std::string current;
  for (const std::string &word : split_words(text)) {
    if (!current.empty() && static_cast<int>(current.size() + 1 + word.size()) > width) {
      lines.push_back(current);
      current.clear();
    }
    if (!current.empty()) current += ' ';
    current += word;
  }
  // A blank text still yields one empty line, so the result is never empty.
  if (!current.empty() || lines.empty()) lines.push_back(current);
  return lines;
}

struct ColumnLayout {
  int width = 0;
  std::vector<std::string> header;  // lines, top to bottom
};

ColumnLayout layout_column(const RenderedTable &table, std::size_t column) {
  ColumnLayout layout;
  int data_width = 0;
  for (const auto &row : table.rows)
    if (column < row.size()) data_width = std::max(data_width, static_cast<int>(row[column].size()));
  const RenderedColumn &described = table.columns[column];
  // A header longer than the data is wrapped at blanks down to its longest word.
  int width = data_width;
  for (const std::string &h : described.header_lines) {
    const int length = static_cast<int>(h.size());
    // A header no longer than the data cannot widen the column. For a longer one only its longest
    // word counts: with data 6 wide, "Standard Error" makes the column 8 wide and is then wrapped
    // into two lines.
    if (length <= data_width) continue;
    int longest_word = 0;
    for (const std::string &w : split_words(h)) longest_word = std::max(longest_word, static_cast<int>(w.size()));
    width = std::max(width, longest_word);
  }
  // A column with neither data nor header text still takes one character.
  layout.width = std::max(width, 1);
  for (const std::string &h : described.header_lines) {
    // A header that fits is kept as it is, including any repeated blanks inside it.
    if (static_cast<int>(h.size()) <= layout.width) {
      layout.header.push_back(h);
    } else {
      for (std::string &piece : wrap(h, layout.width)) layout.header.push_back(std::move(piece));
    }
  }
  return layout;
}

std::string aligned(std::string_view text, int width, bool right) {
  // A text longer than the width gets no padding and is returned whole.
  const int pad = std::max(0, width - static_cast<int>(text.size()));
  std::string out;
  if (right) out.append(static_cast<std::size_t>(pad), ' ');
  out.append(text);
  if (!right) out.append(static_cast<std::size_t>(pad), ' ');
  return out;
}

// Panels of columns that fit the page; key columns lead every panel when they
// leave room for at least one other column.
std::vector<std::vector<std::size_t>> panels(const RenderedTable &table,
                                             const std::vector<ColumnLayout> &layout, int page_width) {
  std::vector<std::size_t> keys, others;
  int key_width = 0;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (table.columns[c].key) {
      keys.push_back(c);
      key_width += layout[c].width + kColumnGap;
    } else {
      others.push_back(c);
    }
  }
  int total = 0;
  for (const ColumnLayout &l : layout) total += l.width + kColumnGap;
  // The last column needs no gap after it, so one gap is taken off before comparing with the page.
  // A table of key columns alone stays in one panel however wide it is, as there is nothing to
  // spread over further panels.
  if (total - kColumnGap <= page_width || others.empty()) {
    std::vector<std::size_t> all(table.columns.size());
    for (std::size_t c = 0; c < all.size(); ++c) all[c] = c;
    return {all};
  }
  // Key columns that fill half the page or more, such as 50 of 100, are not repeated. All columns
  // are then treated alike and each is printed once, in table order.
  if (key_width >= page_width / 2) {
    keys.clear();
    key_width = 0;
    others.resize(table.columns.size());
    for (std::size_t c = 0; c < others.size(); ++c) others[c] = c;
  }
  std::vector<std::vector<std::size_t>> result;
  std::vector<std::size_t> current = keys;
  int width = key_width;
  std::size_t in_panel = 0;
  for (std::size_t c : others) {
    const int add = layout[c].width + kColumnGap;
    // On a page of 100 with keys taking 22 and columns 30 wide, the first two columns end at 52
    // and 84; the third would end at 116 and opens a new panel. Testing in_panel first lets a
    // column too wide for the page still be placed, instead of pushing a panel that holds keys
    // only.
    if (in_panel > 0 && width + add - kColumnGap > page_width) {
      result.push_back(current);
      current = keys;
      width = key_width;
      in_panel = 0;
    }
    current.push_back(c);
    width += add;
    ++in_panel;
  }
  if (in_panel > 0) result.push_back(current);
  // Key columns printed in table order within each panel.
  for (auto &panel : result) std::sort(panel.begin(), panel.end());
  return result;
}

}  // namespace

// A width of 20 or less, zero and negative values included, is replaced by the default.
ListingRenderer::ListingRenderer(std::ostream &out, int page_width)
    : out_(out), page_width_(page_width > 20 ? page_width : kDefaultPageWidth) {}

void ListingRenderer::line(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  out_ << (end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1)) << '\n';
}

void ListingRenderer::centred(std::string_view text, int width) {
  // When the room is odd the extra blank falls on the right; a text wider than the room starts at
  // the left edge.
  const int pad = std::max(0, (width - static_cast<int>(text.size())) / 2);
  line(std::string(static_cast<std::size_t>(pad), ' ') + std::string(text));
}

void ListingRenderer::begin_step(const std::string &title) {
  if (title.empty()) return;
  centred(title, page_width_);
}

void ListingRenderer::by_heading(const std::string &text) {
  line("");
  const int room = page_width_ - static_cast<int>(text.size()) - 2;
  // With less than two characters left there is no dash for each side, so the heading stands
  // alone. Otherwise an odd remainder goes to the right: a text of 9 on a page of 100 leaves 89,
  // split into 44 and 45.
  if (room < 2) {
    line(text);
    return;
  }
  const int left = room / 2;
  line(std::string(static_cast<std::size_t>(left), '-') + ' ' + text + ' ' +
       std::string(static_cast<std::size_t>(room - left), '-'));
}

void ListingRenderer::table(const RenderedTable &table) {
  std::vector<ColumnLayout> layout;
  for (std::size_t c = 0; c < table.columns.size(); ++c) layout.push_back(layout_column(table, c));
  const auto column_panels = panels(table, layout, page_width_);

  auto panel_width = [&](const std::vector<std::size_t> &panel) {
    int width = 0;
    for (std::size_t c : panel) width += layout[c].width + kColumnGap;
    return std::max(0, width - kColumnGap);
  };
  // Titles are centred over the first panel and not over the page, so they stay above a narrow
  // table.
  const int block = column_panels.empty() ? 0 : panel_width(column_panels.front());

  line("");
  for (const std::string &title : table.titles) centred(title, block);
  if (!table.titles.empty()) line("");

  for (std::size_t p = 0; p < column_panels.size(); ++p) {
    const auto &panel = column_panels[p];
    if (p > 0) line("");
    std::size_t header_lines = 0;
    for (std::size_t c : panel) header_lines = std::max(header_lines, layout[c].header.size());
    for (std::size_t h = 0; h < header_lines; ++h) {
      std::string text;
      for (std::size_t i = 0; i < panel.size(); ++i) {
        const ColumnLayout &l = layout[panel[i]];
        // Shorter headers are pushed down to end right above the data: with three header lines, a
        // one-line header skips two and is printed on the third.
        const std::size_t skip = header_lines - l.header.size();
        std::string_view cell = h >= skip ? std::string_view(l.header[h - skip]) : std::string_view();
        if (i > 0) text.append(kColumnGap, ' ');
        text += aligned(cell, l.width, table.columns[panel[i]].numeric);
      }
      line(text);
    }
    for (const auto &row : table.rows) {
      std::string text;
      for (std::size_t i = 0; i < panel.size(); ++i) {
        const std::size_t c = panel[i];
        // A row shorter than the column list prints blanks here, which keeps the columns after it
        // in place.
        std::string_view cell = c < row.size() ? std::string_view(row[c]) : std::string_view();
        if (i > 0) text.append(kColumnGap, ' ');
        text += aligned(cell, layout[c].width, table.columns[c].numeric);
      }
      line(text);
    }
  }
  if (!table.footnotes.empty()) {
    line("");
    for (const std::string &note : table.footnotes) line(note);
  }
}

void ListingRenderer::graph(const RenderedGraph &graph) {
  line("");
  const std::string what = graph_caption(graph);
  line("Graph " + graph.name + (what.empty() ? std::string() : ": " + what));
}

}  // namespace vekhost::output
