/* build_item_records: for one BY group, the item records with their levels and
   level frequencies, and with a GROUP variable one GroupRecord per level with the
   categories present in it, counted in one pass over the view "Initial Model".
   Every block comes from the BY pool. */
#include "front/model/item_records.h"

#include <cmath>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/statements/option_codes.h"

namespace {

// Turns the levels computed by the levels instance into the tables that later model steps read.
// build_item_records runs the steps in a fixed order: compute levels, reset state, describe the
// items, refuse nominal ones, allocate groups, take the item categories, then count and mark what
// each group contains. Results live in state->group_model, with pointers and summary flags
// repeated in state->model_block, so the two have to be kept in step. The first step that fails
// ends the build with a nonzero result and leaves the tables partly filled.
constexpr int kMaxGroups = 9999;
constexpr char16_t kInitialModelView[] = u"Initial Model";
// Counted in char16_t units without the terminator: seven for the first word, one blank, five for
// the second. It has to follow any change to the name above.
constexpr int kInitialModelViewLength = 13;

// Numbers looked up in PROC_MESSAGE_CATALOGUE. The arguments of each host_message call must match
// the message in number and order, which the compiler does not check here.
enum {
  MSG_LEVELS_FAILED = 107,
  MSG_LEVEL_WITHOUT_OBSERVATION = 137,
  MSG_TOO_MANY_GROUPS = 207,
  MSG_BINARY_CATEGORY_ABSENT = 208,
  MSG_CATEGORY_ABSENT = 209,
  MSG_NOMINAL_ITEM = 217
};

// A count of zero or less still asks for one element, so a null result means a failed allocation
// and not an empty array. Callers rely on the zero fill: frequencies are added up from 0 and
// presence flags are only ever set to 1.
template <typename T>
T *by_array(ProcState *state, int count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
  return static_cast<T *>(state->by_pool->pool_alloc(state->by_pool, sizeof(T) * n, ALLOC_ZEROED));
}

// The pointer is taken by reference and cleared even when there is no pool, so a second call does
// nothing.
template <typename T>
void release(ProcState *state, T *&block) {
  if (block != nullptr && state->by_pool != nullptr) state->by_pool->pool_free(state->by_pool, block);
  block = nullptr;
}

// Blanks and NULs are dropped from the end only, so "AB  " with length 4 gives 2 and an all-blank
// text gives 0.
int trimmed_length(const char *text, int length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return length;
}

// The field is padded with blanks and gets no terminating NUL, so it must be read together with
// its length. Longer names are cut to NAME_FIELD_BYTES, and with a length of zero or less the name
// pointer is not touched.
void copy_name(char *field, int *field_length, const char *name, int length) {
  if (length > NAME_FIELD_BYTES) length = NAME_FIELD_BYTES;
  if (length < 0) length = 0;
  std::memset(field, ' ', NAME_FIELD_BYTES);
  if (length > 0) std::memcpy(field, name, static_cast<size_t>(length));
  *field_length = length;
}

/* Step 3: what the DATA= description and the analysis-variable entry give. */
int describe_items(ProcState *state, ItemRecord *items) {
  ModelBlock &block = state->model_block;
  const NameEntry *entries = state->roles.var.names;
  bool all_numeric = true;
  for (int i = 0; i < state->item_count; ++i) {
    ItemRecord &item = items[i];
    HostVarInfo *info = nullptr;
    // Position i runs in parallel through the variable numbers, the role entries and the links, so
    // all of them must keep the same item order.
    const int number = state->item_variable_numbers[i];
    if (host_describe_variable(state->options.data, number, &info) != 0 || info == nullptr) return 1;
    item.numeric = info->type == HOST_VAR_NUMERIC ? 1 : 0;
    all_numeric = all_numeric && item.numeric;
    if (info->label != nullptr && info->label_length > 0) {
      const int length = info->label_length < LABEL_FIELD_BYTES ? info->label_length : LABEL_FIELD_BYTES;
      std::memcpy(item.label, info->label, static_cast<size_t>(length));
      item.label_length = length;
      // Keeps the widest stored label. The comparison only works because build_item_records sets
      // the width back to 0 for each BY group.
      if (length > block.item_label_width) block.item_label_width = length;
    }
    item.variable_number = number;
    // Without role entries the item falls back to the graded model and is marked as using the
    // default.
    item.response_model = entries != nullptr ? entries[i].code : MODEL_GRADED;
    item.default_model = entries != nullptr ? static_cast<uint8_t>(entries[i].flag != 0) : 1;
    item.link = block.item_links != nullptr ? block.item_links[i] : block.default_link;
    // take_item_levels later overwrites this name with the one in the level record. It is needed
    // already here because reject_nominal_items prints it in between.
    copy_name(item.name, &item.name_length, info->name, info->name_length);
  }
  block.all_numeric = all_numeric ? 1 : 0;
  return 0;
}

/* Step 4: one GroupRecord per level of the GROUP variable. */
int build_groups(ProcState *state, LevelsInstance *levels) {
  GroupModel &model = state->group_model;
  ModelBlock &block = state->model_block;
  const LevelsOperations *ops = levels->operations;
  // Without a view the record is used for its table of levels. count_group_categories passes a
  // view to the same operation to get the current observation's value.
  const LevelValueRecord *value = ops->get_variable != nullptr ? ops->get_variable(levels, nullptr, ROLE_GROUP, 0, 0) : nullptr;
  if (value == nullptr || value->levels == nullptr) return 1;
  const int count = value->levels->level_count;
  model.group_var_type = value->type;
  block.group_var_type = value->type;
  // The limit itself is refused, so 9998 levels are the most that pass. gather_group_layout
  // applies the same bound.
  if (count >= kMaxGroups) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_TOO_MANY_GROUPS);
    return 1;
  }
  const int items = state->item_count;
  GroupRecord *groups = by_array<GroupRecord>(state, count);
  if (groups == nullptr) return 1;
  // Starts at 1, so the width stays at least 1 even when every group text is blank.
  block.group_value_width = 1;
  for (int g = 0; g < count; ++g) {
    GroupRecord &group = groups[g];
    // Only the arrays with one slot per item are made here. The blocks behind the pointers follow
    // once their size is known: flags and frequencies in take_item_levels, category lists in
    // find_present_categories.
    group.present_flags = by_array<uint8_t *>(state, items);
    group.category_frequencies = by_array<int64_t *>(state, items);
    group.present_counts = by_array<int32_t>(state, items);
    group.present_categories = by_array<int32_t *>(state, items);
    group.items = by_array<ItemRecord>(state, items);
    if (group.present_flags == nullptr || group.category_frequencies == nullptr || group.present_counts == nullptr ||
        group.present_categories == nullptr || group.items == nullptr)
      return 1;
    if (value->type == HOST_VAR_NUMERIC && value->levels->values != nullptr)
      group.numeric_value = value->levels->values[g];
    int length = 0;
    const char *text = formatted_level_text(value, g, &length);
    // The text points into the level table and a fixed-width one has no NUL after its trimmed
    // length. The extra zeroed byte terminates the copy.
    char *copy = by_array<char>(state, length + 1);
    if (copy == nullptr) return 1;
    std::memcpy(copy, text, static_cast<size_t>(length));
    group.value_text = copy;
    group.value_length = length;
    if (length > block.group_value_width) block.group_value_width = length;
  }
  // The groups are published only when every record is complete; after an earlier return
  // model.groups is still null.
  model.groups = groups;
  model.group_count = count;
  block.groups = groups;
  block.group_count = count;
  // A GROUP variable with a single level still has a GroupRecord and is still counted, but does
  // not make the model multi-group.
  block.multi_group = count > 1 ? 1 : 0;
  return 0;
}

