/* The scheme every result table follows: message texts in the scratch text, the
   table and column descriptions handed to the table store, the row cursor, the
   description/value tables, and the per-group sources and item prefix of the
   per-item tables. */
#include "engine/results/result_tables.h"

#include <cstring>

#include "common/kernel_context.h"
#include "engine/engine_state.h"
#include "include/item_records.h"
#include "include/param_record.h"

namespace {

// Builds the engine's result tables through callbacks in the state's table set. A builder opens a
// table with begin_result_table, adds columns left to right, then fills each row through a
// RowCursor and commits it. Cells are matched to columns by position alone, so the put calls must
// follow the order in which the columns were added. Message texts all pass through one scratch
// buffer in the state, so a text has to be used before the next message is formatted or measured.
// For per-item tables, table_group gathers one group's arrays, next_listed_item gives the item
// order and the number lookups hide whether those arrays are flat, per item or parameter records.
constexpr int MODEL_TEXT_CODES = 8;

/* Response-model texts of the prefix, by ResponseModel code 1..8. */
constexpr uint32_t kModelTexts[MODEL_TEXT_CODES] = {0x863ff8cfu, 0x863ff8d0u, 0x863ff8d1u, 0x863ff8d2u,
                                                    0x863ff8d3u, 0x863ff8d5u, 0x863ff8d4u, 0x863ff8d6u};

// Counts up to the terminating NUL, which is not included; null counts as 0.
int text16_length(const char16_t *text) {
  int n = 0;
  if (text != nullptr)
    while (text[n] != u'\0') ++n;
  return n;
}

// Null when the state has no journal and there is no kernel context or default journal; formatting
// then yields no text.
Journal *message_journal(EngineState *state) {
  if (state->journal != nullptr) return state->journal;
  return kernel_context != nullptr ? kernel_context->default_journal : nullptr;
}

}  // namespace

// The width comes from the group values the cells will hold, not from the header text. When the
// message cannot be formatted the name becomes an empty string and the label stays null, but the
// column is still added.
bool add_group_column(EngineState *state, OutputTable **table) {
  const ModelBlock &model = *state->model;
  int length = 0;
  const char16_t *text =
      format_message_text(state, MSG_GROUP_COLUMN, &length, model.group_var_name_length, model.group_var_name);
  return add_result_column(state, table, text != nullptr ? text : u"", text, COLUMN_TEXT, model.group_value_width, 1);
}

// Every failure path leaves *length at 0, so callers can pass the pair on without testing for null
// first.
char16_t *format_message_text_v(EngineState *state, uint32_t message_id, int *length, va_list args) {
  *length = 0;
  Journal *journal = message_journal(state);
  if (journal == nullptr || journal->format_message == nullptr) return nullptr;
  int written = 0;
  va_list copy;
  // The journal consumes the copy, which leaves the caller's list usable until its own va_end.
  va_copy(copy, args);
  const int status = journal->format_message(journal, message_id, state->scratch_text, SCRATCH_TEXT_CHARS, &written,
                                             copy);
  va_end(copy);
  // A text that fills the whole buffer is refused as well, because the NUL written below needs one
  // free position.
  if (status != 0 || written <= 0 || written >= SCRATCH_TEXT_CHARS) return nullptr;
  state->scratch_text[written] = u'\0';
  *length = written;
  return state->scratch_text;
}

char16_t *format_message_text(EngineState *state, uint32_t message_id, int *length, ...) {
  va_list args;
  va_start(args, length);
  char16_t *text = format_message_text_v(state, message_id, length, args);
  va_end(args);
  return text;
}

// Only the length survives; any pointer obtained earlier from format_message_text now sees this
// message's text instead.
int message_length(EngineState *state, uint32_t message_id, ...) {
  va_list args;
  va_start(args, message_id);
  int length = 0;
  format_message_text_v(state, message_id, &length, args);
  va_end(args);
  return length;
}

// A title that failed to format arrives here as null and is passed with length 0, whatever
// title_length says. The remaining descriptor fields are zero.
OutputTable *begin_result_table(EngineState *state, const char16_t *name, const char16_t *title, int title_length,
                                uint8_t layout_flag) {
  TableSet *set = state->table_set;
  if (set == nullptr || set->create_table == nullptr) return nullptr;
  TableDesc desc{};
  desc.name = name;
  desc.name_length = text16_length(name);
  desc.title = title;
  desc.title_length = title != nullptr ? title_length : 0;
  desc.layout_flag = layout_flag;
  desc.owner = state;
  return set->create_table(set, &desc, 0);
}

