/* The item statistics table (ItemStat): one table per group after the data pass,
   with each item's mean, its item-total and adjusted item-total correlations, its
   mean within each partition of the rows by total score, and the scale's alpha. */
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"
#include "output/tables/report_tables.h"

namespace {

// Computes the item statistics of all groups and then prints them, one table per group, inside a
// folder when there are several. print_group_table creates the data object, sets its title
// variables, binds columns to the fields of one RowValues, attaches the template, and then refills
// that record and appends it for each item. The current object and instance are held in the output
// context, so tables are built strictly one after another. Columns have to be complete before the
// template is attached, and rows come after that.
enum {
  MSG_ITEM_STATISTICS = 890,
  MSG_ITEM_STATISTICS_GROUP = 891,
  MSG_ALPHA_FOOTNOTE = 895,
  MSG_HEAD_ITEM_MEAN = 1010,
  MSG_HEAD_ITEM_TOTAL = 1011,
  MSG_HEAD_ADJUSTED = 1012,
  MSG_HEAD_ALPHA = 1013,
  // A base to which the partition index is added, as with the count messages: index 2 takes
  // heading 1016 and count text 1022.
  MSG_HEAD_PARTITION = 1014,  /* 1014 to 1018 */
  MSG_PARTITION_COUNT = 1020, /* 1020 to 1024 */
  MSG_GROUP_CONTENTS = 1203,
  STATISTIC_WIDTH = 10
};

HostString literal(const char *text) { return host_make_string(text, static_cast<int>(std::strlen(text))); }
HostString message(int number) { return host_message_string(PROC_MESSAGE_CATALOGUE, number); }

// Does nothing on a null object and passes a negative status to check_method_status, so callers
// need not test each step.
void call(HostObject *object, int method, int count, ObjectArg *args) {
  if (object == nullptr) return;
  const int32_t status = wobmth_A(object, nullptr, method, count, args);
  if (status < 0) check_method_status(status);
}

// The bound value is read again at each appended row, so it must outlive the table. A plain column
// uses five arguments; one with a variable uses all seven slots.
void add_statistic_column(HostObject *data, const char *name, int header, double *value, const char *variable = nullptr,
                          HostString variable_value = nullptr) {
  ObjectArg args[7];
  int n = 0;
  args[n++] = int_arg(PROP_COLUMN_TYPE, OBJECT_COLUMN_DOUBLE);
  args[n++] = address_arg(PROP_VALUE_ADDRESS, value);
  args[n++] = string_arg(PROP_LABEL, message(header));
  args[n++] = int_arg(PROP_WIDTH, STATISTIC_WIDTH);
  // Name and value go in as a pair, the name first; the partition columns use this to carry their
  // count text.
  if (variable != nullptr) {
    args[n++] = string_arg(PROP_DYNAMIC_NAME, literal(variable));
    args[n++] = string_arg(PROP_DYNAMIC_VALUE, variable_value);
  }
  args[n++] = string_arg(PROP_NAME, literal(name));
  call(data, OBJ_ADD_COLUMN, n, args);
}

// The name comes with its length because the group variable's name is stored that way. width is
// the number of bytes the column takes from value, so the buffer must hold at least that many.
void add_text_column(HostObject *data, const char *name, int name_length, int width, void *value,
                     bool group_template) {
  ObjectArg args[5];
  int n = 0;
  args[n++] = int_arg(PROP_COLUMN_TYPE, OBJECT_COLUMN_TEXT);
  args[n++] = int_arg(PROP_TEXT_LENGTH, width);
  args[n++] = address_arg(PROP_VALUE_ADDRESS, value);
  if (group_template) args[n++] = string_arg(PROP_TEMPLATE, literal("Group"));
  args[n++] = string_arg(PROP_NAME, host_make_string(name, name_length));
  call(data, OBJ_ADD_COLUMN, n, args);
}

void set_variable(HostObject *data, const char *name, HostString value) {
  ObjectArg args[2] = {string_arg(PROP_DYNAMIC_NAME, literal(name)), string_arg(PROP_DYNAMIC_VALUE, value)};
  call(data, OBJ_SET_DYNAMIC, 2, args);
}

// Each length stands directly before its text, and the message depends on that order of arguments.
HostString group_message(const ProcState *state, int number, const GroupRecord &group) {
  const ModelBlock &block = state->model_block;
  return host_message_string_args(PROC_MESSAGE_CATALOGUE, number, block.group_var_name_length, block.group_var_name,
                                  group.value_length, group.value_text);
}

/* The values of one row, bound to the table's columns. */
struct RowValues {
  // Filled over its whole size for each item, with no terminator added; the column's width decides
  // how much is shown.
  char name[NAME_FIELD_BYTES];
  char label[LABEL_FIELD_BYTES];
  double mean;
  double item_total;
  double adjusted;
  double partitions[ITEMSTAT_MAX_PARTITIONS];
  double alpha;
};

// g picks the statistics record; several adds the group column and switches the title and contents
// label to the group's wording.
void print_group_table(ProcState *state, int g, bool several) {
  OutputContext *context = state->output_context;
  const ModelBlock &block = state->model_block;
  GroupRecord &group = *item_statistics_group(state, g);
  // Statistics come from this group's own item records, while names and labels are read from the
  // shared records below; both are indexed by the same item number.
  const ItemRecord *items = item_statistics_items(state, g);
  const ItemRecord *named = state->group_model.items; /* names and labels live in the BY group's records */

  ObjectArg create[6] = {text_arg(PROP_CLASS_FAMILY, "zdx"), text_arg(PROP_OBJECT_KIND, "data"),
                         receive_arg(PROP_RECEIVES), int_arg(PROP_DATA_ROLE, -1),
                         string_arg(PROP_NAME, literal("ItemStat")), string_arg(PROP_LABEL, message(MSG_ITEM_STATISTICS))};
  // Both are cleared before the create call, so an early return leaves no object or instance of
  // the previous group behind.
  context->data_object = nullptr;
  context->table_instance = nullptr;
  const int32_t status = wobmth_A(context->manager, nullptr, OBJ_CREATE, 6, create);
  if (status < 0) check_method_status(status);
  // The received object counts only if the call succeeded.
  HostObject *data = status < 0 ? nullptr : create[2].value.object;
  if (data == nullptr) return;
  context->data_object = data;

  set_variable(data, "_title", several ? group_message(state, MSG_ITEM_STATISTICS_GROUP, group)
                                       : message(MSG_ITEM_STATISTICS));
  set_variable(data, "_cLabel", several ? group_message(state, MSG_GROUP_CONTENTS, group) : message(MSG_ITEM_STATISTICS));
  // The frequency sum is converted explicitly, so the message gets a double whatever type the
  // field has.
  set_variable(data, "_calpha", host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_ALPHA_FOOTNOTE,
                                                         static_cast<double>(group.stat_frequency_sum), group.alpha));