/* Step 5: names, category counts and level frequencies from the levels instance. */
int take_item_levels(ProcState *state, LevelsInstance *levels, ItemRecord *items) {
  GroupModel &model = state->group_model;
  ModelBlock &block = state->model_block;
  const LevelsOperations *ops = levels->operations;
  for (int i = 0; i < state->item_count; ++i) {
    ItemRecord &item = items[i];
    const LevelValueRecord *value = ops->get_variable != nullptr ? ops->get_variable(levels, nullptr, ROLE_ITEM, i, 0) : nullptr;
    if (value == nullptr || value->levels == nullptr) return 1;
    copy_name(item.name, &item.name_length, value->name, value->name_length);
    if (item.name_length > block.item_name_width) block.item_name_width = item.name_length;
    const int categories = value->levels->level_count;
    item.category_count = categories;
    model.category_counts[i] = categories;
    // Without a GROUP variable group_count is 1 while groups is null, so the pointer has to be
    // tested as well as the count.
    for (int g = 0; g < model.group_count && model.groups != nullptr; ++g) {
      model.groups[g].present_flags[i] = by_array<uint8_t>(state, categories);
      model.groups[g].category_frequencies[i] = by_array<int64_t>(state, categories);
      if (model.groups[g].present_flags[i] == nullptr || model.groups[g].category_frequencies[i] == nullptr) return 1;
    }
    // The item record and the model each own a separate block with the same numbers; a change to
    // one does not show in the other.
    item.category_frequencies = by_array<int64_t>(state, categories);
    model.category_frequencies[i] = by_array<int64_t>(state, categories);
    if (item.category_frequencies == nullptr || model.category_frequencies[i] == nullptr) return 1;
    for (int c = 0; c < categories; ++c) {
      const int64_t frequency = value->levels->frequencies != nullptr ? value->levels->frequencies[c] : 0;
      // Maps table order to category order. Frequencies 5, 7, 9 with positions 2, 0, 1 are stored
      // as 7, 9, 5; without positions the order is kept.
      const int position = value->levels->positions != nullptr ? value->levels->positions[c] : c;
      // A missing frequency array reads as 0 and so ends here too. The range test keeps the two
      // stores below inside their blocks.
      if (frequency <= 0 || position < 0 || position >= categories) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_LEVEL_WITHOUT_OBSERVATION);
        return 1;
      }
      item.category_frequencies[position] = frequency;
      model.category_frequencies[i][position] = frequency;
    }
    model.category_total += categories;
  }
  // Both flags need at least one item and can both end false, as with one item of two categories
  // and another of three.
  bool binary = state->item_count > 0;
  bool polytomous = state->item_count > 0;
  for (int i = 0; i < state->item_count; ++i) {
    binary = binary && items[i].category_count == 2;
    polytomous = polytomous && items[i].category_count > 2;
  }
  block.all_binary = binary ? 1 : 0;
  block.all_polytomous = polytomous ? 1 : 0;
  return 0;
}

