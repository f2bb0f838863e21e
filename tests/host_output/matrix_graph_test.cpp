// Matrices printed from memory (plain and stacked) and graphs: the graph note in
// the listing and the graph data kept for drawing.
#include <gtest/gtest.h>

#include <vector>

#include "host/output/object_system.h"
#include "host/output/output_status.h"
#include "output_fixture.h"

namespace vekhost::output::testing {
namespace {

using Matrices = OutputFixture;

// Prints matrices and graphs through method calls and compares the result with exact listing text
// or with the structures handed to a sink. Matrix tests run on the shared output fixture and read
// its listing. Graph tests mostly use an object system over a recording sink, which lets them look
// at rows and titles before these become text. In both, the manager creates the objects, data is
// bound to a template before rows are added, and data is closed before it is rendered.
TEST_F(Matrices, PackedSymmetricPlaneIsPrintedAsAFullSquare) {
  // Three values fill four cells: 1 is (F1,F1), 0.5 is (F2,F1) and 1 is (F2,F2). The 0.5 is
  // printed a second time at (F1,F2).
  const double packed[] = {1, 0.5, 1};  // lower triangle by rows
  // Labels stand one after another with no separator, so F1F2 supplies two headings. The same text
  // serves rows and columns.
  const char labels[] = "F1F2";
  ObjectArg args[] = {str(339, "Ordo.VEK.FactorCovEst"), str(138, "FactorCovInit"), str(296, "Factor Covariances"),
                      pointer(389, ARG_DOUBLE_ARRAY, packed), integer(390, 2), integer(391, 2), text(105, "s"),
                      integer(278, 0), integer(393, 5), pointer(409, ARG_LABELS, labels), integer(410, 2),
                      pointer(399, ARG_LABELS, labels), integer(400, 2), integer(366, 1), integer(371, 2),
                      integer(280, 1), str(311, "_title"), str(287, "Initial Factor Covariances")};
  ASSERT_EQ(call(manager_, OBJ_PRINT_MATRIX, args), 0) << report_->objects().last_error();
  // The heading is the text paired with "_title". The other label passed, "Factor Covariances",
  // does not appear.
  const std::string expected =
      "\n"
      "Initial Factor Covariances\n"
      "\n"
      "         F1       F2\n"
      "F1  1.00000  0.50000\n"
      "F2  0.50000  1.00000\n";
  EXPECT_EQ(listing(), expected);
}

TEST_F(Matrices, StackedMatrixShowsALinePerLayer) {
  // The third argument starts out null and receives the new object, which is why it is read back
  // from create[2] after the call.
  ObjectArg create[] = {text(143, "zdx"), text(146, "matrix"), object(144)};
  ASSERT_EQ(call(manager_, OBJ_CREATE, create), 0);
  HostObject *matrix = create[2].value.object;
  const char items[] = "x1x2", factors[] = "F1";
  // All three planes have two rows and one column, the shape that the first layer sets for the
  // matrix.
  const double estimates[] = {0.8, 1.25}, errors[] = {0.1, 0.2}, pvalues[] = {0.00001, 0.031};
  ObjectArg layer1[] = {pointer(389, ARG_DOUBLE_ARRAY, estimates), integer(390, 2), integer(391, 1),
                        pointer(399, ARG_LABELS_ALT, factors), integer(400, 2), pointer(409, ARG_LABELS_ALT, items),
                        integer(410, 2), integer(393, 5)};
  // The later layers carry no labels of their own. The listing shows the item label once, on the
  // first line of its group.
  ObjectArg layer2[] = {pointer(389, ARG_DOUBLE_ARRAY, errors), integer(390, 2), integer(391, 1), text(471, "S"),
                        integer(393, 5)};
  ObjectArg layer3[] = {pointer(389, ARG_DOUBLE_ARRAY, pvalues), integer(390, 2), integer(391, 1), text(471, "P"),
                        integer(393, 5)};
  ASSERT_EQ(call(matrix, OBJ_ADD_LAYER, layer1), 0);
  ASSERT_EQ(call(matrix, OBJ_ADD_LAYER, layer2), 0);
  ASSERT_EQ(call(matrix, OBJ_ADD_LAYER, layer3), 0);
  // One row against the two of the earlier layers: the call is refused, and the listing below
  // still has three lines per item, so the refused layer left nothing behind.
  ObjectArg wrong_shape[] = {pointer(389, ARG_DOUBLE_ARRAY, errors), integer(390, 1), integer(391, 1)};
  EXPECT_EQ(call(matrix, OBJ_ADD_LAYER, wrong_shape), OUTPUT_BAD_ARGUMENT);
  ObjectArg print[] = {str(339, "Ordo.VEK.StackedSlopeEst"), str(138, "Slope"), str(296, "Slopes"),
                       str(311, "_title"), str(287, "Item Slopes")};
  ASSERT_EQ(call(matrix, OBJ_PRINT_MATRIX, print), 0) << report_->objects().last_error();
  // Closing goes through the function pointer in the class record, with its bound value, and not
  // through a numbered method.
  HostClass *cls = matrix->object_class;
  EXPECT_EQ(cls->close_object(matrix, cls->close_object_bound, CLASS_OP_CLOSE, 0, nullptr), 0);
  // The arguments were accepted before, so the refusal is due to the closed state alone.
  EXPECT_EQ(call(matrix, OBJ_ADD_LAYER, layer1), OUTPUT_WRONG_STATE);

  const std::string expected =
      "\n"
      "        Item Slopes\n"
      "\n"
      "                         F1\n"
      "x1  Estimate        0.80000\n"
      "    Standard Error  0.10000\n"
      "    p-value          <.0001\n"
      "x2  Estimate        1.25000\n"
      "    Standard Error  0.20000\n"
      "    p-value          0.0310\n";
  EXPECT_EQ(listing(), expected);
}

TEST_F(Matrices, MatrixNeedsAKnownMatrixTemplate) {
  const double plane[] = {1};
  // The two paths fail differently: the first is not known at all, while the second is known but
  // cannot be used for a matrix.
  struct Case {
    const char *path;
    int32_t status;
  };
  for (const Case &c : {Case{"Ordo.VEK.NoSuchMatrix", OUTPUT_UNKNOWN_TEMPLATE},
                        Case{"Ordo.VEK.ItemInfo", OUTPUT_BAD_ARGUMENT}}) {
    ObjectArg args[] = {str(339, c.path), pointer(389, ARG_DOUBLE_ARRAY, plane), integer(390, 1), integer(391, 1)};
    EXPECT_EQ(call(manager_, OBJ_PRINT_MATRIX, args), c.status) << c.path;
  }
  // Both calls failed, so not even a heading may have reached the listing.
  EXPECT_EQ(listing(), "");
}

// Keeps what the object system renders, for the graph data.
struct RecordingSink final : RenderSink {
  // The steps, headings and folders have no bearing on the graph tests, so these overrides do
  // nothing.
  void begin_step(const std::string &) override {}
  void by_heading(const std::string &) override {}
  void begin_folder(const std::string &, const std::string &) override {}
  void end_folder() override {}
  // A copy is kept, so the test can look at the table after the rendering call has returned.
  void table(const RenderedTable &t) override { tables.push_back(t); }
  void graph(const RenderedGraph &g) override { graphs.push_back(g); }
  void text_line(const std::string &) override {}
  void end_step() override {}
  void flush() override {}
  void finish() override {}
  std::vector<RenderedTable> tables;
  std::vector<RenderedGraph> graphs;
};

// Runs the object system without a Report, so that what arrives at the sink can be examined
// directly. Each test gets a new root, manager and empty recording.
class Graphs : public ::testing::Test {
 protected:
  void SetUp() override {
    HostObject *root = objects_.create_root();
    ObjectArg args[] = {text(143, "zdx"), text(146, "manager"), object(144)};
    ASSERT_EQ(call(root, OBJ_CREATE, args), 0);
    manager_ = args[2].value.object;
  }
  // Eigenvalue data bound with a graph-data slot, as for the scree plot.
  HostObject *eigen_graph_data() {
    ObjectArg create[] = {text(143, "zdx"), text(146, "data"), object(144), integer(148, -1), str(138, "Eigenvalues")};
    EXPECT_EQ(call(manager_, OBJ_CREATE, create), 0);
    HostObject *data = create[2].value.object;
    // The columns are given the addresses of number_ and value_. Both are members and not locals,
    // so they still exist if a test appends rows after this helper has returned.
    ObjectArg number[] = {integer(103, 3), address(285, &number_), str(138, "Number")};
    ObjectArg eigenvalue[] = {integer(103, 5), address(285, &value_), integer(270, 4), integer(272, 10),
                              str(138, "Eigenvalue")};
    EXPECT_EQ(call(data, OBJ_ADD_COLUMN, number), 0);
    EXPECT_EQ(call(data, OBJ_ADD_COLUMN, eigenvalue), 0);
    EXPECT_EQ(call(data, OBJ_END_COLUMNS), 0);
    HostObject *graph_data = nullptr;
    // The call gives back two handles: the bound instance in bind[0], needed for rendering, and
    // the graph data written through the slot, which later goes into a graph's data list.
    ObjectArg bind[] = {object(0), object(0, data), str(339, "Ordo.VEK.Eigenvalues"), slot(784, &graph_data)};
    EXPECT_EQ(call(manager_, OBJ_BIND_TEMPLATE, bind), 0);
    for (int i = 0; i < 3; ++i) {
      // Appending takes no arguments, so the variables must be set first. The rows become (1,
      // 2.0), (2, 1.0) and (3, 0.667).
      number_ = i + 1;
      value_ = 2.0 / (i + 1);
      EXPECT_EQ(call(data, OBJ_APPEND_ROW), 0);
    }
    EXPECT_EQ(call(data, OBJ_CLOSE), 0);
    // The instance is passed to rendering, not the data object, and only after the data has been
    // closed.
    ObjectArg render[] = {object(0, bind[0].value.object)};
    EXPECT_EQ(call(manager_, OBJ_RENDER, render), 0);
    return graph_data;
  }

