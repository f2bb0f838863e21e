// The polychoric heat map and the scree and variance-explained graphs as the
// output objects receive them, and the graph dispatcher's request numbers.
#include <cmath>

#include "graph_fixture.h"
#include "output/graphs/graph_requests.h"
#include "output/tables/report_tables.h"

namespace graph_testing {
namespace {

// Rows follow the items in order while the second item of each pair runs from last to first, so
// with three items row k holds item k / 3 against item 2 - k % 3. For k = 3 that is i2 against
// item3, which must be read from r32 of the packed triangle although the pair lies above the
// diagonal.
TEST_F(GraphOutputTest, HeatMapWritesEveryCellRowByRowWithColumnsReversed) {
  set_items({{"i1", 2, 1, {0}}, {"i2", 2, 1, {0}}, {"item3", 2, 1, {0}}});
  // Packed lower triangle: r21 = 0.05, r31 = -0.2, r32 = NaN.
  const double r[6] = {1.0, 0.05, 1.0, -0.2, NAN, 1.0};
  // Only a pointer is handed over, so the array has to outlive the plot call.
  engine_graphs_.polychoric = r;
  // The cutoff works on magnitude: 0.05 is below 0.1 and is written as 0, while -0.2 is kept
  // although it is the smaller number.
  state_->model_block.fuzz = 0.1;
  state_->model_block.print_flags[PRINT_OUTLINE] = 1;
  ASSERT_EQ(plot_polychoric_heat_map(state_), 0);
  EXPECT_EQ(recorder_.outline(), "graph PolyCorrHeatMap");
  const RenderedGraph &g = recorder_.graphs.at(0);
  EXPECT_EQ(g.template_path, "Ordo.VEK.Graphics.PolyCorrHeatMap");
  EXPECT_EQ(text(g, "_Title"), "Polychoric Correlations");
  EXPECT_EQ(text(g, "_Outline"), "all");
  EXPECT_EQ(text(g, "_Graphsize"), "defaultdesignheight");
  const DataTable &t = *g.data.at(0);
  EXPECT_EQ(t.name, "PolyCorHeat");
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"i1", "item3"}, {"i1", "i2"}, {"i1", "i1"}, {"i2", "item3"}, {"i2", "i2"},
      {"i2", "i1"},    {"item3", "item3"}, {"item3", "i2"}, {"item3", "i1"}};
  // Below FUZZ in magnitude becomes 0; -0.2 stays; NaN stays NaN.
  const double expected[9] = {-0.2, 0.0, 1.0, NAN, 1.0, 0.0, 1.0, NAN, -0.2};
  // A wrong row count has to stop the test here, because the loop indexes nine rows without
  // checking.
  ASSERT_EQ(t.rows.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(std::get<std::string>(t.rows[k][0]), pairs[k].first);
    EXPECT_EQ(std::get<std::string>(t.rows[k][1]), pairs[k].second);
    // NaN compares unequal to itself, so the missing correlation needs its own check.
    if (std::isnan(expected[k]))
      EXPECT_TRUE(std::isnan(cell(t, k, "pCor")));
    else
      EXPECT_EQ(cell(t, k, "pCor"), expected[k]);
  }
}

TEST_F(GraphOutputTest, HeatMapSizeAndOutlineFollowTheirSettings) {
  struct Case {
    int items;
    bool outline;
    const char *size, *outline_text;
  };
  // Fifteen and sixteen items sit on either side of the point where the design size changes from
  // height to width.
  for (const Case &c : {Case{15, true, "defaultdesignheight", "all"}, Case{16, false, "defaultdesignwidth", "standard"}}) {
    // Rebuilding the fixture inside the loop gives each case an empty recorder, so graphs.at(0) is
    // this case's graph.
    TearDown();
    SetUp();
    binary_items(c.items);
    // A packed triangle with its diagonal holds n(n + 1)/2 values: 120 for 15 items, 136 for 16.
    std::vector<double> r(static_cast<size_t>(c.items * (c.items + 1) / 2), 0.3);
    engine_graphs_.polychoric = r.data();
    state_->model_block.print_flags[PRINT_OUTLINE] = c.outline;
    ASSERT_EQ(plot_polychoric_heat_map(state_), 0);
    const RenderedGraph &g = recorder_.graphs.at(0);
    EXPECT_EQ(text(g, "_Graphsize"), c.size);
    EXPECT_EQ(text(g, "_Outline"), c.outline_text);
    // The table holds the full square, not the triangle: 225 rows for 15 items and 256 for 16.
    EXPECT_EQ(g.data.at(0)->rows.size(), static_cast<size_t>(c.items * c.items));
  }
}

TEST_F(GraphOutputTest, HeatMapsOfTwoGroupsSitInOneFolderEachFromItsMatrix) {
  set_items({{"a", 2, 1, {0}}, {"b", 2, 1, {0}}});
  two_groups();
  // With two items each matrix takes three values, so the second group starts at index 3.
  const double r[6] = {1.0, 0.4, 1.0, 1.0, -0.7, 1.0};  // group 1, then group 2
  engine_graphs_.polychoric = r;
  ASSERT_EQ(plot_polychoric_heat_map(state_), 0);
  EXPECT_EQ(recorder_.outline(), "PolyCorr{ graph PolyCorrHeatMap graph PolyCorrHeatMap }");
  EXPECT_EQ(text(recorder_.graphs[0], "_Title"), "g = 1");
  EXPECT_EQ(text(recorder_.graphs[1], "_Title"), "g = 2");
  // Since columns are reversed, row 0 is the pair a and b, not the diagonal. It therefore tells
  // the groups apart, where a diagonal cell would be 1 in both.
  EXPECT_EQ(cell(*recorder_.graphs[0].data[0], 0, "pCor"), 0.4);
  EXPECT_EQ(cell(*recorder_.graphs[1].data[0], 0, "pCor"), -0.7);
}

