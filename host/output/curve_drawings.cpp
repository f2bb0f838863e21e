// Drawings of the item curves. Characteristic curves: one line per response
// category with a drawn category value (a missing value hides the lower category
// of a two-category item), probabilities on 0 to 1, the difficulty as a dashed
// line. Information curves: the item or test information from 0 up to the
// graph's ceiling. Panels put each item in a cell of the grid the graph names.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "host/output/graph_drawing.h"
#include "host/output/graph_input.h"
#include "host/output/xy_chart.h"

namespace vekhost::output {
namespace {

constexpr int kTicks = 7;
const char *const kTraitLabel = "Latent Trait";

AxisScale trait_axis(const GraphInput &input, const DataTable &table, int trait_column) {
  double low = input.variable_number("_xmin");
  double high = input.variable_number("_xmax");
  if (!std::isfinite(low) || !std::isfinite(high)) {
    std::vector<double> values;
    for (const auto &row : table.rows) values.push_back(GraphInput::number(row, trait_column));
    if (!finite_range(values, &low, &high)) low = -5, high = 5;
  }
  return nice_axis(low, high, kTicks, false);
}

AxisScale probability_axis() { return nice_axis(0, 1, 6, true); }

// From 0 to the larger of the graph's ceiling and the largest value drawn.
AxisScale information_axis(double ceiling, const std::vector<double> &values) {
  double low = 0, high = 0;
  double top = std::isfinite(ceiling) ? ceiling : 1;
  if (finite_range(values, &low, &high)) top = std::max(top, high);
  return nice_axis(std::min(0.0, low), top, 6, true);
}

// A panel of one cell per item, titled from the graph, its cells narrower the more
// columns the grid has.
Chart panel_chart(const GraphInput &input) {
  const int rows = std::max(1, input.variable_int("_nRow", 1));
  const int columns = std::max(1, input.variable_int("_nCol", 1));
  Chart chart;
  chart.title = input.title();
  chart.subtitle = input.subtitle();
  chart.columns = columns;
  chart.cell_width = columns >= 3 ? 300 : columns == 2 ? 340 : 480;
  if (rows >= 2)
    chart.cell_height = 250;
  else
    chart.cell_height = input.variable_text("_height") == "360" ? 300 : 360;
  return chart;
}

// What every item panel starts from: the trait column, the item count, the chart
// and its trait axis; none without a trait column.
struct ItemPanel {
  int trait;
  int items;
  Chart chart;
  AxisScale x;
};

std::optional<ItemPanel> item_panel(const GraphInput &input) {
  const int trait = input.column("Trait");
  if (trait < 0) return std::nullopt;
  return ItemPanel{trait, input.variable_int("_nItem", 0), panel_chart(input), trait_axis(input, *input.table(), trait)};
}

ReferenceLine difficulty_line(const GraphInput &input, const std::string &suffix) {
  return {input.variable_number("_dif" + suffix), input.variable_text("_difLabel" + suffix)};
}

// Category curves of one item from (trait, probability, category, group) columns;
// rows whose category is missing are not drawn. Curves are keyed by their group
// (the category, or the panel's level index) in increasing order.
std::map<int, ChartSeries> category_curves(const DataTable &table, int trait, int probability, int category,
                                           int group) {
  std::map<int, ChartSeries> curves;
  for (const auto &row : table.rows) {
    if (std::isnan(GraphInput::number(row, category))) continue;
    const double key_value = GraphInput::number(row, group);
    if (std::isnan(key_value)) continue;
    const int key = static_cast<int>(key_value);
    ChartSeries &series = curves[key];
    series.points.push_back({GraphInput::number(row, trait), GraphInput::number(row, probability)});
  }
  return curves;
}

// Entries of the curves' keys: colour key - colour_offset; the label is the graph's
// "_legend<key>" (the category's value in the data), else key + label_offset.
void add_category_legend(Chart &chart, const GraphInput &input, const std::set<int> &keys, int colour_offset,
                         int label_offset) {
  chart.legend_title = "Category";
  for (int key : keys) {
    std::string label = input.variable_text("_legend" + std::to_string(key));
    if (label.empty()) label = std::to_string(key + label_offset);
    chart.legend.push_back({key - colour_offset, label});
  }
}

}  // namespace

std::optional<std::string> draw_item_characteristic_plot(const GraphInput &input) {
  const DataTable &table = *input.table();
  const int trait = input.column("Trait"), probability = input.column("Prob"), category = input.column("Category");
  if (trait < 0 || probability < 0 || category < 0) return std::nullopt;
  Chart chart;
  chart.title = input.title();
  chart.cell_width = 560;
  chart.cell_height = 380;
  ChartCell cell;
  cell.x = trait_axis(input, table, trait);
  cell.y = probability_axis();
  cell.x_label = kTraitLabel;
  cell.y_label = "Probability";
  if (ReferenceLine line = difficulty_line(input, ""); !line.label.empty()) cell.references.push_back(line);
  // The first category drawn takes the first colour, so a two-category item's one
  // curve is drawn as in a panel.
  std::map<int, ChartSeries> curves = category_curves(table, trait, probability, category, category);
  const int first = curves.empty() ? 0 : curves.begin()->first;
  std::set<int> categories;
  for (auto &[k, series] : curves) {
    series.colour = k - first;
    cell.series.push_back(std::move(series));
    categories.insert(k);
  }
  chart.cells.push_back(std::move(cell));
  add_category_legend(chart, input, categories, first, 1);
  return draw_chart(chart);
}

std::optional<std::string> draw_item_characteristic_panel(const GraphInput &input) {
  const DataTable &table = *input.table();
  std::optional<ItemPanel> panel = item_panel(input);
  if (!panel) return std::nullopt;
  const int trait = panel->trait, items = panel->items;
  Chart &chart = panel->chart;
  const AxisScale &x = panel->x;
  std::set<int> indexes;
  for (int j = 0; j < items; ++j) {
    const std::string suffix = std::to_string(j);
    const int probability = input.column("ProbI" + suffix);
    const int category = input.column("CategoryI" + suffix);
    const int index = input.column("IndexI" + suffix);
    if (probability < 0 || category < 0 || index < 0) return std::nullopt;
    ChartCell cell;
    cell.title = input.variable_text("_item" + suffix);
    cell.x = x;
    cell.y = probability_axis();
    cell.x_label = kTraitLabel;
    cell.y_label = "Probability";
    if (ReferenceLine line = difficulty_line(input, suffix); !line.label.empty()) cell.references.push_back(line);
    // The level index runs from 1; its colour is the same in every cell.
    for (auto &[level, series] : category_curves(table, trait, probability, category, index)) {
      series.colour = level - 1;
      cell.series.push_back(std::move(series));
      indexes.insert(level);
    }
    chart.cells.push_back(std::move(cell));
  }
  add_category_legend(chart, input, indexes, 1, 0);
  return draw_chart(chart);
}

namespace {

/* One information curve over the trait from column `column`, its axis up to
   `ceiling` as information_axis takes it. */
std::optional<std::string> draw_information_curve(const GraphInput &input, const char *column, double ceiling) {
  const DataTable &table = *input.table();
  const int trait = input.column("Trait"), information = input.column(column);
  if (trait < 0 || information < 0) return std::nullopt;
  Chart chart;
  chart.title = input.title();
  chart.cell_width = 560;
  chart.cell_height = 380;
  ChartCell cell;
  ChartSeries series;
  std::vector<double> values;
  for (const auto &row : table.rows) {
    series.points.push_back({GraphInput::number(row, trait), GraphInput::number(row, information)});
    values.push_back(series.points.back().y);
  }
  cell.x = trait_axis(input, table, trait);
  cell.y = information_axis(ceiling, values);
  cell.x_label = kTraitLabel;
  cell.y_label = "Information";
  cell.series.push_back(std::move(series));
  chart.cells.push_back(std::move(cell));
  return draw_chart(chart);
}

}  // namespace

std::optional<std::string> draw_item_information_plot(const GraphInput &input) {
  return draw_information_curve(input, "ItemInfo", input.variable_number("_ymax"));
}

std::optional<std::string> draw_item_information_panel(const GraphInput &input) {
  const DataTable &table = *input.table();
  std::optional<ItemPanel> panel = item_panel(input);
  if (!panel) return std::nullopt;
  const int trait = panel->trait, items = panel->items;
  Chart &chart = panel->chart;
  const AxisScale &x = panel->x;
  std::vector<ChartSeries> curves(static_cast<std::size_t>(std::max(0, items)));
  std::vector<double> values;
  for (int j = 0; j < items; ++j) {
    const int information = input.column("ItemInfoI" + std::to_string(j));
    if (information < 0) return std::nullopt;
    for (const auto &row : table.rows) {
      curves[static_cast<std::size_t>(j)].points.push_back(
          {GraphInput::number(row, trait), GraphInput::number(row, information)});
      values.push_back(curves[static_cast<std::size_t>(j)].points.back().y);
    }
  }
  // One scale for every cell, so the items' information can be compared.
  const AxisScale y = information_axis(input.variable_number("_ymax"), values);
  for (int j = 0; j < items; ++j) {
    ChartCell cell;
    cell.title = input.variable_text("_item" + std::to_string(j));
    cell.x = x;
    cell.y = y;
    cell.x_label = kTraitLabel;
    cell.y_label = "Information";
    cell.series.push_back(std::move(curves[static_cast<std::size_t>(j)]));
    chart.cells.push_back(std::move(cell));
  }
  return draw_chart(chart);
}

std::optional<std::string> draw_test_information_plot(const GraphInput &input) {
  return draw_information_curve(input, "TestInfo", 0);
}

}  // namespace vekhost::output
