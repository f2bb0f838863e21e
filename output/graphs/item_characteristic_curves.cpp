/* Item characteristic curves: the probability of each response category across
   the trait range, one graph per item (UNPACK) or up to six items to a panel
   graph. Two-category items show the curve of their upper category only: the
   lower one is written with a missing category value. The legend names each
   curve by its category's formatted value in the data ("_legend" followed by the
   curve's key). */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/model/item_records.h"
#include "include/missing_values.h"
#include "output/graphs/curve_common.h"
#include "output/graphs/graph_objects.h"
#include "output/graphs/item_curves.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"

namespace {

// Evaluates category probabilities over a grid of trait values and sends them to the output as
// long data for one item or as wide data for a panel of items. The entry point at the end checks
// that item estimates and an output context exist, then picks one of the two layouts from the
// print flags. In both, a pool buffer is bound to the columns once and overwritten before each
// appended row, so it has to outlive the data object. The graph is issued after its data object is
// closed, with variables for range, titles and difficulties and with legend entries whose keys
// must equal the keys written in the rows.
enum {
  MSG_PANEL_LABEL = 810,
  MSG_PANEL_NUMBER = 811,
  MSG_ITEM_TITLE = 812,
  MSG_ITEM_FOLDER = 813,
  MSG_PANEL_FOLDER = 814,
  MSG_DIFFICULTY = 815,
  NAME_BYTES = 32,
  // Room for one full-length value per panel slot plus a separator each, which is the most
  // add_legend_entry can write.
  LEGEND_TEXT_BYTES = CURVE_PANEL_SLOTS * (NAME_FIELD_BYTES + 1)
};

const char *const kDataTemplate = "Ordo.VEK.ItemCharCurve";
const char *const kItemTemplate = "Ordo.VEK.Graphics.ItemCharCurvePlot";
const char *const kPanelTemplate = "Ordo.VEK.Graphics.ItemCharCurvePanel";

// With two categories, k = 0 gives missing and k = 1 gives 1; with three, the values are 0, 1 and
// 2.
double category_value(int k, int categories) { return k == 0 && categories == 2 ? MISSING_STANDARD : k; }

// A null label together with the value 0.0 means that the item has no single difficulty, which is
// different from a computed difficulty of zero.
struct Difficulty {
  double value;
  HostString label;
};

/* The point where a two-category item's curve crosses one half of its range. */
Difficulty item_difficulty(const ItemRecord &item, const ItemWork &work) {
  const double slope = work.slopes[0].value;
  // More than two categories means several thresholds and no single crossing point. The negated
  // comparison also turns away a NaN slope, along with slopes too close to zero to divide by.
  if (item.category_count > 2 || !(std::fabs(slope) > DBL_MIN)) return {0.0, nullptr};
  // The threshold is on the scale of slope times trait, so dividing by the slope brings it back to
  // the trait scale: threshold 1.2 and slope 0.8 give 1.5.
  const double difficulty = work.thresholds[0].value / slope;
  return {difficulty, host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_DIFFICULTY, difficulty)};
}

/* Formatted value of category k of item i, trimmed; null when the levels are not
   at hand. */
const char *category_text(ProcState *state, int i, int k, int *length) {
  // Each link from the levels instance to the value record may be absent, and each is tested
  // before it is used. On these null returns *length is left untouched, so the caller sets it to 0
  // beforehand.
  LevelsInstance *levels = state->levels_instance;
  const LevelsOperations *ops = levels != nullptr ? levels->operations : nullptr;
  if (ops == nullptr || ops->get_variable == nullptr) return nullptr;
  const LevelValueRecord *value = ops->get_variable(levels, nullptr, ROLE_ITEM, i, 0);
  if (value == nullptr || value->levels == nullptr) return nullptr;
  const char *text = formatted_level_text(value, k, length);
  while (*length > 0 && text[*length - 1] == ' ') --*length;
  // Trimming changes only *length, not the text, so the result must be read by length and not as a
  // NUL-terminated string. A value of blanks alone ends with length 0.
  return text;
}

/* "_legend<key>": the formatted values of category k of the items first .. end - 1
   that have it, the distinct ones joined by "/". */
