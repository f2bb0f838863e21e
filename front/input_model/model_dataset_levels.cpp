/* The category values of the input model's items (VAR LEVINFO rows) and, with
   several groups, each group's value (GPVAR LEVINFO rows) and the categories it
   has (VAR rows with a group number): passes 3 and 4 of read_model_dataset. Two
   categories of an item, or two groups, with the same value are refused: the
   scorer would take every such response for the first of them. */
#include "front/input_model/model_dataset_levels.h"

#include <algorithm>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/input_model/model_rows.h"

namespace {

enum {
  MSG_MODEL_GROUP_WITHOUT_ROWS = 1356,
  MSG_GROUP_ROW_UNKNOWN_ITEM = 1357,
  MSG_GROUP_MORE_CATEGORIES = 1358,
  MSG_GROUP_ABSENT_UNACCOUNTED = 1359,
  MSG_GROUP_CATEGORIES_OUTSIDE = 1404,
  MSG_ITEM_WITHOUT_VALUES = 1443,
  MSG_CATEGORY_WITHOUT_VALUE = 1444,
  MSG_GROUP_WITHOUT_VALUE = 1445,
  MSG_ROW_IN_QUESTION = 1480,
  MSG_GROUPS_SAME_VALUE = 1494,
  MSG_CATEGORIES_SAME_VALUE = 1495
};

// Both bounds are allowed values, and they apply to the categories a group has, not to those of
// the item over all groups.
constexpr int kMinCategories = 2;
constexpr int kMaxCategories = 11;

// The target is blank-padded over its whole width, so a shorter value leaves nothing of a longer
// one before it. No terminator is written: readers must use the length. A blank field gives length
// 0, which the later checks take as no value given.
void copy_trimmed(char *to, int *to_length, const char *from) {
  const int length = field_length(from);
  std::memset(to, ' ', NAME_FIELD_BYTES);
  std::memcpy(to, from, static_cast<size_t>(length));
  *to_length = length;
}

/* The row's group number as a group index, or -1 (none, or not a group). */
int row_group(const InputModel &model, const ModelRowBuffer &row) {
  if (model.group_count == 1 || model_value_missing(row.group_number)) return -1;
  // Written as a negated range so that a NaN is refused too, and tested before the conversion so
  // that only a number that fits becomes an index.
  if (!(row.group_number >= 0 && row.group_number < model.group_count)) return -1;
  return model_integer_part(row.group_number);
}

// Unlike row_group this is also true for a number outside the groups, so a row with such a number
// is never mistaken for one that holds for the whole model.
bool has_group_number(const InputModel &model, const ModelRowBuffer &row) {
  return model.group_count > 1 && !model_value_missing(row.group_number);
}

/* 0 <= value < limit, as an index. */
bool index_below(double value, int limit, int *index) {
  // The index is written only on success. With a limit of 3 the values 0, 1 and 2 pass, while 3,
  // -1 and a missing value do not.
  if (model_value_missing(value) || !(value >= 0 && value < limit)) return false;
  *index = model_integer_part(value);
  return true;
}

/* Step 11: the groups, every category present until a row says otherwise. */
int allocate_groups(ProcState *state) {
  // Needs the final group_count, item_count and categories, which size every array here. An
  // earlier set of groups is released first.
  InputModel &model = state->input_model;
  HostPool *pool = state->main_pool;
  release_pool_array(pool, model.groups);
  model.groups = checked_pool_array<GroupRecord>(pool, model.group_count);
  if (model.groups == nullptr) return 1;
  for (int g = 0; g < model.group_count; ++g) {
    GroupRecord &group = model.groups[g];
    group.items = checked_pool_array<ItemRecord>(pool, model.item_count);
    group.present_counts = checked_pool_array<int32_t>(pool, model.item_count);
    group.present_flags = checked_pool_array<uint8_t *>(pool, model.item_count);
    group.present_categories = checked_pool_array<int32_t *>(pool, model.item_count);
    if (group.items == nullptr || group.present_counts == nullptr || group.present_flags == nullptr ||
        group.present_categories == nullptr)
      return 1;
    for (int i = 0; i < model.item_count; ++i) {
      const int categories = model.categories[i];
      group.present_flags[i] = checked_pool_array<uint8_t>(pool, categories);
      group.present_categories[i] = checked_pool_array<int32_t>(pool, categories);
      if (group.present_flags[i] == nullptr || group.present_categories[i] == nullptr) return 1;
      // Rows only ever clear a flag, so meeting the same row twice does no harm. The counts get no
      // such default: an item without a count row in a group is refused by check_groups.
      std::memset(group.present_flags[i], 1, static_cast<size_t>(categories));
    }
  }
  return 0;
}

/* Pass 4; value_rows: per group, the observation that gave its value. */
int read_group_rows(ProcState *state, int32_t *value_rows) {
  // Three sorts of row matter: a group's value, an item's category count in a group (estimate
  // missing), and a category the group lacks (estimate present). For an item of 4 categories, a
  // count row with number 3 and a lacking row with number 2 leave flags 1, 1, 0, 1, which
  // check_groups turns into the present categories 0, 1, 3.
  InputModel &model = state->input_model;
  const ModelRowBuffer &row = state->model_row;
  ModelRowLoop loop;
  begin_model_rows(state, &loop, false);
  while (next_model_row(&loop)) {
    int index = 0;
    if (model_row_type_is(row, "GPVAR") && subtype_is_levinfo(row)) {
      // On these rows the group's index stands in the number field, and a row that carries a group
      // number as well is passed over.
      if (has_group_number(model, row) || !index_below(row.number, model.group_count, &index)) continue;
      GroupRecord &group = model.groups[index];
      copy_trimmed(group.model_value_text, &group.model_value_length, row.var1);
      group.value_text = group.model_value_text;
      group.value_length = group.model_value_length;
      // Kept so that a duplicate value can be traced to its observation. A repeated row replaces
      // both the value and this number.
      value_rows[index] = current_model_row(state);
      continue;
    }
    if (!model_row_type_is(row, "VAR") || !field_blank(row.subtype)) continue;
    const int g = row_group(model, row);
    if (g < 0) continue;
    const int L = field_length(row.name);
    const int i = L > 0 ? find_input_item(model, row.name, L) : -1;
    if (i < 0) {
      // The row is reported and skipped; the pass goes on and its result does not change.
      host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUP_ROW_UNKNOWN_ITEM, L, row.name, model.group_count);
      name_current_model_row(state);
      continue;
    }
    GroupRecord &group = model.groups[g];
    if (model_value_missing(row.estimate)) {
      // A missing count becomes 0, which falls below kMinCategories and is refused in
      // check_groups.
      const int count = model_value_missing(row.number) ? 0 : model_integer_part(row.number);
      group.items[i].category_count = count;
      group.present_counts[i] = count;
    } else if (index_below(row.number, model.categories[i], &index)) {
      // A category number outside the item's range clears nothing; the group's count and flags
      // then have to agree without it.
      group.present_flags[i][index] = 0;
    }
  }
  return loop.failed ? 1 : 0;
}

