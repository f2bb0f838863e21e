// Fixture of the in-process graph tests: the report fixture's state and engine,
// with the output manager taken from an object system whose sink records the
// folders, tables and graphs in order, items described here, and an engine
// whose get_info serves their fitted values, correlations and eigenvalues.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/output/object_records.h"
#include "host/output/object_system.h"
#include "include/item_work.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"
#include "report_fixture.h"

namespace graph_testing {

using vekhost::output::CellValue;
using vekhost::output::DataTable;
using vekhost::output::RenderedGraph;
using vekhost::output::RenderedTable;

// "Name{" and "}" around folders, "table Name" and "graph Name" in print order.
struct Recorder final : vekhost::output::RenderSink {
  // Steps, BY headings, text lines and flushes leave no event, so an outline shows only folders,
  // tables and graphs.
  void begin_step(const std::string &) override {}
  void by_heading(const std::string &) override {}
  void begin_folder(const std::string &name, const std::string &) override { events.push_back(name + "{"); }
  void end_folder() override { events.push_back("}"); }
  void table(const RenderedTable &t) override { events.push_back("table " + t.name); }
  void graph(const RenderedGraph &g) override {
    // The name goes into the event order and the whole graph is copied into graphs, so a test can
    // read its variables after the output has ended.
    events.push_back("graph " + g.name);
    graphs.push_back(g);
  }
  void text_line(const std::string &) override {}
  void end_step() override {}
  void flush() override {}
  void finish() override {}
  // Joins the events with single spaces: a folder A holding graph B gives "A{ graph B }", and no
  // events give an empty string.
  std::string outline() const {
    std::string out;
    for (const std::string &e : events) out += (out.empty() ? "" : " ") + e;
    return out;
  }
  std::vector<std::string> events;
  std::vector<RenderedGraph> graphs;
};

// One item as a test gives it.
struct TestItem {
  const char *name;
  int categories;
  double slope;
  // One threshold fewer than categories is enough, since set_items pads the list; a two-category
  // item gives one.
  std::vector<double> thresholds;
  double guessing = 0.0;
  double ceiling = 1.0;
  int link = 0;
};

// Holds borrowed pointers only; the fixture or the test keeps the arrays alive. A null pointer
// stands for a result the engine does not have.
struct GraphEngine {
  const ItemWork *items = nullptr;
  const double *polychoric = nullptr;
  std::vector<const double *> eigenvalues;  // per group
};
// graph_get_info has no parameter that leads to the fixture, so it finds the data here. SetUp must
// set the pointer before a call, and TearDown clears it.
inline GraphEngine *g_graph_engine = nullptr;

// Serves a pointer to the data, not a copy. When there is nothing to serve, the status says so and
// *out is left as it was.
inline int graph_get_info(EngineInstance *, int code, void *out, uint32_t *, int index) {
  const void *p = nullptr;
  switch (code) {
    case INFO_ITEM_WORK: p = g_graph_engine->items; break;
    case INFO_POLYCHORIC_CORR: p = g_graph_engine->polychoric; break;
    case INFO_EIGENVALUES:
      // Only eigenvalues depend on the index: with two groups, 0 and 1 are served, while -1 and 2
      // count as not available.
      if (index >= 0 && static_cast<size_t>(index) < g_graph_engine->eigenvalues.size())
        p = g_graph_engine->eigenvalues[static_cast<size_t>(index)];
      break;
    default: break;
  }
  if (p == nullptr) return static_cast<int>(STATUS_NOT_AVAILABLE);
  *static_cast<const void **>(out) = p;
  return 0;
}

// A pool that has no memory, for the allocation failures.
inline void *no_memory(HostPool *, size_t, unsigned) { return nullptr; }
// Nothing to release, because no_memory never hands out a block.
inline void no_free(HostPool *, void *) {}
inline void no_destroy(HostPool *) {}

class GraphOutputTest : public report_testing::ReportTablesTest {
 protected:
  void SetUp() override {
    ReportTablesTest::SetUp();
    recorder_ = Recorder{};
    objects_ = std::make_unique<vekhost::output::ObjectSystem>(recorder_);
    objects_->set_graphs_available(true);
    HostObject *root = objects_->create_root();
    ObjectArg create[3] = {text_arg(143, "zdx"), text_arg(146, "manager"), receive_arg(144)};
    // A fatal assertion, because the next line reads the manager object that this call puts into
    // the third argument.
    ASSERT_GE(wobmth_A(root, nullptr, OBJ_CREATE, 3, create), 0);
    state_->output_context->manager = create[2].value.object;
    methods_.get_info = graph_get_info;
    g_graph_engine = &engine_graphs_;
    ModelBlock &block = state_->model_block;
    block.factor_count = 1;
    state_->group_model.group_count = 1;
    // All three curve plots get the same trait range, -5 to 5.
    block.xview[XVIEW_ICC_MIN] = block.xview[XVIEW_IIC_MIN] = block.xview[XVIEW_TIC_MIN] = -5;
    block.xview[XVIEW_ICC_MAX] = block.xview[XVIEW_IIC_MAX] = block.xview[XVIEW_TIC_MAX] = 5;
  }
  void TearDown() override {
    // The real pool goes back first, so the base class does not tear down with the failing one.
    if (state_->by_pool == &failing_pool_) state_->by_pool = saved_pool_;
    objects_->end_step();
    g_graph_engine = nullptr;
    ReportTablesTest::TearDown();
  }