void add_legend_entry(GraphCall *graph, ProcState *state, int first, int end, int k, int key) {
  // Holds pointers to the distinct values and their lengths; the text itself is copied only once
  // all items have been looked at. The slot bound in the loop keeps both arrays within their size.
  const char *values[CURVE_PANEL_SLOTS];
  int lengths[CURVE_PANEL_SLOTS];
  int distinct = 0;
  for (int i = first; i < end && i - first < CURVE_PANEL_SLOTS; ++i) {
    int length = 0;
    // An item with too few categories is passed over before its levels are asked for, so k is
    // never out of range for the item.
    const char *value = state->model_block.items[i].category_count > k ? category_text(state, i, k, &length) : nullptr;
    if (value == nullptr || length <= 0) continue;
    // Cutting before the comparison keeps the joined text within LEGEND_TEXT_BYTES. It also means
    // that values agreeing in their first NAME_FIELD_BYTES bytes count as the same one.
    if (length > NAME_FIELD_BYTES) length = NAME_FIELD_BYTES;
    bool seen = false;
    for (int d = 0; d < distinct && !seen; ++d)
      seen = lengths[d] == length && std::memcmp(values[d], value, static_cast<size_t>(length)) == 0;
    if (seen) continue;
    values[distinct] = value;
    lengths[distinct++] = length;
  }
  // When no value is at hand no variable is added at all, rather than an empty one.
  if (distinct == 0) return;
  char text[LEGEND_TEXT_BYTES];
  int used = 0;
  for (int d = 0; d < distinct; ++d) {
    // Items with the values Yes, No and Yes give "Yes/No": the separator goes before every value
    // but the first, and first appearance sets the order.
    if (d > 0) text[used++] = '/';
    std::memcpy(text + used, values[d], static_cast<size_t>(lengths[d]));
    used += lengths[d];
  }
  char name[NAME_BYTES];
  graph_indexed_name(name, NAME_BYTES, "_legend", key);
  graph_variable_string(graph, name, host_make_string(text, used));
}

int largest_category_count(const ModelBlock &block) {
  // Starting at 2 makes 2 the smallest result, also for a block without items; plot_panels tests
  // for exactly 2 to recognise a block with no item above two categories.
  int largest = 2;
  for (int i = 0; i < block.item_count; ++i)
    if (block.items[i].category_count > largest) largest = block.items[i].category_count;
  return largest;
}

int plot_each_item(ProcState *state, const ItemWork *work, HostString data_template, HostString item_template) {
  const ModelBlock &block = state->model_block;
  const double low = block.xview[XVIEW_ICC_MIN];
  const double high = block.xview[XVIEW_ICC_MAX];
  // One row of trait, probability and category serves all items in turn. Every item's columns
  // point into it, so it is released only after the last data object has been ended.
  auto *row = static_cast<double *>(curve_pool_block(state, 3, sizeof(double)));
  if (row == nullptr) return CURVE_POOL_FAILED;
  HostObject *manager = state->output_context->manager;
  HostObject *folder = open_output_folder(state->output_context, "ICCPlots", MSG_ITEM_FOLDER);
  for (int i = 0; i < block.item_count; ++i) {
    const ItemRecord &item = block.items[i];
    GraphData data;
    begin_graph_data(manager, graph_text("ItemCharCurveData"), &data);
    add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[0], graph_text("Trait"), "Trait", 0);
    add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[1], graph_text("Prob"), "Prob", 0);
    add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[2], graph_text("Category"), "Category", 0);
    bind_graph_data(&data, data_template, false, false);
    // Categories are the outer loop, so the points of one curve follow each other in rising trait
    // order. Both ends of the range are admitted, and a low above high gives no rows.
    for (int k = 0; k < item.category_count; ++k) {
      for (double theta = low; theta <= high; theta += CURVE_TRAIT_STEP) {
        row[0] = theta;
        row[1] = curve_category_probability(block, i, work[i], k, theta);
        row[2] = category_value(k, item.category_count);
        append_graph_row(&data);
      }
    }
    end_graph_data(&data);

    const Difficulty difficulty = item_difficulty(item, work[i]);
    GraphCall graph;
    begin_graph_call(&graph, graph_text("ItemCharCurve"), curve_item_name(block, i), nullptr, item_template,
                     data.graph_data);
    graph_variable_string(&graph, "_title", host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_ITEM_TITLE,
                                                                     item.name_length, item.name));
    graph_variable_int(&graph, "_level", item.category_count);
    graph_variable_double(&graph, "_dif", difficulty.value);
    graph_variable_string(&graph, "_difLabel", difficulty.label);
    graph_variable_double(&graph, "_xmin", low);
    graph_variable_double(&graph, "_xmax", high);
    // Category 0 of a two-category item has no visible curve, so its legend starts at 1. The key
    // is k itself, the same number the Category column holds for the curve.
    for (int k = item.category_count == 2 ? 1 : 0; k < item.category_count; ++k)
      add_legend_entry(&graph, state, i, i + 1, k, k);
    issue_graph(manager, &graph);
  }
  close_output_folder(folder);
  curve_pool_release(state, row);
  return 0;
}