/* Step 13. The group's category total is summed here rather than row by row: with
   BY groups the set-up pass sees every BY group's repeat of these rows. */
int check_groups(ProcState *state) {
  // Runs after read_group_rows has seen all rows, since count and lacking categories come from
  // separate rows in no assumed order. The first failure ends it with one message, leaving later
  // groups without their totals.
  InputModel &model = state->input_model;
  for (int g = 0; g < model.group_count; ++g) {
    GroupRecord &group = model.groups[g];
    if (group.model_value_length == 0) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUP_WITHOUT_VALUE, g);
      return 1;
    }
    group.category_total = 0;
    bool binary = true, polytomous = true;
    for (int i = 0; i < model.item_count; ++i) {
      const ItemRecord &item = model.items[i];
      const int count = group.present_counts[i];
      if (count < kMinCategories || count > kMaxCategories) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUP_CATEGORIES_OUTSIDE, item.name_length, item.name, g,
                     kMinCategories, kMaxCategories);
        return 1;
      }
      if (count > model.categories[i]) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUP_MORE_CATEGORIES, item.name_length, item.name, g);
        return 1;
      }
      int present = 0;
      // Ascending order matters: position k in the list is the group's k-th category, whose value
      // c is the item's own category index.
      for (int c = 0; c < model.categories[i]; ++c)
        if (group.present_flags[i][c] != 0) group.present_categories[i][present++] = c;
      // The present categories index the group's parameters: they must be as many
      // as the group's count, also when no category is said to be lacking.
      if (present != count) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUP_ABSENT_UNACCOUNTED, item.name_length, item.name, g);
        return 1;
      }
      if (count < model.categories[i]) group.some_category_absent = 1;
      group.category_total += count;
      // Counts of 2 and 4 in one group clear both flags, so neither flag can be read as the
      // opposite of the other.
      binary = binary && count == 2;
      polytomous = polytomous && count > 2;
    }
    group.all_binary = binary ? 1 : 0;
    group.all_polytomous = polytomous ? 1 : 0;
  }
  return 0;
}