  // Items of the model and their fitted values in the engine's ItemWork records.
  void set_items(const std::vector<TestItem> &items) {
    const size_t n = items.size();
    // Replacing these arrays invalidates the pointers given out by an earlier call; the block and
    // the engine are pointed at the new ones below.
    records_.assign(n, ItemRecord{});
    work_.assign(n, ItemWork{});
    thresholds_.assign(n, {});
    slopes_.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
      ItemRecord &r = records_[i];
      // Names are padded with blanks and carry no terminator, so the length is stored beside them.
      // A test's name must fit the field.
      std::memset(r.name, ' ', sizeof r.name);
      std::memcpy(r.name, items[i].name, std::strlen(items[i].name));
      r.name_length = static_cast<int32_t>(std::strlen(items[i].name));
      r.category_count = items[i].categories;
      r.link = items[i].link;
      for (double t : items[i].thresholds) thresholds_[i].push_back(record(t));
      // Graded records carry one more (missing) threshold than they use.
      while (thresholds_[i].size() < static_cast<size_t>(items[i].categories)) thresholds_[i].push_back(record(NAN));
      slopes_[i].push_back(record(items[i].slope));
      // Taken only after the padding above, since a push_back can move the vector's storage.
      work_[i].thresholds = thresholds_[i].data();
      work_[i].slopes = slopes_[i].data();
      work_[i].guessing = record(items[i].guessing);
      work_[i].ceiling = record(items[i].ceiling);
    }
    ModelBlock &block = state_->model_block;
    block.item_count = static_cast<int>(n);
    block.items = records_.data();
    // Ends as the length of the longest name: x9 and x10 give 3; with no items it stays 0.
    block.item_name_width = 0;
    for (const TestItem &item : items)
      block.item_name_width = std::max(block.item_name_width, static_cast<int>(std::strlen(item.name)));
    engine_graphs_.items = work_.data();
  }
  // n two-category logistic items named x1, x2, ...
  void binary_items(int n) {
    std::vector<TestItem> items;
    // The third item is x3 with slope 1.2 and threshold 0.4. The names come from names_, so n may
    // be at most 17.
    for (int i = 0; i < n; ++i) items.push_back({names_[static_cast<size_t>(i)].c_str(), 2, 1.0 + 0.1 * i, {0.2 * i}});
    set_items(items);
  }
  void fail_pool() {
    // Call it after the setup that needs memory, and once per test: the pool in place at the call
    // is the one TearDown restores.
    failing_pool_ = HostPool{no_memory, no_free, no_destroy};
    saved_pool_ = state_->by_pool;
    state_->by_pool = &failing_pool_;
  }

  static ParamRecord record(double value) {
    ParamRecord r{};
    r.value = value;
    return r;
  }
  // The pointer leads into g and lives no longer than it; null means the graph never set the
  // variable.
  static const CellValue *variable(const RenderedGraph &g, const std::string &name) {
    for (const auto &[n, v] : g.variables)
      if (n == name) return &v;
    return nullptr;
  }
  // Integers are widened to double. An absent or non-numeric variable gives NAN, which fails any
  // equality or nearness check.
  static double number(const RenderedGraph &g, const std::string &name) {
    const CellValue *v = variable(g, name);
    if (v == nullptr) return NAN;
    if (const auto *d = std::get_if<double>(v)) return *d;
    if (const auto *i = std::get_if<int32_t>(v)) return *i;
    return NAN;
  }
  // Keeps a variable that was never set apart from one set to no value.
  static std::string text(const RenderedGraph &g, const std::string &name) {
    const CellValue *v = variable(g, name);
    if (v == nullptr) return "<unset>";
    if (std::holds_alternative<std::monostate>(*v)) return "<null>";
    return vekhost::output::value_text(*v);
  }
  static int column(const DataTable &t, const std::string &name) {
    for (size_t c = 0; c < t.columns.size(); ++c)
      if (t.columns[c].name == name) return static_cast<int>(c);
    return -1;
  }
  // The row must exist; a missing column or a cell that is not a number gives NAN.
  static double cell(const DataTable &t, size_t row, const std::string &name) {
    const int c = column(t, name);
    if (c < 0) return NAN;
    const CellValue &v = t.rows[row][static_cast<size_t>(c)];
    if (const auto *d = std::get_if<double>(&v)) return *d;
    if (const auto *i = std::get_if<int32_t>(&v)) return *i;
    return NAN;
  }

  // Declared before objects_, so it is destroyed after the object system that writes to it.
  Recorder recorder_;
  std::unique_ptr<vekhost::output::ObjectSystem> objects_;
  GraphEngine engine_graphs_;
  std::vector<ItemRecord> records_;
  std::vector<ItemWork> work_;
  std::vector<std::vector<ParamRecord>> thresholds_, slopes_;
  std::vector<std::string> names_ = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10",
                                     "x11", "x12", "x13", "x14", "x15", "x16", "x17"};
  // A member because by_pool points at it from fail_pool until TearDown.
  HostPool failing_pool_{};
  HostPool *saved_pool_ = nullptr;
};

}  // namespace graph_testing
