// An engine state for the result-table tests: the real gridstore table set behind
// a spy that records what the builders hand to create_table and add_column (and
// can make one add_column fail), a journal that formats each message id as
// "m" and its last three hex digits (plus its arguments), a levels instance with
// fixed level texts, and builders for items, parameter numbers and the vector.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_state.h"
#include "include/item_records.h"
#include "include/model_block.h"
#include "include/param_record.h"
#include "platform/mod_catcodes.h"
#include "platform/mod_gridstore.h"

namespace tabletest {

struct ColumnView {
  std::string name;
  std::string header;  // "(none)" when the column has no header
  int kind = 0;
  int width = 0;
  bool group = false;
};

// Cells as text: text cells without their blank padding, integers in decimal,
// doubles with %.17g, MISSING_STANDARD as ".".
struct TableView {
  std::string name;
  std::string title;
  std::vector<ColumnView> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> column_names() const;
  std::vector<std::string> column(int c) const;  // one column's cells, top to bottom
};

struct CreatedTable {
  std::string name;
  std::string title;  // as given, converted to 8 bits
  int layout_flag = 0;
  void *owner = nullptr;
};

struct ItemSpec {
  ItemSpec(std::string item_name, int item_model = 2, int item_levels = 2, std::string item_label = "")
      : name(std::move(item_name)), model(item_model), levels(item_levels), label(std::move(item_label)) {}
  std::string name;
  int model;  // ResponseModel code
  int levels;
  std::string label;
};

class TableFixture {
 public:
  TableFixture();
  ~TableFixture();
  TableFixture(const TableFixture &) = delete;
  TableFixture &operator=(const TableFixture &) = delete;

  // Items in item order; the model-code list is the codes in order of first use
  // unless given. Sets the widths the front end would set.
  void set_items(const std::vector<ItemSpec> &items, const std::vector<int> &model_codes = {});
  // Level texts of each item, each text blank-padded to width.
  void set_level_texts(const std::vector<std::vector<std::string>> &level_texts, int width);
  // The parameter vector: estimates with standard errors and p-values.
  void set_vector(int free_count, const std::vector<double> &estimates, const std::vector<double> &std_errors = {},
                  const std::vector<double> &p_values = {});
  // Single-group parameter numbers of one kind (flat, as the model block holds them).
  void set_numbers(int kind, const std::vector<int32_t> &numbers);
  // Single-group ItemWork records with threshold arrays of each item's categories.
  void set_item_work(const std::vector<std::vector<double>> &estimates, const std::vector<std::vector<double>> &std_errors,
                     const std::vector<std::vector<double>> &p_values);
  // Groups of the GROUP variable "g" with these values; each group gets GroupWork.
  void set_groups(const std::vector<std::string> &values);

  TableView table(const std::u16string &name, int index = 0);
  OutputTable *find(const std::u16string &name, int index = 0);
  TableSet *set() { return set_; }

  EngineState state{};
  ModelBlock model{};
  std::map<uint32_t, std::string> texts;  // replaces the default text of an id
  std::set<uint32_t> unformattable;       // ids whose formatting fails
  int fail_column = -1;                   // add_column call (0-based, counted over the fixture) that fails
  int column_calls = 0;
  std::vector<CreatedTable> created;

  // Storage the model points into.
  std::vector<ItemRecord> items;
  std::vector<int32_t> levels;
  std::vector<int32_t> model_codes;
  std::vector<int32_t> numbers[PARAMETER_KIND_COUNT];
  std::vector<double> estimates, std_errors, p_values;
  std::vector<ItemWork> item_work;
  std::vector<std::vector<double>> threshold_values[3];
  std::vector<GroupRecord> groups;
  std::vector<GroupWork> group_work;
  std::vector<std::vector<int32_t>> group_present_counts;            // per group, per item
  std::vector<std::vector<std::vector<int32_t>>> group_categories;  // per group, per item
  std::vector<std::vector<int32_t *>> group_category_rows;

  // Per group: present categories of each item (the group's Levels come from them).
  void set_group_categories(int g, const std::vector<std::vector<int32_t>> &present);

 private:
  struct Hooks;
  std::unique_ptr<Hooks> hooks_;
  ExtModule *module_ = nullptr;
  TableSet *set_ = nullptr;
};

// The fixture's default text of a message id.
std::string default_text(uint32_t id);

}  // namespace tabletest