/* Step 7: per-group category frequencies from one pass over the view. */
int count_group_categories(ProcState *state, LevelsInstance *levels) {
  GroupModel &model = state->group_model;
  const LevelsOperations *ops = levels->operations;
  if (ops->open_view == nullptr || ops->rewind_observations == nullptr || ops->next_observation == nullptr ||
      ops->load_observation == nullptr || ops->get_variable == nullptr)
    return 1;
  // The view receives each loaded observation; the calls that pass it read the current values from
  // there.
  LevelsView *view = ops->open_view(levels, kInitialModelView, kInitialModelViewLength);
  if (view == nullptr) return 1;
  if (const int status = ops->rewind_observations(levels); status != 0) return status;
  while (ops->next_observation(levels) != 0) {
    ops->load_observation(levels, view);
    const LevelValueRecord *group = ops->get_variable(levels, view, ROLE_GROUP, 0, 0);
    if (group == nullptr) return 1;
    const LevelValueRecord *freq = ops->get_variable(levels, view, ROLE_FREQ, 0, 0);
    const int status = view->status;
    double weight = 0;
    // Frequencies are cut to whole numbers: 2.7 counts as 2, while 0.5 becomes 0 and the
    // observation is skipped. Without a FREQ variable each observation counts once.
    if ((status & OBS_BAD_FREQ) == 0) weight = freq != nullptr ? std::floor(freq->value) : 1.0;
    // Written as !(weight > 0) so that a NaN frequency is skipped as well. A bad weight drops the
    // observation although the weight value plays no part in these counts.
    if ((status & (OBS_BAD_GROUP | OBS_BAD_WEIGHT | OBS_BAD_FREQ)) != 0 || !(weight > 0)) continue;
    const int g = group->level_index;
    if (g < 0 || g >= model.group_count) continue;
    GroupRecord &record = model.groups[g];
    // Added before the items are looked at, so the total includes observations with an unusable
    // item value and can exceed the sum of one item's frequencies.
    record.frequency_total += static_cast<int64_t>(weight);
    for (int i = 0; i < state->item_count; ++i) {
      const LevelValueRecord *item = ops->get_variable(levels, view, ROLE_ITEM, i, 0);
      if (item == nullptr) return 1;
      const int c = item->level_index;
      // An index outside the categories leaves out this item only; the observation still counts
      // for the others.
      if (c >= 0 && c < model.category_counts[i]) record.category_frequencies[i][c] += static_cast<int64_t>(weight);
    }
  }
  return 0;
}

