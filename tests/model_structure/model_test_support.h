// Test support for the model structure: a fixture with a host step, the run's
// pools and a ProcState whose items, options and statements a test sets; parse
// trees of the model statements built from short statement texts; and the
// messages the code issued, by number.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "front/proc_state.h"
#include "platform/host_vector.h"
#include "platform/statement_records.h"

namespace model_test {

struct Message {
  int number;
  std::string text;
};

// One EQUALITY entry as the parser leaves it.
struct EqualityEntry {
  explicit EqualityEntry(int code = 9, std::vector<std::string> entry_names = {})
      : selection(code), names(std::move(entry_names)) {}
  EqualityEntry &qualify(std::vector<int> codes) {
    qualifiers = std::move(codes);
    return *this;
  }
  EqualityEntry &between_values(std::vector<double> v) {
    between_numbers = std::move(v);
    return *this;
  }
  EqualityEntry &between_texts(std::vector<std::string> v) {
    between_names = std::move(v);
    return *this;
  }
  EqualityEntry &within_values(std::vector<double> v) {
    within_numbers = std::move(v);
    return *this;
  }
  EqualityEntry &kinds(std::vector<int> v) {
    parm = std::move(v);
    return *this;
  }
  EqualityEntry &slopes_on(std::vector<std::string> v) {
    slope_factors = std::move(v);
    return *this;
  }

  int selection;                   // 9: the names are the selection
  std::vector<std::string> names;  // selection, or BUT names
  std::vector<int> qualifiers;     // 1 BETWEEN, 2 WITHIN
  std::vector<double> between_numbers;
  std::vector<std::string> between_names;
  std::vector<double> within_numbers;
  std::vector<std::string> within_names;
  std::vector<int> parm;  // 1 SLOPE, 2 INTERCEPT, 3 GUESS, 4 CEIL
  std::vector<std::string> slope_factors;
};

struct Item {
  std::string name;
  int model;       // ResponseModel of the statements
  int categories;  // in the BY group
};

class ModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // "FACTOR F1 -> a b = w1 (0.5), F2 -> c;" and the like: the FACTOR, VARIANCE,
  // MEAN and COV statements in the shape the grammar leaves them.
  void add_statement(const std::string &text);
  // A fresh state for the next case of a table.
  void reset() {
    TearDown();
    SetUp();
  }
  void add_equality(const std::vector<EqualityEntry> &entries, const char *keyword = "EQUALITY");
  void set_items(const std::vector<Item> &items);
  // Several groups: per group its value text and the categories present per item.
  void set_groups(const std::vector<std::string> &values, const std::vector<std::vector<int>> &present_counts);
  void set_data_variables(const std::set<std::string> &names) { data_variables_ = names; }

  // Set-up, then the BY group: check, allocate, number. Results as the code returns them.
  void build_structure();
  int prepare_group();

  std::vector<int> numbers() const;  // message numbers in order
  bool issued(int number) const;
  int count(int number) const;
  const std::vector<Message> &messages() const { return messages_; }

  const FactorStructure &fs() const { return *state_->structure.factor_structure; }
  const GroupParameters &group(int g) const { return state_->structure.group_parameters[g]; }
  std::string text(const char *t, int length) const { return t == nullptr ? "" : std::string(t, size_t(length)); }

  ProcState *state_ = nullptr;

 public:
  static std::vector<Message> messages_;
  static std::set<std::string> data_variables_;

 private:
  const char *keep(const std::string &s);
  StatementNode *new_node(const char *keyword, int slots);
  void append(StatementNode *node);

  std::deque<std::string> texts_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  void *raw(size_t bytes);
  StatementNode *proc_ = nullptr;
  std::vector<NameEntry> item_entries_;
  std::vector<ItemRecord> item_records_;
  std::vector<int32_t> category_counts_;
  std::vector<int32_t> model_codes_;
  std::vector<GroupRecord> group_records_;
  std::vector<std::vector<int32_t>> present_counts_;
  std::vector<GroupEntry> group_entries_;
  NameEntry group_name_{};
  HostRoutine saved_message_ = nullptr;
  HostRoutine saved_find_ = nullptr;
  HostRoutine saved_list_item_ = nullptr;
  HostDataSet *data_ = nullptr;
  std::FILE *log_ = nullptr;
  friend struct TreeBuilderAccess;

 public:
  // Builders used by the statement parser of the support file.
  NameChunk *name_list(const std::vector<std::string> &names);
  HostParseList *fixed_names(const std::vector<std::string> &names);
  void set_list(OptionSlot &slot, int type, int count, void *list);
  template <typename T>
  T *array(const std::vector<T> &values) {
    T *out = static_cast<T *>(raw(sizeof(T) * (values.empty() ? 1 : values.size())));
    for (size_t k = 0; k < values.size(); ++k) out[k] = values[k];
    return out;
  }
  StatementNode *node_for(const char *keyword, int slots) { return new_node(keyword, slots); }
};

}  // namespace model_test
