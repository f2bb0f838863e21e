// Variable types and lengths: inferred from the values without a schema, taken
// from the schema when present.
#include "data_test_support.h"

namespace vekhost::data::testing {
namespace {

class TypeInference : public DataTest {};

TEST_F(TypeInference, WithoutSchemaColumnsOfNumbersAndMissingValuesAreNumeric) {
  struct Case {
    const char* name;
    const char* csv;
    std::vector<std::pair<int, int>> expected;  // type, length per column
  };
  // A column is numeric if its values are numbers or missing codes, and one other text turns the
  // whole column to character. The length is that of the longest value after quotes and trailing
  // blanks are removed: "1,5" in quotes gives 3 and "ab   " gives 2. A column without values
  // becomes numeric.
  const Case cases[] = {
      {"mixed", "a,b,c\n1,x,.\n2.5,yy,\n", {{HOST_VAR_NUMERIC, 8}, {HOST_VAR_CHARACTER, 2}, {HOST_VAR_NUMERIC, 8}}},
      {"special", "a,b\n.A,1e3\n._,-4\n", {{HOST_VAR_NUMERIC, 8}, {HOST_VAR_NUMERIC, 8}}},
      {"onetext", "a\n1\n2\nthree\n", {{HOST_VAR_CHARACTER, 5}}},
      {"quoted", "a,b\n\"1,5\",\"long value\"\n2,x\n", {{HOST_VAR_CHARACTER, 3}, {HOST_VAR_CHARACTER, 10}}},
      {"headeronly", "a,b\n", {{HOST_VAR_NUMERIC, 8}, {HOST_VAR_NUMERIC, 8}}},
      {"trailing", "a\nab   \n", {{HOST_VAR_CHARACTER, 2}}},
  };
  for (const Case& c : cases) {
    write_file(std::string(c.name) + ".csv", c.csv);
    HostDataSet* data_set = open_input(c.name);
    ASSERT_NE(data_set, nullptr) << c.name;
    EXPECT_EQ(data_set->status, HOST_DS_OK) << c.name << "\n" << log_text();
    const auto variables = list_variables(data_set);
    // Must hold before the loop, which indexes both lists by the same column number.
    ASSERT_EQ(variables.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < variables.size(); ++i) {
      EXPECT_EQ(variables[i].type, c.expected[i].first) << c.name << " column " << i + 1;
      EXPECT_EQ(variables[i].length, c.expected[i].second) << c.name << " column " << i + 1;
    }
    close_step_data_sets();
  }
}

TEST_F(TypeInference, SchemaTypesWinOverTheValues) {
  // Codes with leading zeros stay texts when the schema says so.
  write_file("codes.csv", "zip,n\n007,1\n123,2\n");
  // Judged by its values, zip would be numeric and 007 would come back as 7. The declared length
  // of 5 also overrides the longest value, so the text returns with two blanks.
  write_file("codes.schema.json", R"({"label":"Codes","variables":[
      {"name":"zip","type":"character","length":5},{"name":"n","type":"numeric","length":8}]})");
  const Table table = read_data_set("codes");
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.variables[0].type, HOST_VAR_CHARACTER);
  EXPECT_EQ(table.variables[0].length, 5);
  EXPECT_EQ(std::get<std::string>(table.rows[0][0]), "007  ");
  EXPECT_EQ(std::get<double>(table.rows[1][1]), 2.0);
}

TEST_F(TypeInference, SidecarIsFoundWhateverTheCaseOfTheFiles) {
  write_file("Mixed.CSV", "v\nabc\n");
  write_file("MIXED.schema.JSON", R"({"variables":[{"name":"v","type":"character","length":6}]})");
  const Table table = read_data_set("mixed");
  ASSERT_EQ(table.rows.size(), 1u);
  // The length 6 proves the schema was used: "abc" alone would have given 3.
  EXPECT_EQ(table.variables[0].length, 6);
}

}  // namespace
}  // namespace vekhost::data::testing
