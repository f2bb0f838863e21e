/* Item information curves (one graph per item with UNPACK, else panels of up to
   six items) and the test information curve, the sum of the item informations,
   across the trait range. */
#include "front/host_calls/host_calls.h"
#include "include/missing_values.h"
#include "output/graphs/curve_common.h"
#include "output/graphs/graph_objects.h"
#include "output/graphs/item_curves.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"

namespace {

// Evaluates information functions over a trait grid and plots them per item, in panels, or summed
// over all items. Each entry point creates an InformationSum, checks that it found item estimates,
// and then asks it for one item's value at one trait point at a time. The values go through a pool
// buffer bound to the data columns, which is overwritten before each appended row and released
// after the data object is ended. The item graphs also track the largest value while the rows are
// written, since it is needed as the axis limit when the graph is issued afterwards.
enum {
  MSG_PANEL_NUMBER = 811,
  MSG_ITEM_TITLE = 822,
  MSG_ITEM_INFORMATION = 823,
  MSG_TEST_INFORMATION = 880,
  MSG_INFORMATION_NOT_COMPUTED = 291,
  NAME_BYTES = 32
};

const char *const kItemDataTemplate = "Ordo.VEK.ItemInfoCurve";
const char *const kTestDataTemplate = "Ordo.VEK.TestInfoCurve";
const char *const kItemTemplate = "Ordo.VEK.Graphics.ItemInfoCurvePlot";
const char *const kPanelTemplate = "Ordo.VEK.Graphics.ItemInfoCurvePanel";
const char *const kTestTemplate = "Ordo.VEK.Graphics.TestInfoCurvePlot";

/* Sums the category contributions of items; the first missing contribution of a
   call is reported once, and is carried into the sum. */
class InformationSum {
 public:
  // The estimates may be absent, leaving work_ null, so callers test work() before the first call
  // of item(). The block is held by reference, so the state has to outlive this object.
  InformationSum(ProcState *state, bool report) : block_(state->model_block), work_(curve_item_work(state)), report_(report) {}
  const ItemWork *work() const { return work_; }

  double item(int i, double theta) {
    double sum = 0.0;
    for (int k = 0; k < block_.items[i].category_count; ++k) {
      const double term = curve_category_information(block_, i, work_[i], k, theta);
      // The message depends on both flags, so a range full of missing terms still gives one
      // message per object, and none when reporting is off.
      if (is_missing(term) && report_ && !reported_) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_INFORMATION_NOT_COMPUTED);
        reported_ = true;
      }
      sum += term;
    }
    return sum;
  }

 private:
  const ModelBlock &block_;
  const ItemWork *work_;
  bool report_;
  // Never reset, so the single report covers all items and trait points served by the same object.
  bool reported_ = false;
};

/* The largest value seen, never below 1 so that small curves keep a common scale. */
void raise_ceiling(double *ymax, double value) {
  // The lower limit of 1 comes from the callers, which start *ymax at 1.0; this function only
  // raises it. A peak of 0.4 leaves 1.0, a peak of 2.3 gives 2.3.
  if (value >= *ymax) *ymax = value;
}

