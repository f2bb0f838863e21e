/*
 * Builds in memory the model, item, group and level records that the table builders read, lets the
 * real grid storage module store the tables, and reads them back as plain text. The setters copy
 * test data into containers of the fixture and point the raw pointers of the model and state at
 * them, so calling a setter again replaces what those pointers reach. Table creation and column
 * additions pass through spies that log tables and can make one column fail. The spies and the
 * message formatter find the fixture through one global pointer, so one fixture may live at a
 * time. Groups must be set before their categories.
 */
#include "tests/engine_tables/table_fixture.h"

#include <cstdio>
#include <cstring>

#include "common/kernel_context.h"
#include "host/kernel/kernel.h"
#include "host/messages/messages.h"
#include "host/modules/engine_modules.h"
#include "include/missing_values.h"

namespace tabletest {

namespace {

TableFixture *g_fixture = nullptr;
// The real functions behind the spies, saved before they are replaced so that the spies can pass
// calls on.
OutputTable *(*g_create_table)(TableSet *, const TableDesc *, intptr_t) = nullptr;
int (*g_add_column)(OutputTable *, const ColumnDesc *, intptr_t) = nullptr;

// Keeps the low byte of each 16-bit unit, which is enough for ASCII names and titles. A null text
// gives an empty string.
std::string narrow(const char16_t *text, int length) {
  std::string out;
  for (int i = 0; text != nullptr && i < length; ++i) out += static_cast<char>(text[i]);
  return out;
}

int spy_add_column(OutputTable *table, const ColumnDesc *column, intptr_t reserved) {
  // The count goes up on failing calls too, so fail_column is a zero-based index over all column
  // additions of the fixture, across tables. The failing call returns 0 and never reaches the real
  // function.
  if (g_fixture->column_calls++ == g_fixture->fail_column) return 0;
  return g_add_column(table, column, reserved);
}

OutputTable *spy_create_table(TableSet *set, const TableDesc *desc, intptr_t reserved) {
  CreatedTable created;
  created.name = narrow(desc->name, desc->name_length);
  created.title = narrow(desc->title, desc->title_length);
  created.layout_flag = desc->layout_flag;
  created.owner = desc->owner;
  // Logged before the real call, so the list also holds tables that are later discarded or could
  // not be created.
  g_fixture->created.push_back(created);
  OutputTable *table = g_create_table(set, desc, reserved);
  if (table != nullptr) {
    // The real pointer has to be read before it is overwritten, or the spy would end up calling
    // itself.
    g_add_column = table->add_column;
    table->add_column = spy_add_column;
  }
  return table;
}

// Works in two ways: a null buffer asks for the length alone, otherwise the text is written with a
// terminator. The length is set in both cases. "m806" reports 4 and needs a capacity of at least
// 5.
int format_message(Journal *, uint32_t id, char16_t *buffer, int capacity, int *length, va_list args) {
  if (g_fixture->unformattable.count(id) != 0) {
    *length = 0;
    return -1;
  }
  const auto given = g_fixture->texts.find(id);
  const std::string text = given != g_fixture->texts.end() ? given->second : default_text(id);
  // Formatting uses up a va_list, so it works on a copy and leaves the caller's list as it was.
  va_list copy;
  va_copy(copy, args);
  const std::string out = vekhost::format_message_text(text, copy);
  va_end(copy);
  const int units = static_cast<int>(out.size());
  *length = units;
  if (buffer == nullptr) return 0;
  if (capacity <= units) return -1;
  // Going through unsigned char keeps bytes above 127 from being sign-extended into wrong 16-bit
  // units.
  for (int i = 0; i < units; ++i) buffer[i] = static_cast<unsigned char>(out[static_cast<size_t>(i)]);
  buffer[units] = u'\0';
  return 0;
}

std::string trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// 17 significant digits identify a double exactly, so tests can compare numbers as text. Only the
// standard missing value prints as "."; other missing values print as "NaN", which exposes a wrong
// kind of missing.
std::string number_text(double value) {
  if (is_missing(value)) return missing_bits_of(value) == MISSING_STANDARD_BITS ? "." : "NaN";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

}  // namespace

std::string default_text(uint32_t id) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "m%03x", static_cast<unsigned>(id & 0xfffu));
  std::string text = buffer;
  // These messages take arguments, so their texts need matching placeholders: 0x807 with g and
  // north gives "m807 g=north", and 0x8c4 with 1 gives "m8c4 1". The rest show just the number.
  switch (id & 0xfffu) {
    case 0x807: case 0x80d: case 0x813: return text + " %S=%S";
    case 0x856: return "%S";
    case 0x8c4: case 0x8c5: case 0x8c6: return text + " %d";
    default: return text;
  }
}

