// Layout and drawing of a chart: the title block, the cells row by row (each a
// framed plot area with grid lines, ticks and axis labels, its curves and
// reference lines), then the legend, wrapped to the chart's width.
#include "host/output/xy_chart.h"

#include <algorithm>
#include <cmath>

namespace vekhost::output {
namespace {

// Computes every position from the sizes below and the number of cells, then draws the chart in
// one pass. draw_chart() has to lay out the legend before anything is drawn, because its number of
// rows sets the document's height. Each cell is then drawn by draw_cell(), which maps data values
// to user units through a Frame. Painting order carries meaning here: grid, reference lines,
// curves and label texts are appended in that order, each over the ones before.
constexpr double kPad = 10;
constexpr double kTitleHeight = 26;
constexpr double kSubtitleHeight = 18;
constexpr double kCellTitleHeight = 22;
constexpr double kLeftMargin = 58;
constexpr double kRightMargin = 16;
constexpr double kBottomMargin = 44;
constexpr double kLegendRowHeight = 22;
constexpr double kSwatchWidth = 22;
// Width of a character of the legend's text, as a share of its font size, for
// the layout; a little generous so labels never run into the next entry.
constexpr double kCharacterWidth = 0.62;
constexpr double kLegendFont = 11.5;

const std::vector<std::string> kPalette = {"#1f5fa8", "#d1495b", "#2a9d5c", "#e08e0b", "#7b4fb0",
                                           "#0f9bab", "#b5651d", "#c2378f", "#5a8f29", "#3d4fc4"};

// Counts bytes, not characters, so text with multi-byte characters is estimated wider than it is
// drawn.
double text_width(const std::string &text, double size) { return static_cast<double>(text.size()) * size * kCharacterWidth; }

// Maps data values linearly onto the plot area. SVG's y grows downwards, so y_of() subtracts from
// the bottom edge. With left 58, width 200 and a scale from 0 to 10, the value 5 lands at x = 158.
// The scale's low and high must differ, as their difference is the divisor.
struct Frame {
  double left, top, width, height;
  double x_of(const AxisScale &s, double v) const { return left + (v - s.low) / (s.high - s.low) * width; }
  double y_of(const AxisScale &s, double v) const { return top + height - (v - s.low) / (s.high - s.low) * height; }
};

// A label beside a line in the right half of the frame goes to the line's left.
bool label_on_left(const Frame &frame, double x) { return x > frame.left + frame.width / 2; }

void draw_cell(SvgWriter &svg, const ChartCell &cell, double left, double top, double width, double height) {
  svg.begin_group("chart-cell");
  if (!cell.title.empty())
    svg.text(left + width / 2, top + 15, cell.title, {12.5, TextAnchor::Middle, true});
  // The margins leave room for tick and axis labels: a cell of 300 by 220 has a plot area of 226
  // by 154.
  const Frame frame{left + kLeftMargin, top + kCellTitleHeight, width - kLeftMargin - kRightMargin,
                    height - kCellTitleHeight - kBottomMargin};
  svg.rect(frame.left, frame.top, frame.width, frame.height, "#fcfcfe", "#7a7a86", 1, "plot-area");
  const TextStyle tick_style{10.5, TextAnchor::Middle, false, "#333"};
  for (double t : cell.x.ticks) {
    const double x = frame.x_of(cell.x, t);
    svg.line(x, frame.top, x, frame.top + frame.height, "#e6e6ee");
    svg.line(x, frame.top + frame.height, x, frame.top + frame.height + 4, "#555");
    svg.text(x, frame.top + frame.height + 16, tick_label(t, cell.x.decimals), tick_style);
  }
  TextStyle y_tick_style = tick_style;
  y_tick_style.anchor = TextAnchor::End;
  for (double t : cell.y.ticks) {
    const double y = frame.y_of(cell.y, t);
    svg.line(frame.left, y, frame.left + frame.width, y, "#e6e6ee");
    svg.line(frame.left - 4, y, frame.left, y, "#555");
    // A text's y is its baseline, so 3.5 units are added to centre the label on its grid line.
    svg.text(frame.left - 7, y + 3.5, tick_label(t, cell.y.decimals), y_tick_style);
  }
  if (!cell.x_label.empty())
    svg.text(frame.left + frame.width / 2, frame.top + frame.height + 34, cell.x_label, {11.5, TextAnchor::Middle});
  if (!cell.y_label.empty()) {
    const double x = left + 14;
    const double y = frame.top + frame.height / 2;
    // Turned by -90 degrees about its own centre, so the label reads upwards along the axis.
    svg.text(x, y, cell.y_label, {11.5, TextAnchor::Middle, false, "#222", -90});
  }
  // A reference line's label lies on a pale ground drawn under the curves, so
  // the label stands out from the grid and no curve is cut where it passes.
  for (const ReferenceLine &reference : cell.references)
    if (reference.x >= cell.x.low && reference.x <= cell.x.high) {
      const double x = frame.x_of(cell.x, reference.x);
      svg.line(x, frame.top, x, frame.top + frame.height, "#555", 1, "4 3");
      if (reference.label.empty()) continue;
      // A four-character label gets 4 * 10 * 0.62 + 4 = 28.8 units. The size 10 must match the one
      // used for the label text below.
      const double w = text_width(reference.label, 10) + 4;
      svg.rect(label_on_left(frame, x) ? x - 2 - w : x + 2, frame.top + 3, w, 14, "#fcfcfe");
    }
  for (const ChartSeries &series : cell.series) {
    const std::string &colour = palette_colour(series.colour);
    std::vector<SvgPoint> run;
    // Draws the points gathered so far as one curve and starts a new one.
    auto flush = [&] {
      svg.polyline(run, colour, 2, series.dashed ? "6 4" : "");
      run.clear();
    };
    for (const SvgPoint &p : series.points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        // A value that is not finite leaves a gap in the curve. If it were passed on, svg_number()
        // would write it as 0 and the curve would jump to the document's edge.
        flush();
        continue;
      }
      run.push_back({frame.x_of(cell.x, p.x), frame.y_of(cell.y, p.y)});
    }
    flush();
    // Markers come after the curve so that they lie on top of it, and they skip the same points
    // that break it.
    if (series.markers)
      for (const SvgPoint &p : series.points)
        if (std::isfinite(p.x) && std::isfinite(p.y))
          svg.circle(frame.x_of(cell.x, p.x), frame.y_of(cell.y, p.y), 3.2, colour);
  }
  // The label texts last, so that no curve hides them.
  for (const ReferenceLine &reference : cell.references) {
    // The same range test as in the first pass, written so that a NaN position is skipped as well;
    // a label thus appears only where its line was drawn.
    if (reference.label.empty() || !(reference.x >= cell.x.low && reference.x <= cell.x.high)) continue;
    const double x = frame.x_of(cell.x, reference.x);
    const bool on_left = label_on_left(frame, x);
    svg.text(on_left ? x - 4 : x + 4, frame.top + 13, reference.label,
             {10, on_left ? TextAnchor::End : TextAnchor::Start, false, "#444"});
  }
  svg.end_group();
}

// Entries laid out in rows no wider than the chart; the x offset of each entry
// within its row and the number of rows.
struct LegendLayout {
  // One element per legend entry, in the same order, so the drawing code can use the entry's
  // index.
  std::vector<std::pair<int, double>> positions;  // row, x offset
  std::vector<double> row_widths;
};

// Swatch, a gap of 5, the label and 16 units before the next entry. A five-character label needs
// 22 + 5 + 35.65 + 16 = 78.65.
double entry_width(const LegendEntry &entry) { return kSwatchWidth + 5 + text_width(entry.label, kLegendFont) + 16; }

// Space for the title is kept at the start of every row, so entries line up below each other.
LegendLayout layout_legend(const Chart &chart, double available) {
  LegendLayout layout;
  const double title_width = chart.legend_title.empty() ? 0 : text_width(chart.legend_title, kLegendFont) + 10;
  double x = title_width;
  int row = 0;
  layout.row_widths.push_back(title_width);
  for (const LegendEntry &entry : chart.legend) {
    const double w = entry_width(entry);
    // The first test keeps at least one entry in each row, so an entry wider than the chart does
    // not leave an empty row. With 200 units, no title and entries of 78.65, two fit and the
    // third, which would reach 235.95, opens row 1.
    if (x > title_width && x + w > available) {
      layout.row_widths.back() = x;
      ++row;
      x = title_width;
      layout.row_widths.push_back(title_width);
    }
    layout.positions.emplace_back(row, x);
    x += w;
  }
  // Stores the last row's final width, which the loop records only when a row is wrapped.
  layout.row_widths.back() = x;
  return layout;
}

}  // namespace