int plot_each_item(ProcState *state, InformationSum &information, HostString data_template, HostString item_template) {
  const ModelBlock &block = state->model_block;
  const double low = block.xview[XVIEW_IIC_MIN];
  const double high = block.xview[XVIEW_IIC_MAX];
  HostObject *manager = state->output_context->manager;
  HostObject *folder = open_output_folder(state->output_context, "ItemInfo", MSG_ITEM_INFORMATION);
  double *row = nullptr;
  for (int i = 0; i < block.item_count; ++i) {
    // The buffer of the previous item can go because its data object was ended in the previous
    // pass; the columns below are bound to the new addresses.
    curve_pool_release(state, row);
    row = static_cast<double *>(curve_pool_block(state, 2, sizeof(double)));
    // The folder is closed on this path too, so a failure halfway leaves no folder open in the
    // output.
    if (row == nullptr) {
      close_output_folder(folder);
      return CURVE_POOL_FAILED;
    }
    GraphData data;
    begin_graph_data(manager, graph_text("ItemInfoCurveData"), &data);
    add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[0], graph_text("Trait"), "Trait", 0);
    add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[1], graph_text("ItemInfo"), "ItemInfo", 0);
    bind_graph_data(&data, data_template, false, false);
    // The limit starts over for each item, so a steep item does not flatten the graphs of the
    // others.
    double ymax = 1.0;
    for (double theta = low; theta <= high; theta += CURVE_TRAIT_STEP) {
      row[0] = theta;
      row[1] = information.item(i, theta);
      raise_ceiling(&ymax, row[1]);
      append_graph_row(&data);
    }
    // Ending the data object comes before the graph, which refers to it through data.graph_data.
    end_graph_data(&data);

    const ItemRecord &item = block.items[i];
    GraphCall graph;
    begin_graph_call(&graph, graph_text("ItemInfoCurve"), curve_item_name(block, i), nullptr, item_template,
                     data.graph_data);
    graph_variable_string(&graph, "_title", host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_ITEM_TITLE,
                                                                     item.name_length, item.name));
    graph_variable_double(&graph, "_xmin", low);
    graph_variable_double(&graph, "_xmax", high);
    graph_variable_double(&graph, "_ymax", ymax);
    issue_graph(manager, &graph);
  }
  close_output_folder(folder);
  curve_pool_release(state, row);
  return 0;
}

int plot_panels(ProcState *state, InformationSum &information, HostString data_template, HostString panel_template) {
  const ModelBlock &block = state->model_block;
  const double low = block.xview[XVIEW_IIC_MIN];
  const double high = block.xview[XVIEW_IIC_MAX];
  const int n = block.item_count;
  const CurvePanelLayout layout = curve_panel_layout(n);
  auto *names = static_cast<HostString *>(curve_pool_block(state, CURVE_PANEL_SLOTS, sizeof(HostString)));
  // Sized once for the trait and all n items, which covers any panel, since a panel holds at most
  // n of them. The same buffer therefore serves every panel without being allocated again.
  auto *row = static_cast<double *>(curve_pool_block(state, static_cast<size_t>(n) + 1, sizeof(double)));
  if (names == nullptr || row == nullptr) return CURVE_POOL_FAILED;

  HostObject *manager = state->output_context->manager;
  // Without items no folder is opened, and the loop condition on n skips the panels, so the result
  // is 0 with nothing drawn.
  HostObject *folder = n > 0 ? open_output_folder(state->output_context, "IICPanel", MSG_ITEM_INFORMATION) : nullptr;
  char name[NAME_BYTES];
  for (int p = 0; n > 0 && p < layout.panels; ++p) {
    const int first = curve_panel_first(layout, p);
    // The number of items in this panel, which can be smaller in the last one; it limits the
    // columns, the row values and _nItem.
    const int m = curve_panel_end(layout, p, n) - first;
    GraphData data;
    begin_graph_data(manager, graph_numbered_text("ItemInfoCurveDataI%d", p), &data);
    add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[0], graph_text("Trait"), "Trait", 0);
    for (int j = 0; j < m; ++j) {
      // Item j of the panel is bound to row[1 + j], and the loop below must store to the same
      // place. Column names count from 0 again in each panel, while first + j is the item's number
      // in the model.
      add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[1 + j], graph_numbered_text("ItemInfoI%d", j), "ItemInfo", 0);
      names[j] = curve_item_name(block, first + j);
    }
    bind_graph_data(&data, data_template, false, false);
    // One limit is shared by all items of the panel, so their curves can be compared by height;
    // the next panel starts again from 1.0.
    double ymax = 1.0;
    for (double theta = low; theta <= high; theta += CURVE_TRAIT_STEP) {
      row[0] = theta;
      for (int j = 0; j < m; ++j) {
        row[1 + j] = information.item(first + j, theta);
        raise_ceiling(&ymax, row[1 + j]);
      }
      append_graph_row(&data);
    }
    end_graph_data(&data);

    GraphCall graph;
    begin_graph_call(&graph, graph_text("ItemInfoCurve"),
                     host_message_string(PROC_MESSAGE_CATALOGUE, MSG_ITEM_INFORMATION),
                     host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_PANEL_NUMBER, p + 1), panel_template,
                     data.graph_data);
    graph_variable_int(&graph, "_nItem", m);
    graph_variable_int(&graph, "_nRow", layout.rows);
    graph_variable_int(&graph, "_nCol", layout.columns);
    // Goes over all slots and not just the m items, so each panel passes the same variable names.
    for (int j = 0; j < CURVE_PANEL_SLOTS; ++j) {
      graph_indexed_name(name, NAME_BYTES, "_item", j);
      graph_variable_string(&graph, name, names[j]);
    }
    graph_variable_double(&graph, "_xmin", low);
    graph_variable_double(&graph, "_xmax", high);
    graph_variable_double(&graph, "_ymax", ymax);
    graph_variable_string(&graph, "_height", graph_text(curve_panel_height(layout)));
    issue_graph(manager, &graph);
  }
  close_output_folder(folder);
  curve_pool_release(state, names);
  curve_pool_release(state, row);
  return 0;
}

}  // namespace