// Storage for the journal and level structures. The records point into the strings and vectors
// next to them, so it has to live as long as the model is in use.
struct TableFixture::Hooks {
  Journal journal{};
  LevelsOperations operations{};
  LevelsInstance levels{};
  std::vector<std::string> areas;
  std::vector<std::vector<int>> positions;
  std::vector<LevelRecord> records;
  std::vector<LevelValueRecord> values;
  std::vector<std::string> group_values;
};

namespace {
LevelValueRecord *get_variable(LevelsInstance *instance, LevelsView *, int role, int index, int) {
  auto *hooks = static_cast<std::vector<LevelValueRecord> *>(instance->host_word);
  // Answers for the item role alone; other roles and indexes outside the list give null.
  if (role != ROLE_ITEM || index < 0 || index >= static_cast<int>(hooks->size())) return nullptr;
  return &(*hooks)[static_cast<size_t>(index)];
}
}  // namespace

TableFixture::TableFixture() : hooks_(std::make_unique<Hooks>()) {
  g_fixture = this;
  kernel_context = vekhost::host_kernel();
  module_ = vekhost::create_gridstore_module(kernel_context);
  auto *gridstore = reinterpret_cast<GridstoreModule *>(module_);
  const TableSetAttributes attributes{1, 0, 1, &state, 0};
  set_ = gridstore->create_table_set(gridstore, &attributes, 0);
  // The real creator is saved first, then replaced, so every table made through this set passes
  // the spy.
  g_create_table = set_->create_table;
  set_->create_table = spy_create_table;

  hooks_->journal.format_message = format_message;
  hooks_->operations.get_variable = get_variable;
  hooks_->levels.operations = &hooks_->operations;
  // This is the address of the vector itself, not of its elements, so later calls of
  // set_level_texts are seen without setting it again.
  hooks_->levels.host_word = &hooks_->values;

  state.model = &model;
  state.journal = &hooks_->journal;
  state.table_set = set_;
  model.factor_count = 1;
  model.parameter_width = 12;
  model.resmodel_width = 7;
  model.estimation_flag = 1;
  model.levels = &hooks_->levels;
}

TableFixture::~TableFixture() {
  // The set goes before the module that created it.
  set_->destroy_table_set(&set_);
  vekhost::destroy_gridstore_module(module_);
  g_fixture = nullptr;
}

void TableFixture::set_items(const std::vector<ItemSpec> &specs, const std::vector<int> &codes) {
  items.assign(specs.size(), ItemRecord{});
  levels.clear();
  model_codes.clear();
  model.item_name_width = 0;
  model.item_label_width = 0;
  for (size_t i = 0; i < specs.size(); ++i) {
    ItemRecord &item = items[i];
    // Names and labels are padded with blanks and have no terminator; their length is kept apart.
    // They must fit the fixed arrays, as the copy does not check.
    std::memset(item.name, ' ', sizeof item.name);
    std::memcpy(item.name, specs[i].name.data(), specs[i].name.size());
    item.name_length = static_cast<int32_t>(specs[i].name.size());
    std::memset(item.label, ' ', sizeof item.label);
    std::memcpy(item.label, specs[i].label.data(), specs[i].label.size());
    item.label_length = static_cast<int32_t>(specs[i].label.size());
    item.response_model = specs[i].model;
    item.category_count = specs[i].levels;
    levels.push_back(specs[i].levels);
    if (item.name_length > model.item_name_width) model.item_name_width = item.name_length;
    if (item.label_length > model.item_label_width) model.item_label_width = item.label_length;
    // Collects the distinct model codes in order of first appearance. An explicit list given by
    // the caller replaces them below.
    bool known = false;
    for (int32_t code : model_codes) known = known || code == specs[i].model;
    if (!known) model_codes.push_back(specs[i].model);
  }
  if (!codes.empty()) model_codes.assign(codes.begin(), codes.end());
  model.item_count = static_cast<int>(specs.size());
  // Pointers are taken after the vectors are filled, because growing a vector can move its
  // elements.
  model.items = items.data();
  model.item_levels = levels.data();
  model.model_codes = model_codes.data();
  model.model_count = static_cast<int>(model_codes.size());
  model.single_response_model = model_codes.size() == 1 ? 1 : 0;
  model.first_model_code = model_codes.empty() ? 0 : model_codes[0];
}

