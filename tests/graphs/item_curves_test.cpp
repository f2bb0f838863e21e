// The item characteristic, item information and test information curves as the
// output objects receive them: folders, data columns and rows, the graph calls
// with their variables, the panel layouts, and the failures (no fitted values,
// no pool memory). Values are checked against the logistic form written here.
#include <algorithm>
#include <cmath>

#include "graph_fixture.h"
#include "output/graphs/item_curves.h"

namespace graph_testing {
namespace {

// Probability of the upper category of a binary item; callers pass slope times trait minus
// threshold, for example 1.1 * theta - 0.2 for the second item of binary_items.
double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

TEST_F(GraphOutputTest, PanelsFollowTheLayoutOfTheItemCount) {
  struct Case {
    int items;
    std::vector<int> per_panel;  // items in each panel
    int rows, columns, plot;
    const char *height;
  };
  // A later panel keeps the grid of the first even when it is not full: 7 items split into 4 and
  // 3, both on a 2 by 2 grid, and the thirteenth item sits alone on a 2 by 3 grid. The plot count
  // equals rows times columns except for a single item, where it is 2.
  const Case cases[] = {
      {1, {1}, 1, 1, 2, "defaultdesignheight"}, {2, {2}, 1, 2, 2, "360"},
      {4, {4}, 2, 2, 4, "defaultdesignheight"}, {5, {5}, 2, 3, 6, "defaultdesignheight"},
      {7, {4, 3}, 2, 2, 4, "defaultdesignheight"}, {8, {4, 4}, 2, 2, 4, "defaultdesignheight"},
      {9, {6, 3}, 2, 3, 6, "defaultdesignheight"}, {13, {6, 6, 1}, 2, 3, 6, "defaultdesignheight"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items");
    // Both plot functions append to one recorder, so each item count needs a fresh fixture for the
    // graph count below to hold.
    TearDown();
    SetUp();
    binary_items(c.items);
    ASSERT_EQ(plot_item_characteristic_curves(state_), 0);
    ASSERT_EQ(plot_item_information_curves(state_), 0);
    const size_t panels = c.per_panel.size();
    // All characteristic panels come first, then all information panels. Index p therefore belongs
    // to the first kind while p < panels, and p % panels is the panel number within either kind.
    ASSERT_EQ(recorder_.graphs.size(), 2 * panels);
    for (size_t p = 0; p < 2 * panels; ++p) {
      const RenderedGraph &g = recorder_.graphs[p];
      const size_t panel = p % panels;
      EXPECT_EQ(g.template_path, p < panels ? "Ordo.VEK.Graphics.ItemCharCurvePanel" : "Ordo.VEK.Graphics.ItemInfoCurvePanel");
      EXPECT_EQ(number(g, "_nItem"), c.per_panel[panel]);
      EXPECT_EQ(number(g, "_nRow"), c.rows);
      EXPECT_EQ(number(g, "_nCol"), c.columns);
      EXPECT_EQ(text(g, "_height"), c.height);
      EXPECT_EQ(g.second_label, "Panel " + std::to_string(panel + 1));
      if (p < panels) {
        EXPECT_EQ(number(g, "_nPlot"), c.plot);
      }
      // The panel's first item is the one after the previous panels' items.
      int before = 0;
      // For 13 items the third panel has 6 + 6 = 12 items before it, so its first name is
      // names_[12].
      for (size_t q = 0; q < panel; ++q) before += c.per_panel[q];
      EXPECT_EQ(text(g, "_item0"), names_[static_cast<size_t>(before)]);
    }
  }
}

TEST_F(GraphOutputTest, TwoItemPanelHoldsTheUpperCategoryCurveOfEach) {
  binary_items(2);  // slopes 1.0 and 1.1, thresholds 0 and 0.2
  ASSERT_EQ(plot_item_characteristic_curves(state_), 0);
  EXPECT_EQ(recorder_.outline(), "ICCPanel{ graph ItemCharCurve }");
  const RenderedGraph &g = recorder_.graphs.at(0);
  EXPECT_EQ(g.label, "Item Characteristic Curves");
  const DataTable &t = *g.data.at(0);
  EXPECT_EQ(t.name, "ItemCharCurveDataI0");
  // Joining name and template checks both at once, along with the column order: the panel and
  // trait columns are shared, and each item adds three columns ending in its position within the
  // panel.
  std::vector<std::string> names;
  for (const auto &c : t.columns) names.push_back(c.name + ":" + c.column_template);
  EXPECT_EQ(names, (std::vector<std::string>{"Panel:Panel", "Trait:Trait", "ProbI0:Prob", "CategoryI0:Category",
                                             "IndexI0:Index", "ProbI1:Prob", "CategoryI1:Category", "IndexI1:Index"}));
  // Two levels of 101 trait points each, from -5 by additions of 0.1.
  ASSERT_EQ(t.rows.size(), 202u);
  EXPECT_EQ(cell(t, 0, "Trait"), -5.0);
  EXPECT_NEAR(cell(t, 100, "Trait"), 5.0, 1e-12);
  // Repeated addition leaves the last point just under 5. This rounding is what lets the 101st
  // point in, so replacing the additions by a multiplication could change the values or the number
  // of rows.
  EXPECT_LT(cell(t, 100, "Trait"), 5.0);
  // Both ends of the range and one point inside it are sampled.
  for (size_t r : {size_t{0}, size_t{37}, size_t{100}}) {
    // Only the category is missing on the lower level. The index and the probability are still
    // filled in, as the checks of IndexI0 and ProbI1 show.
    EXPECT_TRUE(std::isnan(cell(t, r, "CategoryI0"))) << "the lower category is not drawn";
    EXPECT_EQ(cell(t, r, "IndexI0"), 1);
    // The upper level repeats the same trait points 101 rows further down.
    const size_t upper = r + 101;
    const double theta = cell(t, upper, "Trait");
    EXPECT_EQ(cell(t, upper, "CategoryI1"), 1);
    EXPECT_EQ(cell(t, upper, "IndexI1"), 1);
    EXPECT_NEAR(cell(t, upper, "ProbI0"), logistic(theta), 1e-14);
    EXPECT_NEAR(cell(t, upper, "ProbI1"), logistic(1.1 * theta - 0.2), 1e-14);
    EXPECT_NEAR(cell(t, r, "ProbI1"), 1 - logistic(1.1 * cell(t, r, "Trait") - 0.2), 1e-14);
  }
  // Difficulty is threshold over slope: 0.2 / 1.1 = 0.1818, shown with three decimals in the label
  // but passed unrounded in _dif1.
  EXPECT_EQ(text(g, "_difLabel1"), "Difficulty 0.182");
  EXPECT_NEAR(number(g, "_dif1"), 0.2 / 1.1, 1e-15);
}

TEST_F(GraphOutputTest, PanelLevelsBeyondAnItemsCategoriesAreEmpty) {
  set_items({{"bin", 2, 1.2, {0.3}}, {"graded", 4, 1.5, {-1.0, 0.0, 1.0}}});
  ASSERT_EQ(plot_item_characteristic_curves(state_), 0);
  const RenderedGraph &g = recorder_.graphs.at(0);
  const DataTable &t = *g.data.at(0);
  // The item with the most categories sets the number of levels for the whole panel, here 4 * 101
  // = 404 rows, although the binary item needs only 202.
  ASSERT_EQ(t.rows.size(), 4u * 101);
  EXPECT_EQ(number(g, "_nMaxLev"), 4);
  EXPECT_EQ(number(g, "_level0"), 2);
  EXPECT_EQ(number(g, "_level1"), 4);
  EXPECT_EQ(text(g, "_difLabel1"), "<null>") << "an item of four categories has no difficulty";
  for (int level = 0; level < 4; ++level) {
    // Row 50 of a level is its middle point, where the trait is about 0; for level 2 that is row
    // 252.
    const size_t r = static_cast<size_t>(level) * 101 + 50;
    SCOPED_TRACE("level " + std::to_string(level));
    // The index counts levels from 1 and the category counts from 0. The index goes on past an
    // item's last category.
    EXPECT_EQ(cell(t, r, "IndexI0"), level + 1);
    EXPECT_EQ(cell(t, r, "IndexI1"), level + 1);
    EXPECT_EQ(cell(t, r, "CategoryI1"), level);
    // The binary item has no levels 2 and 3, so its columns are padded with probability 0 and a
    // missing category.
    if (level >= 2) {
      EXPECT_EQ(cell(t, r, "ProbI0"), 0.0);
      EXPECT_TRUE(std::isnan(cell(t, r, "CategoryI0")));
    }
  }
  // Row 151 is level 1, the binary item's upper category, which must stay drawn next to the padded
  // levels.
  EXPECT_EQ(cell(t, 101 + 50, "CategoryI0"), 1);
}

TEST_F(GraphOutputTest, UnpackedCurvesAreOneGraphPerItemInTheirFolders) {
  // One item for each difficulty case: binary with a slope, three categories, and a zero slope for
  // which threshold over slope would divide by zero.
  set_items({{"alpha", 2, 1.5, {0.4}}, {"beta", 3, 1.0, {-0.5, 0.5}}, {"flat", 2, 0.0, {0.1}}});
  state_->model_block.print_flags[PRINT_ICC_UNPACK] = 1;
  // PRINT_IIC_UNPACK stays unset here, so the separate information graphs come from this general
  // flag alone.
  state_->model_block.print_flags[PRINT_UNPACK] = 1;
  ASSERT_EQ(plot_item_characteristic_curves(state_), 0);
  ASSERT_EQ(plot_item_information_curves(state_), 0);
  EXPECT_EQ(recorder_.outline(),
            "ICCPlots{ graph ItemCharCurve graph ItemCharCurve graph ItemCharCurve } "
            "ItemInfo{ graph ItemInfoCurve graph ItemInfoCurve graph ItemInfoCurve }");
  const RenderedGraph &alpha = recorder_.graphs[0];
  EXPECT_EQ(alpha.label, "alpha");
  EXPECT_EQ(alpha.template_path, "Ordo.VEK.Graphics.ItemCharCurvePlot");
  EXPECT_EQ(text(alpha, "_title"), "Item Characteristic Curves for alpha");
  EXPECT_EQ(number(alpha, "_level"), 2);
  EXPECT_NEAR(number(alpha, "_dif"), 0.4 / 1.5, 1e-15);
  EXPECT_EQ(text(alpha, "_difLabel"), "Difficulty 0.267");
  EXPECT_EQ(number(alpha, "_xmin"), -5);
  EXPECT_EQ(number(alpha, "_xmax"), 5);
  const DataTable &rows = *alpha.data.at(0);
  ASSERT_EQ(rows.rows.size(), 202u);
  EXPECT_TRUE(std::isnan(cell(rows, 0, "Category")));
  EXPECT_EQ(cell(rows, 101, "Category"), 1);
  // Three categories and a zero slope have no difficulty.
  for (size_t i : {size_t{1}, size_t{2}}) {
    // A difficulty of 0 is also a valid value, so the null label is what marks it as absent.
    EXPECT_EQ(number(recorder_.graphs[i], "_dif"), 0.0);
    EXPECT_EQ(text(recorder_.graphs[i], "_difLabel"), "<null>");
  }
  // Three categories give 3 * 101 rows.
  EXPECT_EQ(recorder_.graphs[1].data.at(0)->rows.size(), 303u);
  // Index 3 is the first information graph, after the three characteristic graphs.
  EXPECT_EQ(text(recorder_.graphs[3], "_title"), "Item Information Curve for alpha");
}

TEST_F(GraphOutputTest, InformationCeilingIsOneUnlessACurveRisesAbove) {
  // 2.25 P Q peaks at 0.5625; a graded item of slope 3 passes 1.
  set_items({{"two", 2, 1.5, {0.0}}, {"steep", 3, 3.0, {-0.5, 0.5}}});
  state_->model_block.print_flags[PRINT_IIC_UNPACK] = 1;
  ASSERT_EQ(plot_item_information_curves(state_), 0);
  ASSERT_EQ(recorder_.graphs.size(), 2u);
  // The peak is the squared slope times P Q, 2.25 * 0.25 = 0.5625 at trait 0, which is below 1, so
  // the axis keeps its ceiling of 1.
  EXPECT_EQ(number(recorder_.graphs[0], "_ymax"), 1.0);
  const DataTable &two = *recorder_.graphs[0].data.at(0);
  EXPECT_NEAR(cell(two, 50, "ItemInfo"), 0.5625, 1e-12) << "theta " << cell(two, 50, "Trait");
  const DataTable &steep = *recorder_.graphs[1].data.at(0);
  double largest = 0;
  for (size_t r = 0; r < steep.rows.size(); ++r) largest = std::max(largest, cell(steep, r, "ItemInfo"));
  EXPECT_GT(largest, 1.0);
  // Exact equality is intended: the ceiling is the largest value in the table itself, with no
  // margin and no rounding to a tick.
  EXPECT_EQ(number(recorder_.graphs[1], "_ymax"), largest);
}

TEST_F(GraphOutputTest, TestInformationIsTheSumOfTheItemInformations) {
  set_items({{"a", 2, 1.2, {0.3}, 0.2}, {"b", 4, 0.8, {-1.0, 0.2, 1.1}}, {"c", 2, 1.9, {-0.6}, 0.0, 1.0, 1}});
  state_->model_block.print_flags[PRINT_IIC_UNPACK] = 1;
  // These limits narrow the test curve only; the item curves keep their range of -5 to 5, which is
  // why the rows compared below are offset.
  state_->model_block.xview[XVIEW_TIC_MIN] = -3;
  state_->model_block.xview[XVIEW_TIC_MAX] = 2;
  // The item curves are plotted first, so they take graphs 0 to 2 and the test curve is graph 3.
  ASSERT_EQ(plot_item_information_curves(state_), 0);
  ASSERT_EQ(plot_test_information_curve(state_), 0);
  ASSERT_EQ(recorder_.graphs.size(), 4u);
  const RenderedGraph &test = recorder_.graphs[3];
  EXPECT_EQ(recorder_.events.back(), "graph TestInfoCurve");
  EXPECT_EQ(test.template_path, "Ordo.VEK.Graphics.TestInfoCurvePlot");
  EXPECT_EQ(text(test, "_title"), "Test Information Curve");
  EXPECT_EQ(number(test, "_nitem"), 3);
  EXPECT_EQ(number(test, "_iiic"), 0);
  EXPECT_EQ(number(test, "_xmin"), -3);
  const DataTable &total = *test.data.at(0);
  // Fifty additions of 0.1 to -3 pass 2 by a rounding, so 2 itself is not a point.
  ASSERT_EQ(total.rows.size(), 50u);
  // Item curves run over -5 to 5; the test curve's row r is the item curves' row r + 20.
  for (size_t r = 0; r < total.rows.size(); r += 10) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) sum += cell(*recorder_.graphs[static_cast<size_t>(i)].data.at(0), r + 20, "ItemInfo");
    // The two trait columns are summed up from different starting points and can differ in the
    // last digits, so the sums are compared with a tolerance.
    EXPECT_NEAR(cell(total, r, "TestInfo"), sum, 1e-12) << "theta " << cell(total, r, "Trait");
  }
}

TEST_F(GraphOutputTest, MissingInformationIsReportedOncePerCall) {
  // A partial credit item so steep that its exponents overflow above theta 1.2.
  set_items({{"pc1", 3, 200.0, {0.0, 0.0, 0.0}}, {"pc2", 3, 200.0, {0.0, 0.0, 0.0}}});
  state_->model_block.partial_credit_family = 1;
  // Missing information is not a failure: the call returns 0 and the graph is still drawn.
  ASSERT_EQ(plot_item_information_curves(state_), 0);
  const std::string message = "information of an item could not be computed";
  const std::string log = log_text();
  // Comparing find with rfind also passes when the message does not occur at all, so its presence
  // has to be established first.
  ASSERT_NE(log.find(message), std::string::npos) << log;
  EXPECT_EQ(log.find(message), log.rfind(message)) << "only once";
  const DataTable &t = *recorder_.graphs.at(0).data.at(0);
  // The last row has a trait of about 5, well inside the overflowing range, and must be missing
  // rather than 0 or infinite.
  EXPECT_TRUE(std::isnan(cell(t, t.rows.size() - 1, "ItemInfoI0")));
  ASSERT_EQ(plot_test_information_curve(state_), 0);
  EXPECT_EQ(log_text().find(message), log_text().rfind(message)) << "the test curve adds no message";
}

TEST_F(GraphOutputTest, CurvesNeedFittedValuesAndPoolMemory) {
  using Plot = int (*)(ProcState *);
  // All three functions share a signature and the same failure codes, so one loop covers them.
  const Plot plots[] = {plot_item_characteristic_curves, plot_item_information_curves, plot_test_information_curve};
  for (Plot plot : plots) {
    TearDown();
    SetUp();
    binary_items(3);
    engine_graphs_.items = nullptr;
    EXPECT_EQ(plot(state_), 1);
    // Restoring the fitted values first makes the pool the only cause of the second failure, which
    // has its own code, 1016 instead of 1.
    engine_graphs_.items = work_.data();
    fail_pool();
    EXPECT_EQ(plot(state_), 1016);
    EXPECT_TRUE(recorder_.graphs.empty());
    EXPECT_EQ(recorder_.outline(), "") << "nothing is left open";
  }
}

}  // namespace
}  // namespace graph_testing