// Needs a live table in *table. After false the pointer is null, so callers must stop at once:
// another add would dereference it. They do so by chaining the calls with || or returning early.
bool add_result_column(EngineState *state, OutputTable **table, const char16_t *name, const char16_t *label,
                       int32_t kind, int32_t width, uint8_t key_flag) {
  OutputTable *t = *table;
  ColumnDesc desc{};
  desc.name = name;
  desc.label = label;
  desc.kind = kind;
  desc.width = width;
  desc.key_flag = key_flag;
  // Nonzero from add_column means success, unlike the status codes elsewhere, where 0 does.
  if (t->add_column != nullptr && t->add_column(t, &desc, 0) != 0) return true;
  TableSet *set = state->table_set;
  if (set->discard_table != nullptr) set->discard_table(set, 0, 0, table);
  *table = nullptr;
  return false;
}

// The label sits in the scratch text during the call, so name must not point there too.
bool add_labelled_column(EngineState *state, OutputTable **table, const char16_t *name, uint32_t label_message,
                         int32_t kind, int32_t width) {
  int length = 0;
  const char16_t *label = format_message_text(state, label_message, &length);
  return add_result_column(state, table, name, label, kind, width, 0);
}

// A null table gives a cursor without a column, on which every put call does nothing.
RowCursor first_cell(OutputTable *table) { return RowCursor{table != nullptr ? table->first_column : nullptr}; }

namespace {
/* The current column, and the cursor moved past it. */
OutputColumn *take_cell(RowCursor *row) {
  // The cursor advances even if the caller then finds no setter on the column, so later values
  // still land in their own columns. Past the last column it stays null.
  OutputColumn *column = row->column;
  if (column != nullptr) row->column = column->next;
  return column;
}
}  // namespace

void put_text8(RowCursor *row, const char *text, int32_t length) {
  OutputColumn *column = take_cell(row);
  if (column != nullptr && column->set_text8 != nullptr)
    column->set_text8(column, text != nullptr ? text : "", text != nullptr ? length : 0);
}

void put_text16(RowCursor *row, const char16_t *text, int32_t length) {
  OutputColumn *column = take_cell(row);
  if (column != nullptr && column->set_text16 != nullptr)
    column->set_text16(column, text != nullptr ? text : u"", text != nullptr ? length : 0);
}

// A message that cannot be formatted gives null and length 0, which put_text16 turns into a blank
// cell.
void put_message(RowCursor *row, EngineState *state, uint32_t message_id) {
  int length = 0;
  const char16_t *text = format_message_text(state, message_id, &length);
  put_text16(row, text, length);
}

void put_double(RowCursor *row, double value) {
  OutputColumn *column = take_cell(row);
  if (column != nullptr && column->set_value != nullptr) column->set_value(column, &value, 1);
}

void put_int32(RowCursor *row, int32_t value) {
  OutputColumn *column = take_cell(row);
  if (column != nullptr && column->set_value != nullptr) column->set_value(column, &value, 1);
}

// size_code tells the setter how wide the integer behind value is, so the two must agree, as in
// the COUNT32 and COUNT64 cases of put_info_value.
void put_count(RowCursor *row, int32_t size_code, const void *value) {
  OutputColumn *column = take_cell(row);
  if (column != nullptr && column->set_integer != nullptr) column->set_integer(column, size_code, value);
}

void commit_result_row(OutputTable *table) {
  if (table != nullptr && table->commit_row != nullptr) table->commit_row(table);
}

int count_digits(int64_t value) {
  // Starts with one digit, plus one for a minus sign. For -120 the count starts at 2, v goes -120,
  // -12, -1, and two steps add up to 4; for 10 it starts at 1 and one step gives 2.
  int digits = value < 0 ? 2 : 1;
  // Negating the most negative value would overflow; count on the negative side.
  for (int64_t v = value < 0 ? value : -value; v <= -10; v /= 10) ++digits;
  return digits;
}

namespace {

// Has to cover the same kinds as put_info_value, since the Value column is sized from these
// lengths. A COUNT32 of -45 measures 3, an empty row 0.
int info_value_length(EngineState *state, const InfoRow &row) {
  switch (row.kind) {
    case INFO_VALUE_TEXT8: return row.text != nullptr && row.length > 0 ? row.length : 0;
    case INFO_VALUE_MESSAGE: return message_length(state, row.message);
    case INFO_VALUE_COUNT32: return count_digits(row.count32);
    case INFO_VALUE_COUNT64: return count_digits(row.count64);
    case INFO_VALUE_EMPTY: break;
  }
  return 0;
}

void put_info_value(RowCursor *cell, EngineState *state, const InfoRow &row) {
  switch (row.kind) {
    case INFO_VALUE_TEXT8: put_text8(cell, row.text, row.length); return;
    case INFO_VALUE_MESSAGE: put_message(cell, state, row.message); return;
    case INFO_VALUE_COUNT32: put_count(cell, INTEGER_SIZE_32, &row.count32); return;
    case INFO_VALUE_COUNT64: put_count(cell, INTEGER_SIZE_64, &row.count64); return;
    case INFO_VALUE_EMPTY: break;
  }
  // Reached by empty rows; the blank is written explicitly so that the cell does not keep the
  // previous row's value.
  put_text16(cell, nullptr, 0);
}

}  // namespace