// The lengths are compared first, so memcmp sees two texts of equal length. Values match byte by
// byte: "1" and "01" are different.
bool same_text(const char *a, int a_length, const char *b, int b_length) {
  return a_length == b_length && std::memcmp(a, b, static_cast<size_t>(a_length)) == 0;
}

/* Groups with the same value; false after message 1494. Sorted by value, so that
   thousands of groups cost no more than their sort. */
bool group_values_distinct(ProcState *state, const int32_t *value_rows) {
  // Sorting brings equal values side by side, so comparing neighbours is enough. Values A, B, A
  // sort to groups 0, 2, 1, and the pair 0, 2 is reported. False also comes back when the array
  // cannot be allocated.
  const InputModel &model = state->input_model;
  int32_t *order = checked_pool_array<int32_t>(state->main_pool, model.group_count);
  if (order == nullptr) return false;
  for (int g = 0; g < model.group_count; ++g) order[g] = g;
  auto before = [&](int32_t a, int32_t b) {
    const GroupRecord &x = model.groups[a], &y = model.groups[b];
    // A value that begins another sorts before it: "1" comes ahead of "10". Comparing only the
    // common length and then the lengths gives std::sort the strict order it needs.
    const int common = std::min(x.model_value_length, y.model_value_length);
    const int order_of = std::memcmp(x.model_value_text, y.model_value_text, static_cast<size_t>(common));
    if (order_of != 0) return order_of < 0;
    if (x.model_value_length != y.model_value_length) return x.model_value_length < y.model_value_length;
    // Equal values fall back on the group number, so the message names the lower group first
    // whatever the sort does.
    return a < b;
  };
  std::sort(order, order + model.group_count, before);
  bool distinct = true;
  for (int k = 1; distinct && k < model.group_count; ++k) {
    const GroupRecord &x = model.groups[order[k - 1]], &y = model.groups[order[k]];
    if (!same_text(x.model_value_text, x.model_value_length, y.model_value_text, y.model_value_length)) continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUPS_SAME_VALUE, order[k - 1], order[k], y.model_value_length,
                 y.model_value_text);
    // The later of the two observations is the one that brought in the duplicate.
    host_message(PROC_MESSAGE_CATALOGUE, MSG_ROW_IN_QUESTION,
                 std::max(value_rows[order[k - 1]], value_rows[order[k]]));
    distinct = false;
  }
  release_pool_array(state->main_pool, order);
  return distinct;
}

/* Categories of one item with the same value; false after message 1495. */
bool category_values_distinct(const ItemRecord &item, const int32_t *label_rows) {
  // Goes through the pairs until the first match. category_count must not exceed the model's count
  // for the item, by which the labels and their rows were allocated. The message counts categories
  // from 1.
  for (int k = 1; k < item.category_count; ++k)
    for (int j = 0; j < k; ++j) {
      const CategoryLabel &a = item.category_labels[j], &b = item.category_labels[k];
      if (!same_text(a.text, a.length, b.text, b.length)) continue;
      host_message(PROC_MESSAGE_CATALOGUE, MSG_CATEGORIES_SAME_VALUE, item.name_length, item.name, b.length, b.text,
                   j + 1, k + 1);
      host_message(PROC_MESSAGE_CATALOGUE, MSG_ROW_IN_QUESTION, std::max(label_rows[j], label_rows[k]));
      return false;
    }
  return true;
}

}  // namespace

