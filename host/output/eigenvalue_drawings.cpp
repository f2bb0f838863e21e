// Drawings from the eigenvalue table: the scree plot (eigenvalues by their
// number, joined and marked), the variance explained (the proportion of each
// eigenvalue and the cumulative proportion), or both side by side. A table
// without proportions (their sum vanished) gives the scree plot alone.
#include <algorithm>
#include <cmath>

#include "host/output/graph_drawing.h"
#include "host/output/graph_input.h"
#include "host/output/xy_chart.h"

namespace vekhost::output {
namespace {

constexpr double kCellWidth = 480;
constexpr double kCellHeight = 360;

ChartSeries column_series(const DataTable &table, int number, int value, int colour, bool dashed) {
  ChartSeries series;
  series.colour = colour;
  series.markers = true;
  series.dashed = dashed;
  for (const auto &row : table.rows) series.points.push_back({GraphInput::number(row, number), GraphInput::number(row, value)});
  return series;
}

std::vector<double> ys(const ChartSeries &series) {
  std::vector<double> out;
  for (const SvgPoint &p : series.points) out.push_back(p.y);
  return out;
}

AxisScale number_axis(const DataTable &table, int number) {
  std::vector<double> numbers;
  for (const auto &row : table.rows) numbers.push_back(GraphInput::number(row, number));
  double low = 1, high = 1;
  finite_range(numbers, &low, &high);
  return integer_axis(low, high, 8);
}

// Zero stays on the axis: eigenvalues and proportions are read against it.
AxisScale value_axis(const std::vector<double> &values) {
  double low = 0, high = 1;
  if (!finite_range(values, &low, &high)) low = 0, high = 1;
  return nice_axis(std::min(0.0, low), std::max(0.0, high), 6, true);
}

std::optional<ChartCell> scree_cell(const GraphInput &input, const std::string &title) {
  const DataTable &table = *input.table();
  const int number = input.column("Number"), eigenvalue = input.column("Eigenvalue");
  if (number < 0 || eigenvalue < 0) return std::nullopt;
  ChartCell cell;
  cell.title = title;
  cell.series.push_back(column_series(table, number, eigenvalue, 0, false));
  cell.x = number_axis(table, number);
  cell.y = value_axis(ys(cell.series[0]));
  cell.x_label = "Number";
  cell.y_label = "Eigenvalue";
  return cell;
}

// The variance-explained cell with its legend entries; nullopt without proportions.
std::optional<ChartCell> variance_cell(const GraphInput &input, const std::string &title, Chart &chart) {
  const DataTable &table = *input.table();
  const int number = input.column("Number"), proportion = input.column("Proportion");
  const int cumulative = input.column("Cumulative");
  if (number < 0 || proportion < 0 || cumulative < 0) return std::nullopt;
  ChartCell cell;
  cell.title = title;
  cell.series.push_back(column_series(table, number, proportion, 1, false));
  cell.series.push_back(column_series(table, number, cumulative, 2, true));
  std::vector<double> values = ys(cell.series[0]);
  const std::vector<double> more = ys(cell.series[1]);
  values.insert(values.end(), more.begin(), more.end());
  values.push_back(1.0);
  cell.x = number_axis(table, number);
  cell.y = value_axis(values);
  cell.x_label = "Number";
  cell.y_label = "Proportion";
  chart.legend = {{1, "Proportion", true, false}, {2, "Cumulative", true, true}};
  return cell;
}

Chart one_cell_chart(const GraphInput &input) {
  Chart chart;
  chart.title = input.title();
  chart.subtitle = input.subtitle();
  chart.cell_width = kCellWidth;
  chart.cell_height = kCellHeight;
  return chart;
}

}  // namespace

std::optional<std::string> draw_scree_plot(const GraphInput &input) {
  Chart chart = one_cell_chart(input);
  std::optional<ChartCell> cell = scree_cell(input, "");
  if (!cell) return std::nullopt;
  chart.cells.push_back(std::move(*cell));
  return draw_chart(chart);
}

std::optional<std::string> draw_variance_plot(const GraphInput &input) {
  Chart chart = one_cell_chart(input);
  std::optional<ChartCell> cell = variance_cell(input, "", chart);
  if (!cell) return std::nullopt;
  chart.cells.push_back(std::move(*cell));
  return draw_chart(chart);
}

std::optional<std::string> draw_scree_and_variance_plot(const GraphInput &input) {
  // The label names both plots; a title set for the graph (a group) goes under it.
  Chart chart = one_cell_chart(input);
  chart.title = input.graph().label;
  chart.subtitle = input.graph().title == chart.title ? std::string() : input.graph().title;
  std::optional<ChartCell> scree = scree_cell(input, "Scree Plot");
  if (!scree) return std::nullopt;
  chart.cells.push_back(std::move(*scree));
  if (std::optional<ChartCell> variance = variance_cell(input, "Variance Explained", chart)) {
    chart.cells.push_back(std::move(*variance));
    chart.columns = 2;
  }
  return draw_chart(chart);
}

}  // namespace vekhost::output