/* What a panel graph keeps of each of its items for the graph's variables. */
struct PanelSlots {
  // Four parallel arrays of CURVE_PANEL_SLOTS entries, indexed by the item's position within the
  // panel and not by its number in the model.
  int *levels;
  HostString *names;
  HostString *difficulty_labels;
  double *difficulties;
};

void add_panel_variables(GraphCall *graph, const CurvePanelLayout &layout, int items_in_panel, int most_levels,
                         const PanelSlots &slots, double low, double high) {
  char name[NAME_BYTES];
  graph_variable_int(graph, "_nItem", items_in_panel);
  graph_variable_int(graph, "_nPlot", layout.per_panel);
  graph_variable_int(graph, "_nRow", layout.rows);
  graph_variable_int(graph, "_nCol", layout.columns);
  graph_variable_int(graph, "_nMaxLev", most_levels);
  // All slots are sent, whatever the number of items in the panel, so the set of variable names is
  // the same for each panel; _nItem tells how many slots the panel fills.
  for (int j = 0; j < CURVE_PANEL_SLOTS; ++j) {
    graph_indexed_name(name, NAME_BYTES, "_level", j);
    graph_variable_int(graph, name, slots.levels[j]);
  }
  for (int j = 0; j < CURVE_PANEL_SLOTS; ++j) {
    graph_indexed_name(name, NAME_BYTES, "_item", j);
    graph_variable_string(graph, name, slots.names[j]);
  }
  for (int j = 0; j < CURVE_PANEL_SLOTS; ++j) {
    graph_indexed_name(name, NAME_BYTES, "_dif", j);
    graph_variable_double(graph, name, slots.difficulties[j]);
  }
  for (int j = 0; j < CURVE_PANEL_SLOTS; ++j) {
    graph_indexed_name(name, NAME_BYTES, "_difLabel", j);
    graph_variable_string(graph, name, slots.difficulty_labels[j]);
  }
  graph_variable_string(graph, "_height", graph_text(curve_panel_height(layout)));
  graph_variable_double(graph, "_xmin", low);
  graph_variable_double(graph, "_xmax", high);
}