// The labels stay in the main pool with the items; the three work arrays serve only this pass and
// are released at the end.
int read_category_values(ProcState *state) {
  InputModel &model = state->input_model;
  const ModelRowBuffer &row = state->model_row;
  HostPool *pool = state->main_pool;
  for (int i = 0; i < model.item_count; ++i) {
    model.items[i].category_labels = checked_pool_array<CategoryLabel>(pool, model.categories[i]);
    if (model.items[i].category_labels == nullptr) return 1;
  }
  // Entries are only ever set to 1 below, so the later test for 0 relies on the pool array
  // starting out as zeros.
  uint8_t *labelled = checked_pool_array<uint8_t>(pool, model.item_count);
  int32_t *label_rows = checked_pool_array<int32_t>(pool, model.category_total);
  int32_t **item_rows = checked_pool_array<int32_t *>(pool, model.item_count);
  if (labelled == nullptr || label_rows == nullptr || item_rows == nullptr) return 1;
  // One flat array is cut into a stretch per item: categories 3, 2, 4 start at 0, 3 and 5.
  // category_total must therefore be the sum of the items' counts.
  for (int i = 0, first = 0; i < model.item_count; first += model.categories[i], ++i) item_rows[i] = label_rows + first;
  ModelRowLoop loop;
  begin_model_rows(state, &loop, false);
  while (next_model_row(&loop)) {
    if (!model_row_type_is(row, "VAR") || !subtype_is_levinfo(row) || has_group_number(model, row)) continue;
    const int L = field_length(row.name);
    const int i = L > 0 ? find_input_item(model, row.name, L) : -1;
    int j = 0;
    // Rows for an unknown item or a category out of range are passed over without a message; a
    // category left without a value shows up in the checks below.
    if (i < 0 || !index_below(row.number, model.categories[i], &j)) continue;
    CategoryLabel &label = model.items[i].category_labels[j];
    // When the same category comes again, the last row wins, and its observation number with it.
    copy_trimmed(label.text, &label.length, row.var1);
    item_rows[i][j] = current_model_row(state);
    labelled[i] = 1;
  }
  // From here failures are carried in result instead of returned, so that the work arrays are
  // released on every path.
  int result = loop.failed ? 1 : 0;
  for (int i = 0; result == 0 && i < model.item_count; ++i) {
    const ItemRecord &item = model.items[i];
    // An item with no usable row at all gets this one message in place of one about its first
    // category.
    if (labelled[i] == 0) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_ITEM_WITHOUT_VALUES, item.name_length, item.name);
      result = 1;
    }
    for (int j = 0; result == 0 && j < model.categories[i]; ++j)
      if (item.category_labels[j].length == 0) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_CATEGORY_WITHOUT_VALUE, item.name_length, item.name, j + 1);
        result = 1;
      }
    // Comes after the search for empty values, because two categories without a value would
    // compare as equal.
    if (result == 0 && !category_values_distinct(item, item_rows[i])) result = 1;
  }
  release_pool_array(pool, item_rows);
  release_pool_array(pool, label_rows);
  release_pool_array(pool, labelled);
  return result;
}

int read_group_structure(ProcState *state, const uint8_t *group_seen) {
  InputModel &model = state->input_model;
  // This message does not stop the read by itself; whether the group can be used is settled by
  // check_groups.
  for (int g = 0; g < model.group_count; ++g)
    if (group_seen[g] == 0) host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_GROUP_WITHOUT_ROWS, g);
  if (allocate_groups(state) != 0) return 1;
  int32_t *value_rows = checked_pool_array<int32_t>(state->main_pool, model.group_count);
  if (value_rows == nullptr) return 1;
  // The order is fixed: the rows fill what check_groups tests, and it refuses empty group values
  // before group_values_distinct could take two of them for duplicates.
  int result = read_group_rows(state, value_rows);
  if (result == 0) result = check_groups(state);
  if (result == 0 && !group_values_distinct(state, value_rows)) result = 1;
  release_pool_array(state->main_pool, value_rows);
  return result;
}
