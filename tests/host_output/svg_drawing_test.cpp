// The SVG drawings of the graphs: round ticks on the axes, each graph template
// drawn as well-formed XML with its curves, panels, legend and reference lines,
// the heat map's cells and colours, and the HTML report embedding the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "host/output/graph_drawing.h"
#include "host/output/html_renderer.h"
#include "host/output/plot_axes.h"
#include "xml_elements.h"

// GCC 12 warns, wrongly, that a string moved into a std::variant cell may be used
// uninitialized when the cells are built inline here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace vekhost::output::testing {
namespace {

// Runs nice_axis over a table of ranges, then checks integer_axis and tick_label on values where
// rounding matters. The target is a wish, not a limit: -20 to 20 with a target of 7 gets nine
// ticks, and 0 to 1234 with a target of 6 gets four.
TEST(PlotAxes, TicksAreRoundNumbers) {
  struct Case {
    double low, high;
    int target;
    // With extend set, the axis grows outwards to the nearest ticks, so 0 to 0.5625 ends at 0.6
    // and -0.5 to 3 starts at -1. Without it the ends stay as given and the ticks lie inside them,
    // so -5 to 5 has ticks from -4 to 4.
    bool extend;
    std::vector<double> ticks;
    double axis_low, axis_high;
    int decimals;
  };
  const Case cases[] = {
      {0, 1, 6, true, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, 0, 1, 1},
      {-5, 5, 7, false, {-4, -2, 0, 2, 4}, -5, 5, 0},
      {-3, 2, 7, false, {-3, -2, -1, 0, 1, 2}, -3, 2, 0},
      {-3, 3, 7, false, {-3, -2, -1, 0, 1, 2, 3}, -3, 3, 0},
      {-20, 20, 7, false, {-20, -15, -10, -5, 0, 5, 10, 15, 20}, -20, 20, 0},
      {0, 0.5625, 6, true, {0, 0.2, 0.4, 0.6}, 0, 0.6, 1},
      {0, 3.7, 6, true, {0, 1, 2, 3, 4}, 0, 4, 0},
      {-0.5, 3, 6, true, {-1, 0, 1, 2, 3}, -1, 3, 0},
      {0, 1234, 6, true, {0, 500, 1000, 1500}, 0, 1500, 0},
      {0.013, 0.047, 6, true, {0.01, 0.02, 0.03, 0.04, 0.05}, 0.01, 0.05, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
    const AxisScale scale = nice_axis(c.low, c.high, c.target, c.extend);
    // Must stop the test on a mismatch, because the loop below indexes scale.ticks by the expected
    // count.
    ASSERT_EQ(scale.ticks.size(), c.ticks.size());
    // A tolerance is needed because multiples of a step such as 0.2 are not exact in binary.
    for (size_t i = 0; i < c.ticks.size(); ++i) EXPECT_NEAR(scale.ticks[i], c.ticks[i], 1e-12);
    EXPECT_NEAR(scale.low, c.axis_low, 1e-12);
    EXPECT_NEAR(scale.high, c.axis_high, 1e-12);
    EXPECT_EQ(scale.decimals, c.decimals);
  }
  // Whole numbers are exact as doubles, so these vectors can be compared without a tolerance. The
  // range 1 to 20 labels the even numbers and leaves out its own start; a range of one number
  // yields a single tick.
  EXPECT_EQ(integer_axis(1, 5, 8).ticks, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(integer_axis(1, 20, 8).ticks, (std::vector<double>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
  EXPECT_EQ(integer_axis(1, 1, 8).ticks, (std::vector<double>{1}));
  // A tiny negative left by tick arithmetic must not show as "-0.0".
  EXPECT_EQ(tick_label(-1e-17, 1), "0.0");
  EXPECT_EQ(tick_label(0.30000000000000004, 1), "0.3");
}

// Gives each column its name as label too, and the same third field, 5, whatever cells the rows
// hold. Each row needs one cell per column, in the column order; nothing here checks it.
DataTable table(std::vector<std::string> columns, std::vector<std::vector<CellValue>> rows) {
  DataTable t;
  for (std::string &c : columns) t.columns.push_back({c, c, 5});
  t.rows = std::move(rows);
  return t;
}

// Wraps one table as a graph. The name doubles as the label, and path is appended to the common
// template prefix, so callers pass just the last part. The default title is what the template test
// later counts in the drawing.
RenderedGraph graph(const std::string &name, const std::string &path, DataTable data,
                    const std::vector<std::pair<std::string, CellValue>> &variables, const std::string &title = "Title") {
  RenderedGraph g;
  g.name = name;
  g.label = name;
  g.template_path = "Ordo.VEK.Graphics." + path;
  g.title = title;
  g.variables = variables;
  g.data.push_back(std::make_shared<DataTable>(std::move(data)));
  return g;
}

const double kNan = std::nan("");

// Rows of (trait, probability, category) for categories 0..K-1 on 11 points.
DataTable category_rows(int K, bool hide_lowest) {
  // Each category is a flat curve at its own height: 0.05, 0.15, 0.25. With hide_lowest, category
  // 0 keeps its trait and probability but gets a missing Category, so two categories leave one
  // curve to draw.
  std::vector<std::vector<CellValue>> rows;
  for (int k = 0; k < K; ++k)
    for (int t = 0; t <= 10; ++t)
      rows.push_back({t - 5.0, 0.1 * k + 0.05, hide_lowest && k == 0 ? kNan : static_cast<double>(k)});
  return table({"Trait", "Prob", "Category"}, rows);
}

// A panel of items each of `levels` categories (IndexI 1..levels).
DataTable panel_rows(int items, int levels) {
  // Wide layout: one row carries a point of every item, under ProbI0, CategoryI0, IndexI0, ProbI1
  // and so on. Three items of three levels make 11 columns and 33 rows, which should draw as nine
  // curves.
  std::vector<std::string> columns = {"Panel", "Trait"};
  for (int j = 0; j < items; ++j)
    for (const char *c : {"ProbI", "CategoryI", "IndexI"}) columns.push_back(c + std::to_string(j));
  std::vector<std::vector<CellValue>> rows;
  for (int level = 0; level < levels; ++level)
    for (int t = 0; t <= 10; ++t) {
      // The cells must be pushed in the order in which the column names were built above.
      std::vector<CellValue> row = {int32_t{0}, t - 5.0};
      for (int j = 0; j < items; ++j) {
        row.push_back(0.3);
        row.push_back(static_cast<double>(level));
        // The index counts from 1 and is an integer, while the category beside it counts from 0
        // and is a double.
        row.push_back(int32_t{level + 1});
      }
      rows.push_back(row);
    }
  return table(columns, rows);
}

// One row per trait value from -5 to 5. The default gap_at of 99 lies outside the 0 to 10 loop, so
// no point is missing unless a caller asks for it.
DataTable curve_rows(std::vector<std::string> columns, double gap_at = 99) {
  std::vector<std::vector<CellValue>> rows;
  for (int t = 0; t <= 10; ++t) {
    // Fills the whole row with the curve's value first; the next line then overwrites cell 0 with
    // the trait. At a gap the trait therefore stays valid and just the curve values are missing.
    std::vector<CellValue> row(columns.size(), CellValue{t == gap_at ? kNan : 0.1 * t});
    row[0] = t - 5.0;
    rows.push_back(row);
  }
  return table(columns, rows);
}

// Four eigenvalues that sum to 4, the last one negative. The shares are 0.75, 0.25, 0.125 and
// -0.125, so the cumulative share runs 0.75, 1, 1.125, 1: it passes 1 and comes back, which the
// variance plot has to cope with.
DataTable eigen_rows(bool proportions) {
  std::vector<std::vector<CellValue>> rows;
  const double v[4] = {3, 1, 0.5, -0.5};
  double c = 0;
  for (int i = 0; i < 4; ++i) {
    c += v[i] / 4;
    if (proportions)
      rows.push_back({int32_t{i + 1}, v[i], 0.0, v[i] / 4, c});
    else
      rows.push_back({int32_t{i + 1}, v[i], 0.0});
  }
  return proportions ? table({"Number", "Eigenvalue", "Difference", "Proportion", "Cumulative"}, rows)
                     : table({"Number", "Eigenvalue", "Difference"}, rows);
}

// Compares the whole text of an element, not a part of it, so "1" does not match "10". The parsed
// text is compared, so callers pass plain characters and not XML entities.
int count_texts(const XmlDocument &doc, const std::string &content) {
  int n = 0;
  for (const XmlElement *e : doc.named("text")) n += e->text == content;
  return n;
}

// Draws each case, parses the result back and counts elements by kind, so the test depends on the
// structure of the drawing and not on exact coordinates.
TEST(SvgDrawing, EachGraphTemplateDrawsItsCurvesAsWellFormedSvg) {
  using V = std::vector<std::pair<std::string, CellValue>>;
  const V range = {{"_xmin", -5.0}, {"_xmax", 5.0}};
  V binary = range;
  binary.push_back({"_dif", 0.25});
  binary.push_back({"_difLabel", std::string("Difficulty 0.250")});
  // Three items in a grid of two by two leave one cell empty; the case expects three plot areas,
  // not four.
  V panel3 = {{"_nItem", int32_t{3}}, {"_nRow", int32_t{2}}, {"_nCol", int32_t{2}}, {"_item0", std::string("q1")},
              {"_item1", std::string("q2")}, {"_item2", std::string("q3")}};
  V info2 = {{"_nItem", int32_t{2}}, {"_nRow", int32_t{1}}, {"_nCol", int32_t{2}}, {"_ymax", 1.0}};
  struct Case {
    const char *what;
    RenderedGraph graph;
    // The markers are those on the curves; circles in a legend are added separately when the count
    // is checked.
    int plot_areas, curves, markers;
    std::vector<std::string> legend;  // texts that must appear; "Category" marks a category legend
    bool difficulty_line;
  };
  // The counts follow from the helper tables. Scree and variance has one scree curve plus
  // Proportion and Cumulative, so 3 curves of 4 points give 12 markers. Without the proportion
  // columns the same template falls back to a single scree panel. A missing point at t = 4 breaks
  // test information into two polylines, points 0 to 3 and 5 to 10.
  const Case cases[] = {
      {"three-category ICC", graph("ItemCharCurve", "ItemCharCurvePlot", category_rows(3, false), range), 1, 3, 0,
       {"Category", "1", "2", "3"}, false},
      {"two-category ICC", graph("ItemCharCurve", "ItemCharCurvePlot", category_rows(2, true), binary), 1, 1, 0, {},
       true},
      {"ICC panel of three items", graph("ItemCharCurve", "ItemCharCurvePanel", panel_rows(3, 3), panel3), 3, 9, 0,
       {"Category", "q1", "q3"}, false},
      {"item information", graph("ItemInfoCurve", "ItemInfoCurvePlot", curve_rows({"Trait", "ItemInfo"}), range), 1,
       1, 0, {}, false},
      {"item information panel",
       graph("ItemInfoCurve", "ItemInfoCurvePanel", curve_rows({"Trait", "ItemInfoI0", "ItemInfoI1"}), info2), 2, 2,
       0, {}, false},
      {"test information with a missing point",
       graph("TestInfoCurve", "TestInfoCurvePlot", curve_rows({"Trait", "TestInfo"}, 4), range), 1, 2, 0, {}, false},
      {"scree", graph("ScreePlot", "ScreePlot1", eigen_rows(true), {}), 1, 1, 4, {}, false},
      {"scree and variance", graph("ScreePlot", "ScreePlot2", eigen_rows(true), {}), 2, 3, 12,
       {"Proportion", "Cumulative", "Scree Plot", "Variance Explained"}, false},
      {"scree without proportions", graph("ScreePlot", "ScreePlot2", eigen_rows(false), {}), 1, 1, 4, {}, false},
      {"variance", graph("VariancePlot", "VariancePlot", eigen_rows(true), {}), 1, 2, 8, {"Proportion", "Cumulative"},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> svg = draw_graph_svg(c.graph);
    // The drawing is optional, so it has to be present before it is dereferenced below. A failed
    // ASSERT leaves the whole test, and the remaining cases do not run.
    ASSERT_TRUE(svg.has_value());
    const XmlDocument doc = parse_xml(*svg);
    ASSERT_EQ(doc.error, "") << *svg;
    ASSERT_FALSE(doc.elements.empty());
    EXPECT_EQ(doc.elements[0].name, "svg");
    EXPECT_EQ(doc.elements[0].attributes.at("xmlns"), "http://www.w3.org/2000/svg");
    int plot_areas = 0, curves = 0, dashed_reference = 0;
    for (const XmlElement *r : doc.named("rect"))
      if (r->attributes.count("class") && r->attributes.at("class") == "plot-area") ++plot_areas;
    // The count of an attribute is 0 or 1, so a polyline without points adds nothing.
    for (const XmlElement *p : doc.named("polyline")) curves += p->attributes.count("points");
    // The difficulty line is recognised by this exact dash pattern; changing the pattern in the
    // drawing means changing it here.
    for (const XmlElement *l : doc.named("line"))
      if (l->attributes.count("stroke-dasharray") && l->attributes.at("stroke-dasharray") == "4 3") ++dashed_reference;
    EXPECT_EQ(plot_areas, c.plot_areas);
    // The legend's swatches are lines, so curves count polylines only.
    EXPECT_EQ(curves, c.curves);
    // The legend for Proportion and Cumulative repeats each curve's marker, adding two circles:
    // the variance case expects 8 + 2 = 10. The test looks at the first legend entry, so such a
    // case must list "Proportion" first.
    const int legend_markers = c.legend.size() >= 2 && c.legend[0] == "Proportion" ? 2 : 0;
    EXPECT_EQ(static_cast<int>(doc.named("circle").size()), c.markers + legend_markers);
    // At least one, since a short text such as "2" may also be a tick label.
    for (const std::string &text : c.legend) EXPECT_GE(count_texts(doc, text), 1) << text;
    if (c.legend.empty()) {
      EXPECT_EQ(count_texts(doc, "Category"), 0) << "one curve a cell needs no legend";
    }
    // Checked in both directions: a case without a difficulty must have no such line.
    EXPECT_EQ(dashed_reference > 0, c.difficulty_line);
    if (c.difficulty_line) {
      EXPECT_EQ(count_texts(doc, "Difficulty 0.250"), 1);
    }
    // The title belongs to the graph as a whole, so a drawing with several panels still shows it
    // once.
    EXPECT_EQ(count_texts(doc, "Title"), 1);
  }
}

TEST(SvgDrawing, HeatMapCellsTakeTheirColoursWithTheFirstItemTopLeft) {
  // Rows as the procedure writes them: row items in order, column items reversed.
  std::vector<std::vector<CellValue>> rows;
  // The ampersand in the first name checks that labels are escaped in the drawing and read back
  // unchanged.
  const std::string names[2] = {"a&b", "c"};
  const double r[2][2] = {{1.0, -1.0}, {-1.0, kNan}};
  // Yields (a&b, c), (a&b, a&b), (c, c), (c, a&b). The cell expected at the top left is thus the
  // second row of the data, so a drawing in plain row order would fail.
  for (int i = 0; i < 2; ++i)
    for (int j = 1; j >= 0; --j) rows.push_back({names[i], names[j], r[i][j]});
  // Built by hand because table() gives every column the same third field and a label equal to its
  // name, while the name columns here have 6 and an empty label.
  DataTable t;
  t.columns = {{"xName", "", 6}, {"yName", "", 6}, {"pCor", "pCor", 5}};
  t.rows = rows;
  for (const char *outline : {"all", "standard"}) {
    SCOPED_TRACE(outline);
    const RenderedGraph g = graph("PolyCorrHeatMap", "PolyCorrHeatMap", t,
                                  {{"_Title", std::string("Polychoric <Correlations>")},
                                   {"_Outline", std::string(outline)},
                                   {"_Graphsize", std::string("defaultdesignheight")}},
                                  "Polychoric <Correlations>");
    const std::optional<std::string> svg = draw_graph_svg(g);
    ASSERT_TRUE(svg.has_value());
    const XmlDocument doc = parse_xml(*svg);
    ASSERT_EQ(doc.error, "") << *svg;
    EXPECT_EQ(count_texts(doc, "Polychoric <Correlations>"), 1);
    EXPECT_EQ(count_texts(doc, "a&b"), 2) << "row and column label";
    // The map's cells follow the plot area, before the labels.
    std::vector<const XmlElement *> cells;
    // Rectangles before the first one with a class are skipped, and collecting stops at four, so
    // later rectangles are not mistaken for cells.
    bool in_map = false;
    for (const XmlElement *e : doc.named("rect")) {
      if (e->attributes.count("class")) {
        in_map = true;
        continue;
      }
      if (in_map && cells.size() < 4) cells.push_back(e);
    }
    ASSERT_EQ(cells.size(), 4u);
    // Looks up a cell's fill by its corner, returning "none" if no cell starts there. The
    // comparison is exact, so neighbouring cells must touch: a gap between them would make the
    // lookup fail.
    auto at = [&](double x, double y) -> std::string {
      for (const XmlElement *e : cells)
        if (std::stod(e->attributes.at("x")) == x && std::stod(e->attributes.at("y")) == y) return e->attributes.at("fill");
      return "none";
    };
    // The origin is the smallest x and y found, starting from values larger than a drawing would
    // use. The width of the last cell serves for both directions, so the cells have to be equal
    // squares.
    double left = 1e9, top = 1e9, size = 0;
    for (const XmlElement *e : cells) {
      left = std::min(left, std::stod(e->attributes.at("x")));
      top = std::min(top, std::stod(e->attributes.at("y")));
      size = std::stod(e->attributes.at("width"));
    }
    // Positive correlation is red, negative is blue, and a missing value gets a neutral grey
    // instead of a colour from the scale.
    EXPECT_EQ(at(left, top), "#b2182b") << "a with a: 1, top left";
    EXPECT_EQ(at(left + size, top), "#2152a0") << "c with a: -1";
    EXPECT_EQ(at(left + size, top + size), "#b8b8b8") << "c with c: missing";
    // Outline "all" draws a border round the cells, "standard" leaves the stroke attribute out
    // altogether.
    EXPECT_EQ(cells[0]->attributes.count("stroke"), std::string(outline) == "all" ? 1u : 0u);
  }
}

TEST(SvgDrawing, HtmlReportEmbedsTheDrawingOrNamesAGraphItCannotDraw) {
  std::ostringstream out;
  HtmlRenderer html(out, "report");
  // No variables are passed, so the drawing must manage without _xmin and _xmax.
  html.graph(graph("TestInfoCurve", "TestInfoCurvePlot", curve_rows({"Trait", "TestInfo"}), {}));
  // The template's TestInfo column is absent, so there is nothing to draw and a note must take the
  // figure's place.
  html.graph(graph("TestInfoCurve", "TestInfoCurvePlot", curve_rows({"Trait", "Other"}), {}, "Without its column"));
  html.finish();
  const std::string page = out.str();
  const size_t figure = page.find("<figure class=\"vek-graph\" data-name=\"TestInfoCurve\" "
                                  "data-template=\"Ordo.VEK.Graphics.TestInfoCurvePlot\">\n<svg ");
  ASSERT_NE(figure, std::string::npos) << page;
  const size_t end = page.find("</svg>\n</figure>", figure);
  ASSERT_NE(end, std::string::npos);
  // Cuts out the svg element alone; the 6 is the length of its closing tag, which the substring
  // must include. It has to parse by itself, without the HTML around it.
  EXPECT_EQ(parse_xml(page.substr(page.find("<svg", figure), end + 6 - page.find("<svg", figure))).error, "");
  EXPECT_NE(page.find("<p class=\"graph-note\" data-template=\"Ordo.VEK.Graphics.TestInfoCurvePlot\">Graph "
                      "TestInfoCurve: Without its column</p>"),
            std::string::npos);
}

}  // namespace
}  // namespace vekhost::output::testing