void TableFixture::set_level_texts(const std::vector<std::vector<std::string>> &level_texts, int width) {
  Hooks &h = *hooks_;
  const size_t n = level_texts.size();
  h.areas.assign(n, std::string());
  h.positions.assign(n, std::vector<int>());
  h.records.assign(n, LevelRecord{});
  h.values.assign(n, LevelValueRecord{});
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < level_texts[i].size(); ++k) {
      std::string text = level_texts[i][k];
      // Level texts are cells of equal width in one area, so level k starts at k * width. A
      // shorter text is padded and a longer one cut.
      text.resize(static_cast<size_t>(width), ' ');
      h.areas[i] += text;
      h.positions[i].push_back(static_cast<int>(k));
    }
    // The outer vectors got their full size above and do not grow in this loop, so pointers to
    // their elements stay valid.
    h.records[i] = LevelRecord{static_cast<int>(level_texts[i].size()), h.areas[i].data(), nullptr, h.positions[i].data(),
                               nullptr};
    h.values[i] = LevelValueRecord{2, width, width, 0, "", &h.records[i], 0.0, 0};
  }
}

void TableFixture::set_vector(int free_count, const std::vector<double> &values, const std::vector<double> &errors,
                              const std::vector<double> &probabilities) {
  estimates = values;
  // Left out, errors and probabilities become missing for every parameter. When given, they need
  // one entry per value, free and held alike.
  std_errors = errors.empty() ? std::vector<double>(values.size(), MISSING_STANDARD) : errors;
  p_values = probabilities.empty() ? std::vector<double>(values.size(), MISSING_STANDARD) : probabilities;
  ParamVectors &v = state.param_vectors;
  v.free_count = free_count;
  v.count = static_cast<int>(values.size());
  v.estimates = estimates.data();
  v.std_errors = std_errors.data();
  v.p_values = p_values.data();
}

void TableFixture::set_numbers(int kind, const std::vector<int32_t> &values) {
  numbers[kind] = values;
  model.parameter_numbers[kind] = numbers[kind].data();
}

void TableFixture::set_item_work(const std::vector<std::vector<double>> &values,
                                 const std::vector<std::vector<double>> &errors,
                                 const std::vector<std::vector<double>> &probabilities) {
  threshold_values[0] = values;
  threshold_values[1] = errors;
  threshold_values[2] = probabilities;
  // Errors and probabilities need a row for each item in values, since all three are read with the
  // same index.
  item_work.assign(values.size(), ItemWork{});
  for (size_t i = 0; i < values.size(); ++i) {
    item_work[i].threshold_estimates = threshold_values[0][i].data();
    item_work[i].threshold_std_errors = threshold_values[1][i].data();
    item_work[i].threshold_p_values = threshold_values[2][i].data();
  }
  state.items = item_work.data();
}