  // The columns keep the addresses of these fields, so the one record is reused for all rows and
  // must live until the table is finished.
  RowValues row{};
  /* The group's value text is the same on every row; the column reads it in place. */
  if (several)
    add_text_column(data, block.group_var_name, block.group_var_name_length, group.value_length,
                    const_cast<char *>(group.value_text), true);
  // The Item column is kept with at least one byte, while a label width of 0 drops the Label
  // column altogether.
  const int name_width = block.item_name_width > 0 ? block.item_name_width : 1;
  add_text_column(data, "Item", 4, name_width, row.name, false);
  if (block.item_label_width != 0) add_text_column(data, "Label", 5, block.item_label_width, row.label, false);
  add_statistic_column(data, "ItemMean", MSG_HEAD_ITEM_MEAN, &row.mean);
  add_statistic_column(data, "ItemTotalCor", MSG_HEAD_ITEM_TOTAL, &row.item_total);
  add_statistic_column(data, "AdjItemTotalCor", MSG_HEAD_ADJUSTED, &row.adjusted);
  const int partitions = group.stat_partition_count;
  // Limited by the group's count and by the array size, so no column is bound past the end of
  // row.partitions.
  for (int p = 0; p < partitions && p < ITEMSTAT_MAX_PARTITIONS; ++p) {
    // Index 0 gives column I1 with variable _GH1, and index 4 gives I5 with _GH5. The names have
    // room for a single digit.
    char name[4] = {'I', static_cast<char>('1' + p), '\0', '\0'};
    char variable[5] = {'_', 'G', 'H', static_cast<char>('1' + p), '\0'};
    const HostString count = host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_PARTITION_COUNT + p,
                                                      group.partition_frequency_sums[p]);
    add_statistic_column(data, name, MSG_HEAD_PARTITION + p, &row.partitions[p], variable, count);
  }
  {
    // Built by hand because alpha takes a format, where add_statistic_column would give it a
    // width.
    ObjectArg args[5] = {int_arg(PROP_COLUMN_TYPE, OBJECT_COLUMN_DOUBLE), address_arg(PROP_VALUE_ADDRESS, &row.alpha),
                         string_arg(PROP_LABEL, message(MSG_HEAD_ALPHA)), string_arg(PROP_FORMAT, literal("6.4")),
                         string_arg(PROP_NAME, literal("CronbachAlpha"))};
    call(data, OBJ_ADD_COLUMN, 5, args);
  }
  // Comes after the last column and before the first row, since the template is attached to the
  // finished column layout.
  instantiate_output_table(&context->manager, &context->data_object, &context->table_instance,
                           "Ordo.VEK.ItemStat");

  for (int j = 0; j < state->item_count; ++j) {
    // Blanks first, so the text columns print empty when there are no records to copy names from.
    std::memset(row.name, ' ', sizeof row.name);
    std::memset(row.label, ' ', sizeof row.label);
    if (named != nullptr) {
      std::memcpy(row.name, named[j].name, sizeof row.name);
      std::memcpy(row.label, named[j].label, sizeof row.label);
    }
    row.mean = items[j].item_mean;
    row.item_total = items[j].item_total_correlation;
    row.adjusted = items[j].adjusted_item_total_correlation;
    // Uses the same limits as the loop that added the columns, so each bound partition value is
    // refreshed for each row.
    for (int p = 0; p < partitions && p < ITEMSTAT_MAX_PARTITIONS; ++p) row.partitions[p] = items[j].partition_means[p];
    // Alpha belongs to the whole scale, so the same value is repeated on each item's row.
    row.alpha = group.alpha;
    append_output_row(data);
  }
  finish_output_table(&context->manager, &context->data_object, &context->table_instance);
}

}  // namespace

// Gives 1 without a state or output context, the code of a failed computation unchanged, and
// otherwise 0.
int print_item_statistics(ProcState *state) {
  if (state == nullptr || state->output_context == nullptr) return 1;
  // Has to run before any table, because the alpha, partition counts and item values printed below
  // are read from the records.
  if (const int result = compute_item_statistics(state); result != 0) return result;
  const bool several = state->group_model.group_count > 1 && state->group_model.groups != nullptr;
  if (!several) {
    print_group_table(state, 0, false);
    return 0;
  }
  HostObject *folder = open_output_folder(state->output_context, "Group", MSG_ITEM_STATISTICS);
  // A group marked to be skipped gets no table, and the loop carries on with the next one.
  for (int g = 0; g < state->group_model.group_count; ++g)
    if (item_statistics_group(state, g)->stat_skip == 0) print_group_table(state, g, true);
  close_output_folder(folder);
  return 0;
}