const std::string &palette_colour(int index) {
  const int n = static_cast<int>(kPalette.size());
  // The remainder is taken twice so that negative indexes also land in range: with 10 colours, 12
  // gives 2 and -1 gives 9.
  return kPalette[static_cast<std::size_t>(((index % n) + n) % n)];
}

std::string draw_chart(const Chart &chart) {
  const int columns = std::max(1, chart.columns);
  // Division rounded up: 5 cells in 2 columns need 3 rows. A chart without cells still gets the
  // height of one row.
  const int rows = std::max(1, (static_cast<int>(chart.cells.size()) + columns - 1) / columns);
  const double width = 2 * kPad + columns * chart.cell_width;
  // A single entry has nothing to be told apart from, so no legend is drawn and no height is
  // reserved.
  const bool legend = chart.legend.size() >= 2;
  const LegendLayout legend_layout = legend ? layout_legend(chart, width - 2 * kPad) : LegendLayout{};
  const double legend_height = legend ? kLegendRowHeight * static_cast<double>(legend_layout.row_widths.size()) + 6 : 0;
  const double header = kPad + kTitleHeight + (chart.subtitle.empty() ? 0 : kSubtitleHeight);
  const double height = header + rows * chart.cell_height + legend_height + kPad;

  SvgWriter svg(width, height, chart.subtitle.empty() ? chart.title : chart.title + ", " + chart.subtitle);
  svg.text(width / 2, kPad + 17, chart.title, {15, TextAnchor::Middle, true});
  if (!chart.subtitle.empty()) svg.text(width / 2, kPad + kTitleHeight + 12, chart.subtitle, {12, TextAnchor::Middle});
  for (std::size_t c = 0; c < chart.cells.size(); ++c) {
    const int row = static_cast<int>(c) / columns;
    const int column = static_cast<int>(c) % columns;
    draw_cell(svg, chart.cells[c], kPad + column * chart.cell_width, header + row * chart.cell_height,
              chart.cell_width, chart.cell_height);
  }
  if (legend) {
    svg.begin_group("legend");
    const double top = header + rows * chart.cell_height + 4;
    for (std::size_t r = 0; r < legend_layout.row_widths.size(); ++r) {
      const double y = top + kLegendRowHeight * static_cast<double>(r) + 14;
      // Each row is centred by its own width, so a short last row does not stick to the left.
      const double start = (width - legend_layout.row_widths[r]) / 2;
      // Repeated on every row, matching the space that layout_legend() reserved there.
      if (!chart.legend_title.empty()) svg.text(start, y, chart.legend_title, {kLegendFont, TextAnchor::Start, true});
      for (std::size_t e = 0; e < chart.legend.size(); ++e) {
        if (legend_layout.positions[e].first != static_cast<int>(r)) continue;
        const LegendEntry &entry = chart.legend[e];
        const double x = start + legend_layout.positions[e].second;
        const std::string &colour = palette_colour(entry.colour);
        svg.line(x, y - 4, x + kSwatchWidth, y - 4, colour, 2.5, entry.dashed ? "6 4" : "");
        if (entry.markers) svg.circle(x + kSwatchWidth / 2, y - 4, 3.2, colour);
        svg.text(x + kSwatchWidth + 5, y, entry.label, {kLegendFont});
      }
    }
    svg.end_group();
  }
  return svg.finish();
}

}  // namespace vekhost::output
