// Malformed input: every fault is reported with the data set, line and column,
// the data set is unusable, and a missing data set is reported by name.
#include "data_test_support.h"
#include "host/modules/engine_modules.h"

namespace vekhost::data::testing {
namespace {
namespace s = services;

// Writes a faulty CSV file, with or without a schema beside it, opens it as a data set and
// searches the log for the message the fault must cause. A fault in the content still yields a
// data set object, whose status is HOST_DS_MALFORMED, while a data set that does not exist yields
// a null pointer. The table-driven tests reuse the name bad for their cases, so each round
// replaces the files, searches only the log text added since it began, and closes its step before
// the next round.
class MalformedInput : public DataTest {};

TEST_F(MalformedInput, EachFaultNamesLineAndColumn) {
  // Only the cases about a value's type or length pass this schema. Its length 3 for code is what
  // makes abcd, at 4 bytes, too long.
  const char* kSchema = R"({"variables":[{"name":"id","type":"numeric","length":8},
                                         {"name":"code","type":"character","length":3}]})";
  struct Case {
    const char* label;
    const char* csv;
    const char* schema;  // null: none
    const char* expected;
  };
  const Case cases[] = {
      {"too many fields", "id,code\n1,ab\n2,cd,9\n", nullptr, "line 3, column 6: the row has 3 fields, the header has 2"},
      {"too few fields", "id,code\n1,ab\n2\n", nullptr, "line 3, column 2: the row has 1 fields, the header has 2"},
      {"commas alone after records of one-byte fields", "x,y\n1,2\n3,4\n,,,\n", nullptr,
       "line 4, column 3: the row has 4 fields, the header has 2"},
      {"a comma more after records of one-byte fields", "x,y\n1,2\n3,4\n5,6,\n", nullptr,
       "line 4, column 5: the row has 3 fields, the header has 2"},
      {"unterminated quote", "id,code\n1,\"ab\n2,cd\n", nullptr,
       "line 2, column 3: a quoted field is not closed before the end of the file"},
      {"quote inside a field", "id,code\n1,a\"b\n", nullptr, "line 2, column 4: a quote stands inside an unquoted field"},
      {"text after a closing quote", "id,code\n1,\"ab\"x\n", nullptr,
       "line 2, column 7: a character follows the closing quote of a field"},
      {"not a number", "id,code\n1,\"a\nb\"\nzz,cd\n", kSchema,
       "line 4, column 1: variable id is numeric, but \"zz\" is neither a number nor a missing value"},
      {"value too long", "id,code\n1,abcd\n", kSchema,
       "line 2, column 3: the value of character variable code is 4 bytes long, longer than its length 3"},
      {"too long after a quoted break", "id,code\n1,\"a\nb\"\n2,\"abcdef\"\n", kSchema,
       "line 4, column 3: the value of character variable code is 6 bytes long"},
  };
  for (const Case& c : cases) {
    write_file("bad.csv", c.csv);
    // A schema left by the previous case would otherwise apply to a case that is meant to have
    // none. Removing a file that is not there is no error.
    std::filesystem::remove(path("bad.schema.json"));
    if (c.schema != nullptr) write_file("bad.schema.json", c.schema);
    // The log grows through all the cases, and without this offset a message from an earlier case
    // could satisfy the search.
    const std::size_t logged_before = log_text().size();
    HostDataSet* data_set = open_input("bad");
    ASSERT_NE(data_set, nullptr) << c.label;
    EXPECT_EQ(data_set->status, HOST_DS_MALFORMED) << c.label;
    const std::string log = log_text().substr(logged_before);
    EXPECT_NE(log.find(std::string("ERROR: Data set WORK.BAD, ") + c.expected), std::string::npos)
        << c.label << "\n" << log;
    // No reader is bound, because the malformed data set must refuse the first read and offer no
    // BY group whatever the caller has set up.
    HostReadFrame frame{data_set, nullptr};
    EXPECT_EQ(s::read_next(&frame), HOST_READ_FAILED) << c.label;
    EXPECT_EQ(s::next_by_group(data_set), 0) << c.label;
    close_step_data_sets();
  }
}