// Row lengths of 4, 11 and 7 give 11; no rows, or only messages that fail to format, give 0.
int info_description_width(EngineState *state, const InfoRow *rows, int count) {
  int width = 0;
  for (int r = 0; r < count; ++r) {
    const int length = message_length(state, rows[r].description);
    if (length > width) width = length;
  }
  return width;
}

int info_value_width(EngineState *state, const InfoRow *rows, int count) {
  int width = 0;
  for (int r = 0; r < count; ++r) {
    const int length = info_value_length(state, rows[r]);
    if (length > width) width = length;
  }
  return width;
}

int build_info_table(EngineState *state, const char16_t *name, uint32_t title_message, const InfoRow *rows,
                     int count) {
  // Widths first: each measurement overwrites the scratch text.
  const int description_width = info_description_width(state, rows, count);
  // May format messages too, so it also has to come before the title.
  const int value_width = info_value_width(state, rows, count);
  int title_length = 0;
  const char16_t *title = format_message_text(state, title_message, &title_length);
  // The title still lies in the scratch text here; the column labels formatted next overwrite it.
  OutputTable *table = begin_result_table(state, name, title, title_length, 1);
  if (table == nullptr) return -1;
  // The first failure has already discarded the table, so -1 leaves the caller nothing to release.
  if (!add_labelled_column(state, &table, u"Description", MSG_LABEL_DESCRIPTION, COLUMN_TEXT, description_width) ||
      !add_labelled_column(state, &table, u"Value", MSG_LABEL_VALUE, COLUMN_TEXT, value_width))
    return -1;
  for (int r = 0; r < count; ++r) {
    // A fresh cursor per row puts the description back in the first column. Its text is handed
    // over before the value is formatted, as both may use the scratch text.
    RowCursor cell = first_cell(table);
    put_message(&cell, state, rows[r].description);
    put_info_value(&cell, state, rows[r]);
    commit_result_row(table);
  }
  return 0;
}

// A model flagged multi_group with only one group still counts as 1 and takes the single-group
// path in table_group.
int table_group_count(const EngineState *state) {
  const ModelBlock &model = *state->model;
  return model.multi_group && model.group_count > 1 ? model.group_count : 1;
}

bool table_group(EngineState *state, int g, TableGroup *group) {
  const ModelBlock &model = *state->model;
  *group = TableGroup{};
  // The index is set before the checks, so it is filled in even when false is returned.
  group->index = g;
  if (model.items == nullptr || g < 0 || g >= table_group_count(state)) return false;
  // One group reads the model's flat arrays; the per-item row pointers, present and the value text
  // stay null, which is how the number lookups tell the layouts apart.
  if (table_group_count(state) == 1) {
    group->levels = model.item_levels;
    group->parameters = model.parameter_arrays;
    group->flat_intercepts = model.parameter_numbers[KIND_INTERCEPT];
    group->flat_slopes = model.parameter_numbers[KIND_SLOPE];
    group->guessing = model.parameter_numbers[KIND_GUESSING];
    group->ceiling = model.parameter_numbers[KIND_CEILING];
    group->items = state->items;
    group->slopes = state->planes.slopes;
    return group->levels != nullptr;
  }
  if (model.groups == nullptr || state->groups == nullptr) return false;
  const GroupRecord &record = model.groups[g];
  GroupWork &work = state->groups[g];
  group->levels = record.present_counts;
  group->parameters = record.parameter_arrays;
  group->intercept_rows = record.intercept_numbers;
  group->slope_rows = record.slope_numbers;
  group->guessing = record.guessing_numbers;
  group->ceiling = record.ceiling_numbers;
  group->items = work.items;
  group->slopes = work.planes.slopes;
  group->present = record.present_categories;
  group->value_text = record.value_text;
  group->value_length = record.value_length;
  // Levels are required because the flat intercept offset is summed from them.
  return group->levels != nullptr;
}

namespace {
/* A number from its number array, else from the parameter record. */
int record_number(const TableGroup &group, int kind, long record) {
  // Serves as the fallback when a group has no number array of this kind; record is the position
  // inside that kind's array.
  const ParamRecord *records = group.parameters != nullptr ? group.parameters[kind] : nullptr;
  return records != nullptr ? records[record].parameter_index : -1;
}

long flat_intercept_offset(const EngineState *state, const TableGroup &group, int i) {
  // Items may differ in category count, so the start is the sum over the items before i. With
  // levels 3, 2, 4, item 2 starts at 5 and its category 1 is at 6. The sum is redone on every
  // call.
  long offset = 0;
  for (int j = 0; j < i && j < state->model->item_count; ++j) offset += group.levels[j];
  return offset;
}
}  // namespace

