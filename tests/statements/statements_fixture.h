// Fixture of the statement tests: a WORK library in a temporary directory, the
// host's services with host_message recording every message as the catalogue
// formats it, statements parsed by the host parser with the procedure's grammar,
// and a zero-filled ProcState with a main pool.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "front/proc_state.h"

namespace statements_test {

struct Message {
  int catalogue;
  int number;
  std::string text;
};

class StatementsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Writes WORK.<name> as a CSV file.
  void write_data_set(const std::string &name, const std::string &csv) const;
  // Parses the step's statements; the tree becomes state_.parse_tree. False when
  // the parser reported errors.
  bool parse(const std::string &statements);

  // Recorded messages (catalogue 978 unless given), in the order issued.
  std::vector<int> numbers(int catalogue = 978) const;
  bool issued(int number, int catalogue = 978) const;
  const Message *find(int number, int catalogue = 978) const;
  std::vector<Message> all(int number, int catalogue = 978) const;
  void clear_messages();
  // A fresh zero-filled state with a new main pool, graphics available; the
  // parse tree and the data sets of the step are released.
  void reset_state();

  // Names of the role list's variables, in order.
  std::vector<std::string> names(const RoleList &list) const;

  ProcState state_{};
  std::filesystem::path directory_;

 private:
  std::FILE *log_ = nullptr;
};

}  // namespace statements_test