TEST_F(GraphOutputTest, HeatMapNeedsTheMatrixAndPoolMemory) {
  binary_items(3);
  EXPECT_EQ(plot_polychoric_heat_map(state_), 1);
  const double r[6] = {1, 0, 1, 0, 0, 1};
  engine_graphs_.polychoric = r;
  // The matrix is in place by now, so the second failure can come only from the pool.
  fail_pool();
  EXPECT_EQ(plot_polychoric_heat_map(state_), 1);
  // Both failures must happen before a folder or graph reaches the output.
  EXPECT_EQ(recorder_.outline(), "");
}

TEST_F(GraphOutputTest, DispatcherRunsTheGraphOfEachRequestNumber) {
  binary_items(2);
  const double r[3] = {1, 0.5, 1};
  engine_graphs_.polychoric = r;
  struct Case {
    int request;
    const char *outline;
  };
  // Requests 16 and 17 succeed without drawing anything; the others must produce exactly one kind
  // of graph, in its folder where it has one.
  const Case cases[] = {
      {16, ""},
      {17, ""},
      {21, "ICCPanel{ graph ItemCharCurve }"},
      {22, "graph TestInfoCurve"},
      {23, "IICPanel{ graph ItemInfoCurve }"},
      {24, "graph PolyCorrHeatMap"},
  };
  for (const Case &c : cases) {
    // Without clearing the events, the outline would still contain the graphs of earlier requests.
    recorder_.events.clear();
    EXPECT_EQ(dispatch_graph_request(c.request), 0) << c.request;
    EXPECT_EQ(recorder_.outline(), c.outline) << c.request;
  }
  engine_graphs_.polychoric = nullptr;
  EXPECT_EQ(dispatch_graph_request(24), 1) << "the heat map's result comes back";
}

TEST_F(GraphOutputTest, ScreeGraphsFollowTheUnpackRequestAndTheGroups) {
  binary_items(4);
  // The negative eigenvalue counts in the total: 3 + 1 + 0.5 - 0.5 = 4. The third proportion is
  // then 0.5 / 4 = 0.125; leaving the negative one out would give 0.5 / 4.5.
  const double one[4] = {3, 1, 0.5, -0.5};
  const double two[4] = {2, 1, 0.7, 0.3};
  struct Case {
    const char *what;
    bool groups, unpack;
    const char *outline;
  };
  const Case cases[] = {
      {"one group", false, false, "table Eigenvalues graph ScreePlot"},
      {"one group, unpacked", false, true, "table Eigenvalues ScreeAndVarExp{ graph ScreePlot graph VariancePlot }"},
      {"two groups", true, false, "Group{ table Eigenvalues graph ScreePlot } Group{ table Eigenvalues graph ScreePlot }"},
      {"two groups, unpacked", true, true,
       "Group{ table Eigenvalues graph ScreePlot graph VariancePlot } "
       "Group{ table Eigenvalues graph ScreePlot graph VariancePlot }"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Flags, groups and recorded graphs must not carry over between cases, and the items have to
    // be set again after the reset.
    TearDown();
    SetUp();
    binary_items(4);
    engine_graphs_.eigenvalues = {one, two};
    if (c.groups) two_groups();
    uint8_t *flags = state_->model_block.print_flags;
    flags[PRINT_SCREE] = 1;
    flags[PRINT_SCREE_UNPACK] = c.unpack;
    ASSERT_EQ(print_eigenvalues_and_scree(state_), 0);
    EXPECT_EQ(recorder_.outline(), c.outline);
    const RenderedGraph &scree = recorder_.graphs.at(0);
    EXPECT_EQ(scree.template_path, c.unpack ? "Ordo.VEK.Graphics.ScreePlot1" : "Ordo.VEK.Graphics.ScreePlot2");
    EXPECT_EQ(scree.label, c.unpack ? "Scree Plot" : "Scree and Variance Explained Plots");
    // The group name moves between two variables: the combined graph carries it in _title and
    // leaves _ptitle null, the unpacked scree graph does the reverse. A single combined graph has
    // neither.
    EXPECT_EQ(text(scree, "_title"), c.groups && !c.unpack ? "g = 1" : "<null>");
    EXPECT_EQ(text(scree, "_ptitle"), !c.unpack ? "<null>" : c.groups ? "Scree Plot for g = 1" : "Scree Plot");
    // Each group's graph draws from its own table.
    const size_t second = c.unpack ? 2 : 1;
    // Unpacked graphs arrive as scree, variance, scree, variance, so the second group's scree
    // graph is at index 2 instead of 1. Its first eigenvalue is 2, against 3 in the first group.
    if (c.groups) {
      EXPECT_EQ(cell(*recorder_.graphs.at(second).data.at(0), 0, "Eigenvalue"), 2.0);
    }
    EXPECT_EQ(cell(*scree.data.at(0), 2, "Proportion"), 0.125);
    if (c.unpack) {
      const RenderedGraph &variance = recorder_.graphs.at(1);
      EXPECT_EQ(variance.label, "Variance Explained Plot");
      EXPECT_EQ(variance.second_label, "Variance Explained");
      EXPECT_EQ(text(variance, "_title"), c.groups ? "Variance Explained for g = 1" : "Variance Explained");
    }
  }
}

}  // namespace
}  // namespace graph_testing
