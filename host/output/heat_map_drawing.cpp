// Drawing of the polychoric heat map: one square per (row item, column item) on
// a diverging scale from -1 (blue) through 0 (white) to 1 (red), items in the
// order the data give them along each axis (x left to right, y bottom to top),
// cell outlines with "_Outline" "all", and the colour scale beside the map. The
// data list the y items last to first, so the first item sits top left.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "host/output/graph_drawing.h"
#include "host/output/graph_input.h"
#include "host/output/svg_writer.h"

namespace vekhost::output {
namespace {

constexpr double kPad = 10;
constexpr double kTitleHeight = 30;
constexpr double kScaleWidth = 16;
constexpr double kScaleGap = 22;
constexpr double kScaleLabels = 44;
constexpr int kScaleSteps = 40;
constexpr double kCharacterWidth = 0.6;
constexpr double kLargestLabelFont = 11;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kNegative = {33, 82, 160};
constexpr Rgb kZero = {247, 247, 247};
constexpr Rgb kPositive = {178, 24, 43};
const char *const kMissingColour = "#b8b8b8";

std::string colour_of(double r) {
  if (std::isnan(r)) return kMissingColour;
  const double t = std::clamp(r, -1.0, 1.0);
  const Rgb &end = t < 0 ? kNegative : kPositive;
  const double f = std::fabs(t);
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", static_cast<int>(std::lround(kZero.r + (end.r - kZero.r) * f)),
                static_cast<int>(std::lround(kZero.g + (end.g - kZero.g) * f)),
                static_cast<int>(std::lround(kZero.b + (end.b - kZero.b) * f)));
  return buffer;
}

// Names in order of first appearance.
void add_name(std::vector<std::string> &names, std::map<std::string, int> &index, const std::string &name) {
  if (index.emplace(name, static_cast<int>(names.size())).second) names.push_back(name);
}

double longest(const std::vector<std::string> &names) {
  std::size_t n = 0;
  for (const std::string &name : names) n = std::max(n, name.size());
  return static_cast<double>(n);
}

}  // namespace

std::optional<std::string> draw_polychoric_heat_map(const GraphInput &input) {
  const DataTable &table = *input.table();
  const int x_column = input.column("xName"), y_column = input.column("yName"), value_column = input.column("pCor");
  if (x_column < 0 || y_column < 0 || value_column < 0 || table.rows.empty()) return std::nullopt;
  std::vector<std::string> columns, rows;
  std::map<std::string, int> column_index, row_index;
  std::map<std::pair<int, int>, double> values;
  for (const auto &row : table.rows) {
    const std::string x = GraphInput::text(row, x_column), y = GraphInput::text(row, y_column);
    add_name(columns, column_index, x);
    add_name(rows, row_index, y);
    values[{column_index[x], row_index[y]}] = GraphInput::number(row, value_column);
  }
  const bool wide = input.variable_text("_Graphsize") == "defaultdesignwidth";
  const bool outline = input.variable_text("_Outline") == "all";
  const double side = wide ? 560 : 400;
  const double cell = side / static_cast<double>(std::max(columns.size(), rows.size()));
  const double font = std::min(kLargestLabelFont, cell * 0.8);
  const bool labels = font >= 5;
  const double row_labels = labels ? longest(rows) * font * kCharacterWidth + 8 : 0;
  // Column labels are turned by 45 degrees, so they need about 0.7 of their length below.
  const double column_labels = labels ? longest(columns) * font * kCharacterWidth * 0.72 + 12 : 0;
  const double map_left = kPad + row_labels;
  const double map_top = kPad + kTitleHeight;
  const double map_width = cell * static_cast<double>(columns.size());
  const double map_height = cell * static_cast<double>(rows.size());
  const double width = map_left + map_width + kScaleGap + kScaleWidth + kScaleLabels + kPad;
  const double height = std::max(map_top + map_height + column_labels, map_top + side * 0.6 + 30) + kPad;

  const std::string title = input.title();
  SvgWriter svg(width, height, title);
  svg.text(width / 2, kPad + 18, title, {15, TextAnchor::Middle, true});
  svg.begin_group("chart-cell");
  svg.rect(map_left, map_top, map_width, map_height, "#ffffff", "#7a7a86", 1, "plot-area");
  for (const auto &[position, r] : values) {
    const double x = map_left + cell * position.first;
    const double y = map_top + cell * static_cast<double>(rows.size() - 1 - static_cast<std::size_t>(position.second));
    svg.rect(x, y, cell, cell, colour_of(r), outline ? "#ffffff" : "none", outline ? std::max(0.5, cell * 0.04) : 1);
  }
  if (labels) {
    for (std::size_t r = 0; r < rows.size(); ++r)
      svg.text(map_left - 5, map_top + cell * (static_cast<double>(rows.size() - 1 - r) + 0.5) + font * 0.35, rows[r],
               {font, TextAnchor::End});
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const double x = map_left + cell * (static_cast<double>(c) + 0.5);
      svg.text(x, map_top + map_height + 8, columns[c], {font, TextAnchor::End, false, "#222", -45});
    }
  }
  svg.end_group();

  // The colour scale: a column of bands from 1 at the top to -1 at the bottom.
  svg.begin_group("colour-scale");
  const double scale_left = map_left + map_width + kScaleGap;
  const double scale_height = side * 0.6;
  const double band = scale_height / kScaleSteps;
  for (int k = 0; k < kScaleSteps; ++k) {
    const double r = 1.0 - 2.0 * (k + 0.5) / kScaleSteps;
    svg.rect(scale_left, map_top + band * k, kScaleWidth, band + 0.3, colour_of(r));
  }
  svg.rect(scale_left, map_top, kScaleWidth, scale_height, "none", "#7a7a86");
  for (int k = 0; k <= 4; ++k) {
    const double value = 1.0 - 0.5 * k;
    const double y = map_top + scale_height * k / 4.0;
    svg.line(scale_left + kScaleWidth, y, scale_left + kScaleWidth + 4, y, "#555");
    char label[16];
    std::snprintf(label, sizeof label, "%.1f", value);
    svg.text(scale_left + kScaleWidth + 7, y + 3.5, label, {10.5});
  }
  svg.text(scale_left + kScaleWidth / 2, map_top + scale_height + 18, "Correlation", {10.5, TextAnchor::Middle});
  svg.end_group();
  return svg.finish();
}

}  // namespace vekhost::output