int ceiling_number(const TableGroup &group, int i) {
  return group.ceiling != nullptr ? group.ceiling[i] : record_number(group, KIND_CEILING, i);
}

int guessing_number(const TableGroup &group, int i) {
  return group.guessing != nullptr ? group.guessing[i] : record_number(group, KIND_GUESSING, i);
}

int intercept_number(const EngineState *state, const TableGroup &group, int i, int c) {
  // Once the group has a row table, a null row means the item has no intercepts; the parameter
  // records are not consulted.
  if (group.intercept_rows != nullptr) return group.intercept_rows[i] != nullptr ? group.intercept_rows[i][c] : -1;
  const long at = flat_intercept_offset(state, group, i) + c;
  return group.flat_intercepts != nullptr ? group.flat_intercepts[at] : record_number(group, KIND_INTERCEPT, at);
}

int slope_number(const EngineState *state, const TableGroup &group, int i, int f) {
  if (group.slope_rows != nullptr) return group.slope_rows[i] != nullptr ? group.slope_rows[i][f] : -1;
  // Item-major layout: with 3 factors, factor 1 of item 2 is at 2 * 3 + 1 = 7.
  const long at = static_cast<long>(i) * state->model->factor_count + f;
  return group.flat_slopes != nullptr ? group.flat_slopes[at] : record_number(group, KIND_SLOPE, at);
}

// The walk holds the last item returned, so each call resumes after it. With codes {2, 1} and
// items of models 1, 2, 1 the order is item 1, then 0, then 2. An item whose model is not in the
// list is never returned.
bool next_listed_item(const EngineState *state, ItemWalk *walk) {
  const ModelBlock &model = *state->model;
  const int n = model.item_count;
  // Without a model-code list the items come in item order.
  if (model.model_codes == nullptr || model.model_count <= 0) {
    if (walk->model != 0 || ++walk->item >= n) return false;
    return true;
  }
  while (walk->model < model.model_count) {
    const int code = model.model_codes[walk->model];
    while (++walk->item < n)
      if (model.items[walk->item].response_model == code) return true;
    ++walk->model;
    // Back to before the first item, since the inner loop increments ahead of its test.
    walk->item = -1;
  }
  return false;
}

// The groups message takes its arguments in a fixed order: variable name length, name, value
// length, value.
char16_t *format_group_title(EngineState *state, const TableGroup &group, uint32_t one_group, uint32_t groups,
                             int *length) {
  const ModelBlock &model = *state->model;
  if (table_group_count(state) == 1) return format_message_text(state, one_group, length);
  return format_message_text(state, groups, length, model.group_var_name_length, model.group_var_name,
                             group.value_length, group.value_text);
}

// The conditions and order here must match put_item_prefix; a column added in only one of them
// would shift every later cell of the row.
bool add_item_prefix_columns(EngineState *state, OutputTable **table) {
  const ModelBlock &model = *state->model;
  if (model.multi_group && !add_group_column(state, table)) return false;
  if (!model.single_response_model &&
      !add_labelled_column(state, table, u"ResModel", MSG_LABEL_RESMODEL, COLUMN_TEXT, model.resmodel_width))
    return false;
  if (!add_labelled_column(state, table, u"Item", MSG_LABEL_ITEM, COLUMN_TEXT, model.item_name_width)) return false;
  if (model.item_label_width > 0 &&
      !add_labelled_column(state, table, u"Label", MSG_LABEL_LABEL, COLUMN_TEXT, model.item_label_width))
    return false;
  return true;
}

void put_item_prefix(RowCursor *row, EngineState *state, const TableGroup &group, int item) {
  const ModelBlock &model = *state->model;
  const ItemRecord &record = model.items[item];
  if (model.multi_group) put_text8(row, group.value_text, group.value_length);
  if (!model.single_response_model) {
    // The text is looked up in a table because the message ids do not run in code order: code 6
    // uses the id ending in d5 and code 7 the one ending in d4. A code outside 1..8 still writes a
    // blank, so the item name stays in its own column.
    const int code = record.response_model;
    if (code >= 1 && code <= MODEL_TEXT_CODES)
      put_message(row, state, kModelTexts[code - 1]);
    else
      put_text16(row, nullptr, 0);
  }
  put_text8(row, record.name, record.name_length);
  if (model.item_label_width > 0) put_text8(row, record.label, record.label_length);
}
