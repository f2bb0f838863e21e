/* The heat map of the polychoric correlations of every pair of items, one map per
   group: every cell of the square, the diagonal included, written as a row of
   the graph data (row item, column item, correlation); correlations below the
   FUZZ threshold in magnitude are drawn as 0. */
#include <cmath>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "output/graphs/curve_common.h"
#include "output/graphs/graph_objects.h"
#include "output/graphs/graph_requests.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"

namespace {

// Expands triangular correlation matrices into full squares and issues one graph per group. The
// engine hands over one address, behind which the packed lower triangles of the groups lie back to
// back. Each cell travels through three shared variables, the two name buffers and the
// correlation, whose addresses are bound as the graph's columns, so a row is sent by filling them
// and then appending. The data is ended before a graph call is built on it. With two or more
// groups the graphs share a folder and are titled by group.
enum {
  MSG_POLYCHORIC_FOLDER = 871,
  MSG_HEAT_MAP = 874,
  MSG_GROUP_TITLE = 1203,
  HEAT_MAP_FAILED = 1,
  /* From this many items the map is laid out by the width of the page. */
  WIDE_MAP_ITEMS = 16
};

// The blanks come first because one buffer serves every cell, and a short name would otherwise
// keep the tail of a longer one. At width 8 a 3-byte name is followed by 5 blanks and a 12-byte
// name is cut to 8; no NUL is written.
void copy_name(char *buffer, int width, const ItemRecord &item) {
  std::memset(buffer, ' ', static_cast<size_t>(width));
  const int length = item.name_length < width ? item.name_length : width;
  if (length > 0) std::memcpy(buffer, item.name, static_cast<size_t>(length));
}

}  // namespace

int plot_polychoric_heat_map(ProcState *state) {
  const ModelBlock &block = state->model_block;
  const int n = block.item_count;
  const int width = block.item_name_width > 0 ? block.item_name_width : 1;
  const HostString outline = graph_text(block.print_flags[PRINT_OUTLINE] != 0 ? "all" : "standard");
  const HostString graph_size = graph_text(n < WIDE_MAP_ITEMS ? "defaultdesignheight" : "defaultdesignwidth");
  auto *row_name = static_cast<char *>(curve_pool_block(state, static_cast<size_t>(width), 1));
  auto *column_name = static_cast<char *>(curve_pool_block(state, static_cast<size_t>(width), 1));
  // This check and the one on the matrices come before the folder is opened, so a failing return
  // leaves no open folder behind.
  if (row_name == nullptr || column_name == nullptr || state->output_context == nullptr) return HEAT_MAP_FAILED;

  const HostString graph_template = graph_text("Ordo.VEK.Graphics.PolyCorrHeatMap");
  const HostString data_template = graph_text("Ordo.VEK.PolychoricCorrVec");
  const double *matrices = nullptr;
  EngineInstance *instance = state->engine_instance;
  if (instance != nullptr && instance->methods != nullptr && instance->methods->get_info != nullptr)
    instance->methods->get_info(instance, INFO_POLYCHORIC_CORR, &matrices, nullptr, 0);
  if (matrices == nullptr) return HEAT_MAP_FAILED;

  const int groups = state->group_model.group_count;
  const bool several = groups >= 2 && state->group_model.groups != nullptr;
  HostObject *manager = state->output_context->manager;
  HostObject *folder = several ? open_output_folder(state->output_context, "PolyCorr", MSG_POLYCHORIC_FOLDER) : nullptr;
  // Length of one triangle with its diagonal: 4 items give 4 * 5 / 2 = 10 values, so the group
  // with index 2 starts at offset 20.
  const size_t packed = static_cast<size_t>(n) * (static_cast<size_t>(n) + 1) / 2;
  double correlation = 0.0;
  for (int g = 0; g < groups; ++g) {
    const double *r = matrices + packed * static_cast<size_t>(g);
    GraphData data;
    begin_graph_data(manager, graph_text("PolyCorHeat"), &data);
    add_graph_column(&data, OBJECT_COLUMN_TEXT, row_name, graph_text("xName"), nullptr, width);
    add_graph_column(&data, OBJECT_COLUMN_TEXT, column_name, graph_text("yName"), nullptr, width);
    add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &correlation, graph_text("pCor"), "pCor", 0);
    bind_graph_data(&data, data_template, false, false);
    for (int i = 0; i < n; ++i) {
      for (int j = n - 1; j >= 0; --j) {
        copy_name(row_name, width, block.items[i]);
        copy_name(column_name, width, block.items[j]);
        // Only one of the cells (i, j) and (j, i) is stored, so the larger index has to pick the
        // row: (1, 3) and (3, 1) both read 3 * 4 / 2 + 1 = 7.
        const int high = i > j ? i : j;
        const int low = i > j ? j : i;
        correlation = r[static_cast<size_t>(high) * (high + 1) / 2 + low];
        // A NaN is passed on as it is. The test is strict: with a fuzz of 0.1, -0.05 becomes 0 and
        // 0.1 stays.
        if (!std::isnan(correlation) && std::fabs(correlation) < block.fuzz) correlation = 0.0;
        append_graph_row(&data);
      }
    }
    end_graph_data(&data);

    HostString title = nullptr;
    if (several) {
      const GroupRecord &group = state->group_model.groups[g];
      title = host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_GROUP_TITLE, block.group_var_name_length,
                                       block.group_var_name, group.value_length, group.value_text);
    } else {
      title = host_message_string(PROC_MESSAGE_CATALOGUE, MSG_HEAT_MAP);
    }
    GraphCall graph;
    begin_graph_call(&graph, graph_text("PolyCorrHeatMap"), host_message_string(PROC_MESSAGE_CATALOGUE, MSG_HEAT_MAP),
                     nullptr, graph_template, data.graph_data);
    graph_variable_string(&graph, "_Title", title);
    graph_variable_string(&graph, "_Outline", outline);
    graph_variable_string(&graph, "_Graphsize", graph_size);
    issue_graph(manager, &graph);
  }
  // The folder is null when there is a single group, which close_output_folder accepts.
  close_output_folder(folder);
  return graph_template != nullptr && data_template != nullptr ? 0 : HEAT_MAP_FAILED;
}