  // sink_ must stay declared before objects_: members are built in this order and destroyed in
  // reverse, so the sink exists for as long as the object system that uses it.
  RecordingSink sink_;
  ObjectSystem objects_{sink_};
  HostObject *manager_ = nullptr;
  int32_t number_ = 0;
  double value_ = 0;
};

TEST_F(Graphs, GraphKeepsTheDataOfItsTable) {
  HostObject *data = eigen_graph_data();
  ASSERT_NE(data, nullptr);
  // Variables are passed as name and value pairs, so their order counts. A null value for "_title"
  // must count as no title and let "_ptitle" supply the text.
  ObjectArg graph[] = {str(138, "ScreePlot"), str(296, "Scree Plot"),
                       str(339, "Ordo.VEK.Graphics.ScreePlot2"), handles(2829, &data, 1),
                       str(311, "_title"), str(287, nullptr), str(311, "_ptitle"), str(287, "Scree of Eigenvalues")};
  ASSERT_EQ(call(manager_, OBJ_RENDER_GRAPH, graph), 0) << objects_.last_error();
  // The one table comes from the helper, which renders the eigenvalues. The graph call must add a
  // graph and no second table.
  ASSERT_EQ(sink_.tables.size(), 1u);
  ASSERT_EQ(sink_.graphs.size(), 1u);
  const RenderedGraph &g = sink_.graphs[0];
  EXPECT_EQ(g.name, "ScreePlot");
  EXPECT_EQ(g.title, "Scree of Eigenvalues");  // "_title" is null, so the next title variable
  ASSERT_EQ(g.data.size(), 1u);
  ASSERT_EQ(g.data[0]->rows.size(), 3u);
  // std::get throws if the cell holds another type, so these lines also check that the number
  // column stayed an int32 and the eigenvalue a double. Row 1 was appended with 2.0 / 2, which is
  // 1.0.
  EXPECT_EQ(std::get<int32_t>(g.data[0]->rows[2][0]), 3);
  EXPECT_DOUBLE_EQ(std::get<double>(g.data[0]->rows[1][1]), 1.0);
}

TEST_F(Graphs, GraphDataTemplatesPrintNothing) {
  ObjectArg context[] = {text(451, "DS")};
  ASSERT_EQ(call(manager_, OBJ_NAME_CONTEXT, context), 0);
  // This list is one argument shorter than in the other create calls, so the new object comes back
  // at index 1 and not 2.
  ObjectArg create[] = {text(146, "data"), object(144), str(138, "ItemCharCurveData")};
  ASSERT_EQ(call(manager_, OBJ_CREATE, create), 0);
  HostObject *data = create[1].value.object;
  ObjectArg trait[] = {integer(103, 5), address(285, &value_), str(339, "Trait"), str(138, "Trait")};
  ASSERT_EQ(call(data, OBJ_ADD_COLUMN, trait), 0);
  ASSERT_EQ(call(data, OBJ_END_COLUMNS), 0);
  HostObject *graph_data = nullptr;
  ObjectArg bind[] = {object(0), object(0, data), str(339, "Ordo.VEK.ItemCharCurve"), slot(784, &graph_data),
                      flag(2640, 1)};
  ASSERT_EQ(call(manager_, OBJ_BIND_TEMPLATE, bind), 0);
  ASSERT_EQ(call(data, OBJ_APPEND_ROW), 0);
  ASSERT_EQ(call(data, OBJ_CLOSE), 0);
  ObjectArg render[] = {object(0, bind[0].value.object)};
  ASSERT_EQ(call(manager_, OBJ_RENDER, render), 0);
  // The call that named the context had an argument; without arguments the same method ends it.
  // The second ending must fail because one context was opened.
  ASSERT_EQ(call(manager_, OBJ_NAME_CONTEXT), 0);
  EXPECT_EQ(call(manager_, OBJ_NAME_CONTEXT), OUTPUT_WRONG_STATE) << "no context left to end";
  // The data had a row and rendering returned 0, so the lack of a table is due to the template and
  // not to empty data or an error.
  EXPECT_TRUE(sink_.tables.empty());
}

TEST_F(Graphs, GraphCallsAreChecked) {
  HostObject *data = eigen_graph_data();
  // A handle list needs the address of a handle variable, so the manager is copied into a local
  // that the table of cases can point to.
  HostObject *not_graph_data = manager_;
  struct Case {
    const char *what;
    std::vector<ObjectArg> args;
    int32_t status;
  };
  // Apart from the fault under test, the cases pass arguments that are otherwise accepted. The
  // graph template in the "no name" case, for example, is the one used successfully at the end.
  const Case cases[] = {
      {"unknown graph template", {str(138, "G"), str(339, "Ordo.VEK.Graphics.NoSuchPlot")}, OUTPUT_UNKNOWN_TEMPLATE},
      {"table template", {str(138, "G"), str(339, "Ordo.VEK.Eigenvalues")}, OUTPUT_BAD_ARGUMENT},
      {"no template", {str(138, "G")}, OUTPUT_MISSING_ARGUMENT},
      {"no name", {str(339, "Ordo.VEK.Graphics.VariancePlot")}, OUTPUT_MISSING_ARGUMENT},
      {"data list holds the manager",
       {str(138, "G"), str(339, "Ordo.VEK.Graphics.VariancePlot"), handles(2829, &not_graph_data, 1)},
       OUTPUT_BAD_ARGUMENT},
  };
  for (const Case &c : cases) {
    // call takes arguments it may write to, while the cases are const, so a copy is passed.
    std::vector<ObjectArg> args = c.args;
    EXPECT_EQ(call(manager_, nullptr, OBJ_RENDER_GRAPH, static_cast<int>(args.size()), args.data()), c.status)
        << c.what;
  }
  EXPECT_TRUE(sink_.graphs.empty());
  // After the refused calls a correct one must still work, which shows that they left the manager
  // usable.
  ObjectArg good[] = {str(138, "VariancePlot"), str(339, "Ordo.VEK.Graphics.VariancePlot"), handles(2829, &data, 1)};
  EXPECT_EQ(call(manager_, OBJ_RENDER_GRAPH, good), 0);
  EXPECT_EQ(sink_.graphs.size(), 1u);
}

TEST_F(Matrices, GraphIsANoteInTheListing) {
  double value = 1;
  HostObject *data = new_data("Eigenvalues", "Eigenvalues");
  add_double(data, "Eigenvalue", &value);
  ASSERT_EQ(call(data, OBJ_END_COLUMNS), 0);
  HostObject *graph_data = nullptr;
  // Binding is enough to get the graph data handle. No row is appended and the instance is not
  // rendered, so the graph note is all that the listing can hold.
  ObjectArg bind[] = {object(0), object(0, data), str(339, "Ordo.VEK.Eigenvalues"), slot(784, &graph_data)};
  ASSERT_EQ(call(manager_, OBJ_BIND_TEMPLATE, bind), 0);
  ObjectArg graph[] = {str(138, "ScreePlot"), str(296, "Scree Plot"), str(339, "Ordo.VEK.Graphics.ScreePlot1"),
                       handles(2829, &graph_data, 1)};
  ASSERT_EQ(call(manager_, OBJ_RENDER_GRAPH, graph), 0);
  // No title variable is given here, so the note falls back on the label "Scree Plot".
  EXPECT_EQ(listing(), "\nGraph ScreePlot: Scree Plot\n");
  EXPECT_NE(html().find("<p class=\"graph-note\" data-template=\"Ordo.VEK.Graphics.ScreePlot1\">Graph ScreePlot: Scree Plot</p>"),
            std::string::npos);
}

}  // namespace
}  // namespace vekhost::output::testing
