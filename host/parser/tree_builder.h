// Builder of the parse tree: performs the grammar's semantic actions and takes
// the tokens the parser shifts, building one statement at a time and adding it
// to the tree only when the whole statement was read without an error.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/parser/data_source.h"
#include "host/parser/lexer.h"
#include "host/parser/slot_records.h"
#include "host/parser/variable_lists.h"
#include "platform/statement_records.h"

namespace vekhost::parser {

// The range of the int fields that integer options land in.
inline constexpr double kSmallestInteger = -2147483648.0;
inline constexpr double kLargestInteger = 2147483647.0;

class TreeBuilder {
 public:
  TreeBuilder(ParseArena &arena, DataSource *data, bool trace_semantics);

  void begin_statement(const Token &first);
  void perform(int kind, std::span<const int16_t> params, const Token &at);
  // keyword: the token is an ordinary keyword, typed as `typed`.
  void on_shift(const Token &token, bool keyword, const std::string &typed);
  void end_statement(bool accepted);

  ParseTree *root() const { return root_; }
  bool had_errors() const { return had_errors_; }
  int statement_count() const { return statement_count_; }

 private:
  struct NumberElement {
    int stage = 0;  // 0 first value, 1 after TO, 2 after BY
    double values[3] = {0, 0, 1};
    bool seen[3] = {false, false, false};
    bool bad = false;   // a value was outside its range
    double limit = 0;   // the most values the range checks of its bounds allow
  };
  struct Statement {
    bool is_proc = false, is_by = false, has_node = false, ended = false, failed = false;
    bool expect_keyword = false;
    char keyword[8];
    int line = 0, column = 0;
    uint8_t flags[5] = {0, 0, 0, 0, 0};
    std::vector<SlotBuild> slots;
    int current_list = -1;
    std::string last_keyword, option_name;
    int number_slot = -1;
    bool range_pending = false, range_has_high = false;
    double range_low = 0, range_high = 0;
    bool capture_var = false, capture_list_name = false, capture_data_set = false;
    int factor_slot = -1;
    bool factor_name_token = false;
    std::vector<NameRef> var_names, list_names;
    Token data_set_name;
    bool data_set_named = false;
    std::string data_set_options;
    bool in_number = false;
    NumberElement number;
    bool in_by_element = false, by_descending = false, by_notsorted = false;
    std::vector<bool> by_flags;
    HostDataSet *input = nullptr;  // DATA= of the PROC statement
    // Output data sets are made only once their statement has been read whole, so
    // that a statement with an error replaces no data set.
    struct Output {
      int slot;
      std::string name, options;
    };
    std::vector<Output> outputs;
  };

  void internal_error(const char *what);
  void error() { st_.failed = true; }
  SlotBuild *slot(int index);
  SlotBuild *current_list(int type);
  void take_number(const Token &token);
  void take_name(const Token &token);
  bool name_fits(const Token &token);
  void open_data_set(std::span<const int16_t> params);
  void close_data_set(std::span<const int16_t> params, const Token &at);
  void finish_number_element(const Token &at);
  void resolve_variables(int form, const Token &at);
  bool checking_only() const { return proc_failed_; }
  bool create_outputs();
  void commit_by();
  void commit_node();

  ParseArena &arena_;
  DataSource *data_;
  bool trace_;
  Statement st_;
  ParseTree *root_ = nullptr;
  StatementNode *tail_ = nullptr;
  bool proc_seen_ = false, proc_failed_ = false, had_errors_ = false;
  int statement_count_ = 0;
  HostDataSet *input_ = nullptr;
  std::vector<VariableEntry> input_variables_;
  std::string input_name_;
  SlotBuild by_list_;                 // slot 0 of the PROC node
  std::vector<bool> by_descending_;
  bool by_notsorted_ = false;
};

}  // namespace vekhost::parser
