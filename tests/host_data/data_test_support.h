// Shared fixture of the data-layer tests: a temporary WORK library, the log
// captured with catalogue 153 loaded, and helpers that write and read data sets
// through the numbered services as the procedure does.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "host/data/data_library.h"
#include "host/data/data_services.h"

namespace vekhost::data::testing {

// A value as a test states it: a number or a text (blank padding not included).
using Value = std::variant<double, std::string>;

struct Column {
  Column(const char* column_name, int column_type = HOST_VAR_NUMERIC, int column_length = 8)
      : name(column_name), type(column_type), length(column_length) {}
  std::string name;
  int type;
  int length;
  std::string label;
};

struct Table {
  std::vector<VariableSummary> variables;
  std::vector<std::vector<Value>> rows;  // texts as stored: blank-padded
};

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path path(const std::string& file) const { return directory_ / file; }
  void write_file(const std::string& file, const std::string& content) const;
  std::string read_file(const std::string& file) const;
  std::vector<std::string> files() const;  // names in the directory, sorted
  std::string log_text() const;            // everything logged so far

  // Writes a data set through the writer services and closes the step.
  void write_data_set(const std::string& name, const std::vector<Column>& columns,
                      const std::vector<std::vector<Value>>& rows);
  // Opens a data set, binds every variable and reads all observations of the
  // current position (a whole data set outside BY groups, else one group).
  static Table read_rows(HostDataSet* data_set);
  Table read_data_set(const std::string& name);  // opens, reads all, closes the step

  std::filesystem::path directory_;
  std::FILE* log_ = nullptr;
};

}  // namespace vekhost::data::testing