/* The two neighbouring category numbers message 209 names. */
void neighbours(int c, int count, int *first, int *second) {
  if (c == 0) {
    *first = 1;
    *second = 2;
  } else if (c == count - 1) {
    *first = c - 1;
    *second = c;
  } else {
    *first = c;
    *second = c + 1;
  }
}

/* Step 8: present categories of every item in every group. */
int find_present_categories(ProcState *state, LevelsInstance *levels) {
  // Needs the finished counts of count_group_categories, since a frequency of 0 is read as an
  // absent category.
  GroupModel &model = state->group_model;
  const ModelBlock &block = state->model_block;
  for (int g = 0; g < model.group_count; ++g) {
    GroupRecord &group = model.groups[g];
    bool binary = state->item_count > 0;
    bool polytomous = state->item_count > 0;
    group.category_total = 0;
    for (int i = 0; i < state->item_count; ++i) {
      const ItemRecord &item = model.items[i];
      const int categories = model.category_counts[i];
      int present = 0;
      for (int c = 0; c < categories; ++c) {
        if (group.category_frequencies[i][c] != 0) {
          group.present_flags[i][c] = 1;
          ++present;
          continue;
        }
        // A two-category item that lacks one in some group stops the build. With more categories
        // the gap is only reported and the group goes on with those it has.
        if (categories == 2) {
          host_message(PROC_MESSAGE_CATALOGUE, MSG_BINARY_CATEGORY_ABSENT, item.name_length, item.name,
                       group.value_length, group.value_text);
          return 1;
        }
        group.some_category_absent = 1;
        const LevelValueRecord *value = levels->operations->get_variable(levels, nullptr, ROLE_ITEM, i, 0);
        int text_length = 0;
        const char *text = value != nullptr ? formatted_level_text(value, c, &text_length) : "";
        int first = 0;
        int second = 0;
        neighbours(c, categories, &first, &second);
        host_message(PROC_MESSAGE_CATALOGUE, MSG_CATEGORY_ABSENT, item.name_length, item.name,
                     block.group_var_name_length, block.group_var_name, group.value_length, group.value_text, c + 1,
                     text_length, text, first, second);
      }
      group.present_counts[i] = present;
      // The group's own item record gets the reduced count, while model.items keeps the count over
      // all groups.
      group.items[i].category_count = present;
      group.present_categories[i] = by_array<int32_t>(state, present);
      if (group.present_categories[i] == nullptr) return 1;
      // Packs the zero-based numbers of the present categories: flags 1, 0, 1, 1 give the list 0,
      // 2, 3 with a count of 3.
      for (int c = 0, k = 0; c < categories; ++c)
        if (group.present_flags[i][c] != 0) group.present_categories[i][k++] = c;
      group.category_total += present;
      // Judged by what the group contains, so a three-category item with only two present counts
      // as binary in this group.
      binary = binary && present == 2;
      polytomous = polytomous && present > 2;
    }
    group.all_binary = binary ? 1 : 0;
    group.all_polytomous = polytomous ? 1 : 0;
  }
  return 0;
}

}  // namespace