int plot_item_information_curves(ProcState *state) {
  // Created before the checks because it looks up the estimates; reporting is on, so a missing
  // term is announced once for the whole request.
  InformationSum information(state, true);
  if (information.work() == nullptr || state->output_context == nullptr) return CURVE_NO_DATA;
  const uint8_t *flags = state->model_block.print_flags;
  const HostString data_template = graph_text(kItemDataTemplate);
  if (flags[PRINT_UNPACK] != 0 || flags[PRINT_IIC_UNPACK] != 0) {
    const HostString item_template = graph_text(kItemTemplate);
    if (data_template == nullptr || item_template == nullptr) return CURVE_NO_DATA;
    return plot_each_item(state, information, data_template, item_template);
  }
  const HostString panel_template = graph_text(kPanelTemplate);
  if (data_template == nullptr || panel_template == nullptr) return CURVE_NO_DATA;
  return plot_panels(state, information, data_template, panel_template);
}

int plot_test_information_curve(ProcState *state) {
  // Reporting is off: a missing term goes into the total without a message.
  InformationSum information(state, false);
  if (information.work() == nullptr || state->output_context == nullptr) return CURVE_NO_DATA;
  const HostString data_template = graph_text(kTestDataTemplate);
  const HostString test_template = graph_text(kTestTemplate);
  if (data_template == nullptr || test_template == nullptr) return CURVE_NO_DATA;
  auto *row = static_cast<double *>(curve_pool_block(state, 2, sizeof(double)));
  if (row == nullptr) return CURVE_POOL_FAILED;

  const ModelBlock &block = state->model_block;
  const double low = block.xview[XVIEW_TIC_MIN];
  const double high = block.xview[XVIEW_TIC_MAX];
  HostObject *manager = state->output_context->manager;
  // Fetched once and used twice, as the label of the graph and as its _title variable.
  const HostString title = host_message_string(PROC_MESSAGE_CATALOGUE, MSG_TEST_INFORMATION);
  GraphData data;
  begin_graph_data(manager, graph_text("TestInfoCurveData"), &data);
  add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[0], graph_text("Trait"), "Trait", 0);
  add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[1], graph_text("TestInfo"), "TestInfo", 0);
  // The last argument passes the data object under property 504, unlike the item graphs, which
  // pass false here.
  bind_graph_data(&data, data_template, false, true);
  for (double theta = low; theta <= high; theta += CURVE_TRAIT_STEP) {
    double total = 0.0;
    // The total is built afresh at each trait point from all items: informations of 0.5, 0.8 and
    // 0.3 give 1.6.
    for (int i = 0; i < block.item_count; ++i) total += information.item(i, theta);
    row[0] = theta;
    row[1] = total;
    append_graph_row(&data);
  }
  end_graph_data(&data);

  GraphCall graph;
  begin_graph_call(&graph, graph_text("TestInfoCurve"), title, nullptr, test_template, data.graph_data);
  graph_variable_int(&graph, "_nitem", block.item_count);
  graph_variable_int(&graph, "_iiic", 0);
  graph_variable_string(&graph, "_title", title);
  // Only the trait limits are passed; unlike the item graphs, this one gets no _ymax, so no
  // maximum is tracked above.
  graph_variable_double(&graph, "_xmin", low);
  graph_variable_double(&graph, "_xmax", high);
  issue_graph(manager, &graph);
  curve_pool_release(state, row);
  return 0;
}