// A fault far into a file that spans many blocks is reported where it stands,
// whatever the thread count.
TEST_F(MalformedInput, FaultsFarIntoTheFileNameTheirLine) {
  const char* kSchema = R"({"variables":[{"name":"id","type":"numeric","length":8},
                                         {"name":"code","type":"character","length":3}]})";
  struct Case {
    const char* label;
    const char* tail;    // after the good records
    const char* schema;  // null: none
    const char* expected;
  };
  // The faults repeat those of the short files above, so the columns are the same and only the
  // line number differs.
  const Case cases[] = {
      {"too many fields", "2,cd,9\n", nullptr, "line 60002, column 6: the row has 3 fields, the header has 2"},
      {"too few fields", "2\n", nullptr, "line 60002, column 2: the row has 1 fields, the header has 2"},
      {"quote inside a field", "1,a\"b\n", nullptr, "line 60002, column 4: a quote stands inside an unquoted field"},
      {"unterminated quote", "1,\"ab\n2,cd\n", nullptr,
       "line 60002, column 3: a quoted field is not closed before the end of the file"},
      {"not a number", "zz,cd\n", kSchema,
       "line 60002, column 1: variable id is numeric, but \"zz\" is neither a number nor a missing value"},
  };
  // Records of two lines (a quoted line break), then of one: the tail stands on line 60002.
  constexpr int kQuotedRecords = 20000;
  // The header is 1 line, the quoted records 40000 and the plain ones 20000, which makes 60001
  // lines before the tail. Changing either count changes every expected message.
  constexpr int kPlainRecords = 20000;
  // A quoted record takes 8 bytes and a plain one 5, so the file holds about 260000 bytes, close
  // to four blocks of 64 KiB, and the tail lies far from the first block.
  set_input_block_bytes(std::size_t{64} << 10);
  for (const Case& c : cases) {
    std::string csv = "id,code\n";
    // The remainder keeps id to one digit, so the records of a kind are all equally long.
    for (int r = 0; r < kQuotedRecords; ++r) csv += std::to_string(r % 10) + ",\"a\nb\"\n";
    for (int r = 0; r < kPlainRecords; ++r) csv += std::to_string(r % 10) + ",ab\n";
    csv += c.tail;
    write_file("bad.csv", csv);
    std::filesystem::remove(path("bad.schema.json"));
    if (c.schema != nullptr) write_file("bad.schema.json", c.schema);
    // The same file is opened with both thread counts. The line number depends on every line break
    // before the tail, quoted ones included, so it must not change with the way the work is
    // divided.
    for (const int threads : {1, 8}) {
      set_pass_threads(threads);
      const std::size_t logged_before = log_text().size();
      HostDataSet* data_set = open_input("bad");
      ASSERT_NE(data_set, nullptr) << c.label;
      EXPECT_EQ(data_set->status, HOST_DS_MALFORMED) << c.label;
      const std::string log = log_text().substr(logged_before);
      EXPECT_NE(log.find(std::string("ERROR: Data set WORK.BAD, ") + c.expected), std::string::npos)
          << c.label << " with " << threads << " threads\n" << log;
      close_step_data_sets();
    }
  }
  // The fixture adds no TearDown of its own, so the test itself sets both values back to 0 for the
  // tests that follow.
  set_pass_threads(0);
  set_input_block_bytes(0);
}

