// CSV files as tools write them: files of several megabytes (parsed in chunks)
// read the same with 1, 2 and 8 threads, R's NA in numeric columns, and header
// names that are not valid variable names.
#include <cstring>
#include <fstream>

#include "data_test_support.h"
#include "host/data/numeric_text.h"
#include "host/modules/engine_modules.h"

namespace vekhost::data::testing {
namespace {

class CsvEdges : public DataTest {
 protected:
  void TearDown() override {
    set_pass_threads(0);
    DataTest::TearDown();
  }
};

// Whether two values are the same: numbers bit for bit (missing codes included).
bool same_value(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (std::holds_alternative<std::string>(a)) return std::get<std::string>(a) == std::get<std::string>(b);
  const double x = std::get<double>(a), y = std::get<double>(b);
  return std::memcmp(&x, &y, sizeof x) == 0;
}

TEST_F(CsvEdges, LargeFilesReadTheSameWithEveryThreadCount) {
  // A block of records repeated until the file spans several chunks; its rows
  // as the reader must give them, written out plainly.
  struct Case {
    const char* label;
    const char* header;
    const char* block;  // records, each ending with its line break
    const char* schema;  // null: types inferred
    std::vector<std::vector<Value>> rows;  // of one block
  };
  const Case cases[] = {
      {"quoted fields with commas and line breaks", "id,note\n",
       "1,\"a,b\"\n2,\"two\nlines\"\n3,\"say \"\"hi\"\"\"\n",
       nullptr,
       {{1.0, std::string("a,b      ")}, {2.0, std::string("two\nlines")}, {3.0, std::string("say \"hi\" ")}}},
      {"CRLF line ends and missing values", "x,y\r\n", "1,\r\n.,2.5\r\n,\r\n", nullptr,
       {{1.0, missing_standard()}, {missing_standard(), 2.5}, {missing_standard(), missing_standard()}}},
      {"special missing values", "x\n", ".A\n._\n.z\n4\n", nullptr,
       {{missing_from_code('A')}, {missing_from_code('_')}, {missing_from_code('Z')}, {4.0}}},
      {"character variables", "item,group\n", "yes,north\nno,south\nyes,\"\"\n", nullptr,
       {{std::string("yes"), std::string("north")}, {std::string("no "), std::string("south")},
        {std::string("yes"), std::string("     ")}}},
      {"sidecar with formats", "score,zip\n", "1.5,007\n2,123\n", R"({"variables":[
          {"name":"score","type":"numeric","format":{"name":"F","width":6,"decimals":2}},
          {"name":"zip","type":"character","length":5}]})",
       {{1.5, std::string("007  ")}, {2.0, std::string("123  ")}}},
  };
  constexpr std::size_t kFileBytes = std::size_t{3} << 20;
  for (const Case& c : cases) {
    std::ofstream out(path("big.csv"), std::ios::binary);
    out << c.header;
    const std::string block = c.block;
    std::size_t blocks = 0;
    for (std::size_t written = 0; written < kFileBytes; written += block.size(), ++blocks) out << block;
    out.close();
    std::filesystem::remove(path("big.schema.json"));
    if (c.schema != nullptr) write_file("big.schema.json", c.schema);
    std::vector<Table> tables;
    for (const int threads : {1, 2, 8}) {
      set_pass_threads(threads);
      tables.push_back(read_data_set("big"));
    }
    const Table& first = tables.front();
    ASSERT_EQ(first.rows.size(), blocks * c.rows.size()) << c.label << "\n" << log_text();
    for (std::size_t r = 0; r < first.rows.size(); ++r) {
      const std::vector<Value>& expected = c.rows[r % c.rows.size()];
      ASSERT_EQ(first.rows[r].size(), expected.size()) << c.label;
      for (std::size_t v = 0; v < expected.size(); ++v)
        ASSERT_TRUE(same_value(first.rows[r][v], expected[v])) << c.label << " row " << r << " column " << v;
    }
    for (const Table& other : tables) {
      ASSERT_EQ(other.variables.size(), first.variables.size()) << c.label;
      for (std::size_t v = 0; v < first.variables.size(); ++v) {
        EXPECT_EQ(other.variables[v].type, first.variables[v].type) << c.label;
        EXPECT_EQ(other.variables[v].length, first.variables[v].length) << c.label;
      }
      ASSERT_EQ(other.rows.size(), first.rows.size()) << c.label;
      for (std::size_t r = 0; r < first.rows.size(); ++r)
        for (std::size_t v = 0; v < first.rows[r].size(); ++v)
          ASSERT_TRUE(same_value(other.rows[r][v], first.rows[r][v])) << c.label << " row " << r;
    }
  }
}

TEST_F(CsvEdges, NaIsMissingInNumericColumnsAndBadNamesGetASuggestion) {
  struct Case {
    const char* label;
    const char* csv;
    const char* schema;           // null: none
    const char* expected_log;     // null: the data set opens
    int type;                     // of the first column when it opens
    std::vector<Value> first_row;
  };
  const Case cases[] = {
      {"NA in a numeric column", "a,b\n1,NA\nNA,2\n", nullptr, nullptr, HOST_VAR_NUMERIC,
       {1.0, missing_standard()}},
      {"a column of NA alone", "a\nNA\n\n", nullptr, nullptr, HOST_VAR_NUMERIC, {missing_standard()}},
      {"NA beside texts stays a text", "a\nNA\nyes\n", nullptr, nullptr, HOST_VAR_CHARACTER, {std::string("NA ")}},
      {"a schema's character column keeps NA", "a\nNA\n",
       R"({"variables":[{"name":"a","type":"character","length":2}]})", nullptr, HOST_VAR_CHARACTER,
       {std::string("NA")}},
      {"a dotted name", "Item.1,x\n1,2\n", nullptr,
       "line 1, column 1: \"Item.1\" is not a valid variable name. A name starts with a letter or an underscore, "
       "goes on with letters, digits and underscores, and has at most 32 characters; rename the column, for "
       "example to Item_1.",
       0, {}},
      {"a leading digit", "id,2nd\n1,2\n", nullptr, "rename the column, for example to _2nd.", 0, {}},
  };
  for (const Case& c : cases) {
    write_file("edge.csv", c.csv);
    std::filesystem::remove(path("edge.schema.json"));
    if (c.schema != nullptr) write_file("edge.schema.json", c.schema);
    const std::size_t logged_before = log_text().size();
    if (c.expected_log != nullptr) {
      HostDataSet* data_set = open_input("edge");
      ASSERT_NE(data_set, nullptr) << c.label;
      EXPECT_EQ(data_set->status, HOST_DS_MALFORMED) << c.label;
      const std::string log = log_text().substr(logged_before);
      EXPECT_NE(log.find(c.expected_log), std::string::npos) << c.label << "\n" << log;
      close_step_data_sets();
      continue;
    }
    const Table table = read_data_set("edge");
    ASSERT_FALSE(table.rows.empty()) << c.label << "\n" << log_text();
    EXPECT_EQ(table.variables[0].type, c.type) << c.label;
    ASSERT_EQ(table.rows[0].size(), c.first_row.size()) << c.label;
    for (std::size_t v = 0; v < c.first_row.size(); ++v)
      EXPECT_TRUE(same_value(table.rows[0][v], c.first_row[v])) << c.label << " column " << v;
  }
}

}  // namespace
}  // namespace vekhost::data::testing