// The result points into the record's text area and lives no longer than that. value->levels must
// not be null, which callers establish beforehand.
const char *formatted_level_text(const LevelValueRecord *value, int k, int *length) {
  const LevelRecord *levels = value->levels;
  const int position = levels->positions != nullptr ? levels->positions[k] : k;
  if (value->text_width < 0) {
    const char *text = levels->text_area;
    // Strings of varying length lie one after another, so the earlier ones are stepped over: for
    // "low", "mid", "high" position 2 skips 4 + 4 bytes.
    for (int i = 0; i < position; ++i) text += std::strlen(text) + 1;
    *length = static_cast<int>(std::strlen(text));
    return text;
  }
  // The cast comes before the multiplication so that a large table does not overflow int. Position
  // 3 with width 8 starts at byte 24.
  const char *text = levels->text_area + static_cast<ptrdiff_t>(position) * value->text_width;
  *length = trimmed_length(text, value->text_width);
  return text;
}

// Works before the item records exist as well, taking models and names from the role entries
// instead.
int reject_nominal_items(ProcState *state) {
  const NameEntry *entries = state->roles.var.names;
  const ItemRecord *items = state->group_model.items;
  for (int i = 0; i < state->item_count; ++i) {
    const int model = items != nullptr ? items[i].response_model : (entries != nullptr ? entries[i].code : 0);
    if (model != MODEL_NOMINAL) continue;
    if (items != nullptr) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_NOMINAL_ITEM, items[i].name_length, items[i].name);
    } else {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_NOMINAL_ITEM, entries[i].length, entries[i].text);
    }
    // The model asked for cannot be fitted at all: the run must not report success.
    raise_return_code(state, RC_ERROR);
    return 1;
  }
  return 0;
}

int build_item_records(ProcState *state) {
  // A missing instance or operation is turned into a status of its own, so it takes the same error
  // path as a failed computation.
  LevelsInstance *levels = state->levels_instance;
  const int computed = levels != nullptr && levels->operations->compute_levels != nullptr
                           ? levels->operations->compute_levels(levels)
                           : LEVELS_STATUS_NO_OPERATION;
  if (computed != 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_LEVELS_FAILED);
    return computed;
  }

  GroupModel &model = state->group_model;
  ModelBlock &block = state->model_block;
  release(state, model.items);
  release(state, model.category_counts);
  release(state, model.category_frequencies);
  model.category_total = 0;
  // One group with no group records stands for a model without a GROUP variable; readers of
  // group_count must allow for the null pointer.
  model.groups = nullptr;
  model.group_count = 1;
  block.groups = nullptr;
  block.group_count = 1;
  block.multi_group = 0;
  block.item_name_width = 0;
  block.item_label_width = 0;
  block.group_value_width = 0;

  const int items = state->item_count;
  model.items = by_array<ItemRecord>(state, items);
  model.category_counts = by_array<int32_t>(state, items);
  model.category_frequencies = by_array<int64_t *>(state, items);
  if (model.items == nullptr || model.category_counts == nullptr || model.category_frequencies == nullptr) return 1;
  // These are shared pointers and not copies, which is why clear_group_records has to clear both
  // sides.
  block.items = model.items;
  block.item_levels = model.category_counts;
  block.category_counts = model.category_frequencies;

  // Must come before reject_nominal_items, which reads the response models and names stored here.
  if (describe_items(state, model.items) != 0) return 1;
  if (reject_nominal_items(state) != 0) return 1;
  // Groups come before the item levels because take_item_levels hangs its per-category blocks into
  // each GroupRecord. A group_variable of -1 means there is none.
  if (state->group_variable != -1 && build_groups(state, levels) != 0) return 1;
  if (take_item_levels(state, levels, model.items) != 0) return 1;
  if (model.groups != nullptr) {
    if (const int counted = count_group_categories(state, levels); counted != 0) return counted;
    if (find_present_categories(state, levels) != 0) return 1;
  }
  return 0;
}

// Frees nothing and only drops the pointers. Left in place, they would be handed to pool_free by
// the next build_item_records.
void clear_group_records(ProcState *state) {
  GroupModel &model = state->group_model;
  model = GroupModel{};
  ModelBlock &block = state->model_block;
  block.groups = nullptr;
  block.items = nullptr;
  block.item_levels = nullptr;
  block.category_counts = nullptr;
  block.group_category_counts = nullptr;
  block.model_codes = nullptr;
}