TEST_F(MalformedInput, HeaderAndSchemaFaults) {
  struct Case {
    const char* label;
    const char* csv;
    const char* schema;
    const char* expected;
  };
  // Names are compared without regard to case, so ID repeats id. 4294967304 is 2^32 + 8 and would
  // become a valid 8 if cut to 32 bits; 18446744073709551615 is 2^64 - 1 and would become -1 as a
  // signed 64-bit number; 1e20 exceeds every 64-bit integer. A variable without a name is reported
  // by its position, counted from 1.
  const Case cases[] = {
      {"empty file", "", nullptr, "Data set WORK.BAD has no header row"},
      {"invalid name", "id,2nd\n1,2\n", nullptr, "line 1, column 4: \"2nd\" is not a valid variable name"},
      {"name twice", "id,ID\n1,2\n", nullptr, "line 1, column 4: variable ID is named twice"},
      {"schema not JSON", "id\n1\n", "{not json", "bad.schema.json of data set WORK.BAD is not valid"},
      {"schema lacks a column", "id,extra\n1,2\n", R"({"variables":[{"name":"id"}]})",
       "the file has column extra, which the schema does not list"},
      {"schema lists more", "id\n1\n", R"({"variables":[{"name":"id"},{"name":"gone"}]})",
       "the schema lists variable gone, which the file has no column for"},
      {"schema bad length", "id\n1\n", R"({"variables":[{"name":"id","type":"numeric","length":4}]})",
       "a numeric length must be 8"},
      // numbers beyond the field are refused before conversion, not wrapped or cast
      {"length wraps to 8", "id\n1\n", R"({"variables":[{"name":"id","length":4294967304}]})",
       "bad.schema.json of data set WORK.BAD is not valid: variable id: a numeric length must be 8"},
      {"character length", "c\nab\n", R"({"variables":[{"name":"c","type":"character","length":-1}]})",
       "variable c: a character length must be a whole number from 1 to 32767"},
      {"format width", "id\n1\n", R"({"variables":[{"name":"id","format":{"name":"F","width":1e20}}]})",
       "variable id: the format width and decimals must be whole numbers from 0 to 32767"},
      {"format decimals", "id\n1\n", R"({"variables":[{"name":"id","format":{"decimals":18446744073709551615}}]})",
       "variable id: the format width and decimals must be whole numbers from 0 to 32767"},
      {"type not a text", "id\n1\n", R"({"variables":[{"name":"id","type":1}]})", "variable id: the type is not a text"},
      {"no name", "id\n1\n", R"({"variables":[{"type":"numeric"}]})", "variable 1: no name"},
  };
  for (const Case& c : cases) {
    write_file("bad.csv", c.csv);
    std::filesystem::remove(path("bad.schema.json"));
    if (c.schema != nullptr) write_file("bad.schema.json", c.schema);
    const std::size_t logged_before = log_text().size();
    HostDataSet* data_set = open_input("bad");
    ASSERT_NE(data_set, nullptr) << c.label;
    EXPECT_EQ(data_set->status, HOST_DS_MALFORMED) << c.label;
    const std::string log = log_text().substr(logged_before);
    // The expected texts are fragments, since some of these messages name the schema file or a
    // variable rather than a line and column.
    EXPECT_NE(log.find(c.expected), std::string::npos) << c.label << "\n" << log;
    close_step_data_sets();
  }
}

TEST_F(MalformedInput, MissingDataSetIsReportedByName) {
  // A plain name is reported in capitals with its library, WORK.NOTHERE, but a quoted path exactly
  // as it was given.
  EXPECT_EQ(open_input("nothere"), nullptr);
  EXPECT_EQ(open_input("'/no/such/dir/file.csv'"), nullptr);
  const std::string log = log_text();
  EXPECT_NE(log.find("ERROR: Data set WORK.NOTHERE does not exist."), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: Data set '/no/such/dir/file.csv' does not exist."), std::string::npos) << log;
}

TEST_F(MalformedInput, FileChangedAfterOpeningFailsTheReadNotTheProcess) {
  write_file("late.csv", "id,code\n1,ab\n2,cd\n");
  HostDataSet* data_set = open_input("late");
  // The file is well-formed at this point, so the failure below can only come from reading the
  // changed content.
  ASSERT_EQ(data_set->status, HOST_DS_OK);
  write_file("late.csv", "id,code\n1,ab\n2\n");  // rewritten under the open data set
  HostReadFrame frame{data_set, nullptr};
  // The first record is the same in both contents and is still delivered. The second has lost a
  // field, so its read fails and turns the status from HOST_DS_OK to HOST_DS_MALFORMED.
  EXPECT_EQ(s::read_next(&frame), HOST_READ_OBSERVATION);
  EXPECT_EQ(s::read_next(&frame), HOST_READ_FAILED);
  EXPECT_EQ(data_set->status, HOST_DS_MALFORMED);
  EXPECT_NE(log_text().find("line 3, column 2: the row has 1 fields"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace vekhost::data::testing