int plot_panels(ProcState *state, const ItemWork *work, HostString data_template, HostString panel_template) {
  const ModelBlock &block = state->model_block;
  const double low = block.xview[XVIEW_ICC_MIN];
  const double high = block.xview[XVIEW_ICC_MAX];
  const int n = block.item_count;
  const CurvePanelLayout layout = curve_panel_layout(n);
  // Taken over the whole block and not per panel, so every panel writes the same number of levels
  // and uses the same keys. The panel's own maximum is found separately and sent as _nMaxLev.
  const int levels_of_all = largest_category_count(block);
  PanelSlots slots;
  slots.levels = static_cast<int *>(curve_pool_block(state, CURVE_PANEL_SLOTS, sizeof(int)));
  slots.names = static_cast<HostString *>(curve_pool_block(state, CURVE_PANEL_SLOTS, sizeof(HostString)));
  slots.difficulty_labels = static_cast<HostString *>(curve_pool_block(state, CURVE_PANEL_SLOTS, sizeof(HostString)));
  slots.difficulties = static_cast<double *>(curve_pool_block(state, CURVE_PANEL_SLOTS, sizeof(double)));
  if (slots.levels == nullptr || slots.names == nullptr || slots.difficulty_labels == nullptr ||
      slots.difficulties == nullptr)
    return CURVE_POOL_FAILED;

  HostObject *manager = state->output_context->manager;
  HostObject *folder = n > 0 ? open_output_folder(state->output_context, "ICCPanel", MSG_PANEL_FOLDER) : nullptr;
  double *row = nullptr;
  int *indexes = nullptr;
  // Declared outside the loop because a column is bound to its address; it takes the 0-based panel
  // number before any row is appended.
  int32_t panel_number = 0;
  for (int p = 0; n > 0 && p < layout.panels; ++p) {
    const int first = curve_panel_first(layout, p);
    const int m = curve_panel_end(layout, p, n) - first;
    // The buffers are sized for the panel's own item count, so they are replaced for each panel.
    // The previous panel's data object has been ended by now and no longer needs the old
    // addresses.
    curve_pool_release(state, row);
    curve_pool_release(state, indexes);
    // The layout is the trait in row[0], then a probability and category pair per item: item j has
    // row[1 + 2j] and row[2 + 2j]. Six items need 13 doubles.
    row = static_cast<double *>(curve_pool_block(state, 1 + 2 * static_cast<size_t>(m), sizeof(double)));
    indexes = static_cast<int *>(curve_pool_block(state, static_cast<size_t>(m), sizeof(int)));
    if (row == nullptr || indexes == nullptr) {
      close_output_folder(folder);
      return CURVE_POOL_FAILED;
    }
    GraphData data;
    begin_graph_data(manager, graph_numbered_text("ItemCharCurveDataI%d", p), &data);
    panel_number = p;
    add_graph_column(&data, OBJECT_COLUMN_INTEGER, &panel_number, graph_text("Panel"), "Panel", 0);
    add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[0], graph_text("Trait"), "Trait", 0);
    int most_levels = 0;
    for (int j = 0; j < m; ++j) {
      const int i = first + j;
      add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[1 + 2 * j], graph_numbered_text("ProbI%d", j), "Prob", 0);
      add_graph_column(&data, OBJECT_COLUMN_DOUBLE, &row[2 + 2 * j], graph_numbered_text("CategoryI%d", j),
                       "Category", 0);
      add_graph_column(&data, OBJECT_COLUMN_INTEGER, &indexes[j], graph_numbered_text("IndexI%d", j), "Index", 0);
      const Difficulty difficulty = item_difficulty(block.items[i], work[i]);
      slots.names[j] = curve_item_name(block, i);
      slots.levels[j] = block.items[i].category_count;
      slots.difficulties[j] = difficulty.value;
      slots.difficulty_labels[j] = difficulty.label;
      if (slots.levels[j] > most_levels) most_levels = slots.levels[j];
    }
    bind_graph_data(&data, data_template, true, false);
    // Each row carries one level at one trait value for all the panel's items side by side, so the
    // level loop runs to the largest count even where some items have fewer categories.
    for (int level = 0; level < levels_of_all; ++level) {
      for (double theta = low; theta <= high; theta += CURVE_TRAIT_STEP) {
        row[0] = theta;
        for (int j = 0; j < m; ++j) {
          const int i = first + j;
          const int categories = block.items[i].category_count;
          if (level < categories) {
            row[1 + 2 * j] = curve_category_probability(block, i, work[i], level, theta);
            row[2 + 2 * j] = category_value(level, categories);
            // When the largest count is 2, both levels get key 1, since only the upper category is
            // drawn. Otherwise the key is the level plus one, so level 2 has key 3.
            indexes[j] = levels_of_all == 2 ? 1 : level + 1;
          } else {
            // An item without this level still has columns in the row and must fill them, or the
            // values of its last real level would be appended again. With counts 2 and 4 in a
            // panel, levels 2 and 3 of the first item are written as probability 0 with a missing
            // category.
            row[1 + 2 * j] = 0.0;
            row[2 + 2 * j] = MISSING_STANDARD;
            indexes[j] = level + 1;
          }
        }
        append_graph_row(&data);
      }
    }
    end_graph_data(&data);

    GraphCall graph;
    begin_graph_call(&graph, graph_text("ItemCharCurve"), host_message_string(PROC_MESSAGE_CATALOGUE, MSG_PANEL_LABEL),
                     host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_PANEL_NUMBER, p + 1), panel_template,
                     data.graph_data);
    add_panel_variables(&graph, layout, m, most_levels, slots, low, high);
    /* The curves' keys are their IndexI values. */
    if (levels_of_all == 2) {
      // The legend entry takes the text of category 1 under key 1, the key that both levels were
      // written with above.
      add_legend_entry(&graph, state, first, first + m, 1, 1);
    } else {
      for (int level = 0; level < levels_of_all; ++level) add_legend_entry(&graph, state, first, first + m, level, level + 1);
    }
    issue_graph(manager, &graph);
  }
  close_output_folder(folder);
  curve_pool_release(state, row);
  curve_pool_release(state, indexes);
  curve_pool_release(state, slots.levels);
  curve_pool_release(state, slots.names);
  curve_pool_release(state, slots.difficulty_labels);
  curve_pool_release(state, slots.difficulties);
  return 0;
}

}  // namespace

int plot_item_characteristic_curves(ProcState *state) {
  const ItemWork *work = curve_item_work(state);
  // The context is tested here because both plotting functions read its manager without a further
  // check.
  if (work == nullptr || state->output_context == nullptr) return CURVE_NO_DATA;
  const uint8_t *flags = state->model_block.print_flags;
  const HostString data_template = graph_text(kDataTemplate);
  // Either flag is enough for separate graphs: the general one or the one for these curves alone.
  if (flags[PRINT_UNPACK] != 0 || flags[PRINT_ICC_UNPACK] != 0) {
    const HostString item_template = graph_text(kItemTemplate);
    if (data_template == nullptr || item_template == nullptr) return CURVE_NO_DATA;
    return plot_each_item(state, work, data_template, item_template);
  }
  const HostString panel_template = graph_text(kPanelTemplate);
  if (data_template == nullptr || panel_template == nullptr) return CURVE_NO_DATA;
  return plot_panels(state, work, data_template, panel_template);
}