void TableFixture::set_groups(const std::vector<std::string> &values) {
  Hooks &h = *hooks_;
  // Copied first, so that the text pointers below lead to strings owned by the fixture and not to
  // the caller's list.
  h.group_values = values;
  const size_t n = values.size();
  groups.assign(n, GroupRecord{});
  group_work.assign(n, GroupWork{});
  group_present_counts.assign(n, std::vector<int32_t>());
  group_categories.assign(n, std::vector<std::vector<int32_t>>());
  group_category_rows.assign(n, std::vector<int32_t *>());
  model.group_value_width = 0;
  for (size_t g = 0; g < n; ++g) {
    groups[g].value_text = h.group_values[g].c_str();
    groups[g].value_length = static_cast<int32_t>(values[g].size());
    if (groups[g].value_length > model.group_value_width) model.group_value_width = groups[g].value_length;
  }
  model.has_group = 1;
  model.multi_group = n > 1 ? 1 : 0;
  model.group_count = static_cast<int>(n);
  model.groups = groups.data();
  std::memset(model.group_var_name, ' ', sizeof model.group_var_name);
  model.group_var_name[0] = 'g';
  model.group_var_name_length = 1;
  // Work records for groups are attached only when there is more than one group.
  state.groups = n > 1 ? group_work.data() : nullptr;
}

void TableFixture::set_group_categories(int g, const std::vector<std::vector<int32_t>> &present) {
  const size_t k = static_cast<size_t>(g);
  group_categories[k] = present;
  group_present_counts[k].clear();
  group_category_rows[k].clear();
  // Taken by reference so that data() points at the stored row; a copy would be gone after each
  // pass.
  for (auto &row : group_categories[k]) {
    group_present_counts[k].push_back(static_cast<int32_t>(row.size()));
    group_category_rows[k].push_back(row.data());
  }
  groups[k].present_counts = group_present_counts[k].data();
  groups[k].present_categories = group_category_rows[k].data();
}

OutputTable *TableFixture::find(const std::u16string &name, int index) {
  return set_->find_table(set_, name.c_str(), static_cast<int32_t>(name.size()), index);
}

TableView TableFixture::table(const std::u16string &name, int index) {
  TableView view;
  OutputTable *t = find(name, index);
  // A table that was not built gives an empty view.
  if (t == nullptr) return view;
  view.name.assign(t->name, static_cast<size_t>(t->name_length));
  view.title = t->title != nullptr ? t->title : "";
  for (OutputColumn *c = t->first_column; c != nullptr; c = c->next) {
    ColumnView column;
    column.name = c->name;
    column.header = c->header != nullptr ? std::string(c->header, static_cast<size_t>(c->header_length)) : "(none)";
    column.kind = c->kind;
    column.width = c->text_width;
    column.group = c->group_flag != 0;
    view.columns.push_back(column);
  }
  for (GridRowNode *node = t->first_row; node != nullptr; node = node->next) {
    std::vector<std::string> row;
    const auto *data = static_cast<const unsigned char *>(node->row_data);
    for (OutputColumn *c = t->first_column; c != nullptr; c = c->next) {
      // Each column knows its offset within the row. Numbers are copied out bytewise, so a cell
      // needs no particular alignment, and text cells are cut at the column width because no
      // terminator is relied on.
      const unsigned char *cell = data + c->value_offset;
      if (c->kind == COLUMN_TEXT) {
        row.push_back(trim(std::string(reinterpret_cast<const char *>(cell), static_cast<size_t>(c->text_width))));
      } else if (c->kind == COLUMN_INT32) {
        int32_t value;
        std::memcpy(&value, cell, sizeof value);
        row.push_back(std::to_string(value));
      } else {
        double value;
        std::memcpy(&value, cell, sizeof value);
        row.push_back(number_text(value));
      }
    }
    view.rows.push_back(row);
  }
  return view;
}

std::vector<std::string> TableView::column_names() const {
  std::vector<std::string> names;
  for (const ColumnView &c : columns) names.push_back(c.name);
  return names;
}

std::vector<std::string> TableView::column(int c) const {
  std::vector<std::string> cells;
  for (const auto &row : rows) cells.push_back(row[static_cast<size_t>(c)]);
  return cells;
}

}  // namespace tabletest
