// Test support for the statement parser: an in-memory data source with a small
// data set, a fixture that parses a step's statements with the generated grammar
// and captures the log, and a text dump of a parse tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "host/parser/data_source.h"
#include "platform/statement_records.h"

extern "C" const StatementGrammar statement_grammar_template;

namespace parser_test {

struct FakeDataSet {
  HostDataSet head{};  // first, so the handle is the record's address
  std::string name;    // "WORK.ITEMS"
  std::vector<vekhost::parser::VariableEntry> variables;
  bool output = false;
  std::vector<int> by;
  std::vector<bool> descending;
  bool notsorted = false;
  std::string options;
};

class FakeDataSource : public vekhost::parser::DataSource {
 public:
  FakeDataSource();
  FakeDataSet &add(const std::string &name, std::vector<vekhost::parser::VariableEntry> variables);
  FakeDataSet *find(const std::string &name);
  HostDataSet *open_input(std::string_view name, std::string_view options) override;
  HostDataSet *create_output(std::string_view name, std::string_view options) override;
  HostDataSet *default_input() override { return default_input_; }
  std::vector<vekhost::parser::VariableEntry> variables(HostDataSet *data_set) override;
  std::string display_name(HostDataSet *data_set) override;
  bool set_by_variables(HostDataSet *data_set, const std::vector<int> &numbers, const std::vector<bool> &descending,
                        bool notsorted) override;

  HostDataSet *default_input_ = nullptr;
  bool refuse_by = false;

 private:
  std::deque<FakeDataSet> sets_;
};

// Full name of a data-set name as the fake resolves it: "a" is WORK.A.
std::string full_name(std::string_view name);

class ParserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Parses the statements; the status lands in status_.
  const ParseTree *parse(const std::string &statements, int debug_flags = 0);
  // Everything logged since the fixture started (or since the last clear_log).
  std::string log();
  void clear_log();
  std::string dump(const ParseTree *tree);
  // The first node after the PROC node.
  const StatementNode *second(const ParseTree *tree) const { return tree != nullptr ? tree->next : nullptr; }

  FakeDataSource data_;
  StatementContext context_{};
  int status_ = 0;

 private:
  std::FILE *log_file_ = nullptr;
  long log_start_ = 0;
};

// Variable numbers (1-based) of WORK.ITEMS, the data set most tests read.
enum ItemsVariable {
  V_ID = 1, V_A1, V_A2, V_A3, V_B, V_NAME, V_Q08, V_Q09, V_Q10, V_Q11, V_SEX, V_GRP, V_W, V_F, V_DATA, V_E
};

// Text dump of a parse tree: one line per statement, one indented line per given
// slot ("  8: data WORK.ITEMS", "  1: vars 2 3", "  30: value 2", ...).
std::string dump_tree(const ParseTree *tree, FakeDataSource &data);

}  // namespace parser_test
