// A chart of curves over x and y axes, in one cell or a grid of cells with a
// common title and legend: the shape every curve graph of the report takes.
#pragma once

#include <string>
#include <vector>

#include "host/output/plot_axes.h"
#include "host/output/svg_writer.h"

namespace vekhost::output {

struct ChartSeries {
  int colour = 0;             // index into the palette
  std::vector<SvgPoint> points;  // data coordinates; a non-finite y breaks the line
  bool markers = false;
  bool dashed = false;
};

struct ReferenceLine {
  double x = 0;
  std::string label;
};

struct ChartCell {
  std::string title;
  std::vector<ChartSeries> series;
  std::vector<ReferenceLine> references;  // vertical lines at x
  AxisScale x;
  AxisScale y;
  std::string x_label;
  std::string y_label;
};

struct LegendEntry {
  int colour = 0;
  std::string label;
  bool markers = false;
  bool dashed = false;
};

struct Chart {
  std::string title;
  std::string subtitle;
  int columns = 1;
  double cell_width = 480;
  double cell_height = 360;
  std::vector<ChartCell> cells;  // row by row
  std::string legend_title;
  std::vector<LegendEntry> legend;  // drawn when it has two entries or more
};

std::string draw_chart(const Chart &chart);

// Colours of the curves, distinct and saturated so they read on white.
const std::string &palette_colour(int index);

}  // namespace vekhost::output
