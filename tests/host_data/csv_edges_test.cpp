// CSV files as tools write them: files of several megabytes (parsed in blocks
// and pieces) read the same with 1, 2 and 8 threads, with the same levels and
// patterns, R's NA in numeric columns, and header names that are not valid
// variable names.
#include <cstring>
#include <fstream>
#include <map>

#include "data_test_support.h"
#include "read_pipeline.h"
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

// What the levels and the patterns of a table must be, every variable an item
// with its levels in data order: a value's level is the order of its first
// appearance (a missing number or a blank text has none), and the patterns are the
// distinct tuples of levels in the order of their first row, each with the count
// of its rows, except that a pattern of all missing responses is unused and keeps
// the frequency of its first row.
struct ExpectedPatterns {
  std::vector<std::vector<int>> items;
  std::vector<double> frequencies;
  std::vector<bool> used;
};

bool missing_value(const Value& value) {
  if (std::holds_alternative<std::string>(value))
    return std::get<std::string>(value).find_first_not_of(' ') == std::string::npos;
  const double x = std::get<double>(value);
  return x != x;
}

std::string value_key(const Value& value) {
  if (std::holds_alternative<std::string>(value)) return "t" + std::get<std::string>(value);
  const double x = std::get<double>(value);
  std::string bits(sizeof x, '\0');
  std::memcpy(bits.data(), &x, sizeof x);
  return "n" + bits;
}

ExpectedPatterns tally_patterns(const Table& table) {
  ExpectedPatterns expected;
  const std::size_t variables = table.variables.size();
  std::vector<std::map<std::string, int>> levels(variables);
  std::map<std::vector<int>, std::size_t> seen;
  for (const std::vector<Value>& row : table.rows) {
    std::vector<int> items(variables, -1);
    bool any = false;
    for (std::size_t v = 0; v < variables; ++v) {
      if (missing_value(row[v])) continue;
      any = true;
      const auto found = levels[v].emplace(value_key(row[v]), static_cast<int>(levels[v].size())).first;
      items[v] = found->second;
    }
    const auto [at, fresh] = seen.emplace(items, expected.items.size());
    if (fresh) {
      expected.items.push_back(items);
      expected.frequencies.push_back(1);
      expected.used.push_back(any);
    } else if (expected.used[at->second]) {
      expected.frequencies[at->second] += 1;
    }
  }
  return expected;
}

TEST_F(CsvEdges, LargeFilesReadTheSameWithEveryThreadCount) {
  // A block of records repeated until the file spans several chunks; its rows
  // as the reader must give them, written out plainly. A numbered case puts the
  // record's number before the block's fields, so that no piece can code that
  // column and its blocks are parsed again when read.
  struct Case {
    const char* label;
    const char* header;
    const char* block;  // records, each ending with its line break
    const char* schema;  // null: types inferred
    std::vector<std::vector<Value>> rows;  // of one block
    bool numbered = false;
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
      {"numbered records with a quoted text", "n,answer,note\n",
       "1,\"a long note that takes up room, with a comma and a line\nbreak\"\n"
       "0,a long note that takes up room without quotes\n",
       nullptr,
       {{1.0, std::string("a long note that takes up room, with a comma and a line\nbreak")},
        {0.0, std::string("a long note that takes up room without quotes").append(16, ' ')}},
       true},
  };
  constexpr std::size_t kFileBytes = std::size_t{3} << 19;
  // Blocks of a few hundred kilobytes, so that the files span many, beside the
  // default blocks.
  constexpr std::size_t kSmallBlockBytes = std::size_t{300} << 10;
  constexpr int kBatch = 1000;
  for (const Case& c : cases) {
    std::ofstream out(path("big.csv"), std::ios::binary);
    out << c.header;
    const std::string block = c.block;
    std::size_t blocks = 0;
    for (std::size_t written = 0; written < kFileBytes; written += block.size(), ++blocks) {
      if (!c.numbered) {
        out << block;
        continue;
      }
      // Each record of the block after its number.
      std::size_t start = 0;
      for (std::size_t k = 0; k < c.rows.size(); ++k) {
        std::size_t end = start;
        for (bool quoted = false; end < block.size() && (quoted || block[end] != '\n'); ++end)
          if (block[end] == '"') quoted = !quoted;
        out << blocks * c.rows.size() + k + 1 << ',' << block.substr(start, end + 1 - start);
        start = end + 1;
      }
    }
    out.close();
    std::filesystem::remove(path("big.schema.json"));
    if (c.schema != nullptr) write_file("big.schema.json", c.schema);
    std::vector<Table> tables;
    std::vector<PipelineResult> pipelines;
    for (const int threads : {1, 2, 8}) {
      set_pass_threads(threads);
      tables.push_back(read_data_set("big"));
      for (const std::size_t block_bytes : {std::size_t{0}, kSmallBlockBytes}) {
        set_input_block_bytes(block_bytes);
        pipelines.push_back(read_through_pipeline("big", kBatch, pipelines.empty() ? SIZE_MAX : 0));
      }
      set_input_block_bytes(0);
    }
    const Table& first = tables.front();
    ASSERT_EQ(first.rows.size(), blocks * c.rows.size()) << c.label << "\n" << log_text();
    const std::size_t offset = c.numbered ? 1 : 0;
    for (std::size_t r = 0; r < first.rows.size(); ++r) {
      const std::vector<Value>& expected = c.rows[r % c.rows.size()];
      ASSERT_EQ(first.rows[r].size(), expected.size() + offset) << c.label;
      if (c.numbered) {
        ASSERT_TRUE(same_value(first.rows[r][0], static_cast<double>(r + 1))) << c.label << " row " << r;
      }
      for (std::size_t v = 0; v < expected.size(); ++v)
        ASSERT_TRUE(same_value(first.rows[r][v + offset], expected[v])) << c.label << " row " << r << " column " << v;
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

    // The bulk reads give the rows read one at a time (the first readings' as
    // values, the others' bytes as the first's).
    const PipelineResult& base = pipelines.front();
    ASSERT_EQ(base.head.rows.size(), first.rows.size()) << c.label;
    for (std::size_t r = 0; r < first.rows.size(); ++r)
      for (std::size_t v = 0; v < first.rows[r].size(); ++v)
        ASSERT_TRUE(same_value(base.head.rows[r][v], first.rows[r][v])) << c.label << " row " << r;
    for (const PipelineResult& other : pipelines) EXPECT_TRUE(other.bytes == base.bytes) << c.label;

    // The levels and patterns of the first reading against a plain tally, then
    // every other reading against the first, bit for bit.
    const ExpectedPatterns expected = tally_patterns(first);
    ASSERT_EQ(base.patterns.size(), expected.items.size()) << c.label;
    const int first_item = 5;  // used, response, incomplete, mixed, frequency
    for (std::size_t p = 0; p < expected.items.size(); ++p) {
      EXPECT_EQ(base.patterns[p][0], expected.used[p] ? 1.0 : 0.0) << c.label << " pattern " << p;
      EXPECT_EQ(base.patterns[p][4], expected.frequencies[p]) << c.label << " pattern " << p;
      for (std::size_t i = 0; i < expected.items[p].size(); ++i)
        ASSERT_EQ(base.patterns[p][first_item + i], expected.items[p][i]) << c.label << " pattern " << p;
    }
    EXPECT_EQ(base.observations_read, static_cast<int64_t>(first.rows.size())) << c.label;
    for (const PipelineResult& other : pipelines) {
      EXPECT_EQ(other.level_texts, base.level_texts) << c.label;
      EXPECT_EQ(other.level_frequencies, base.level_frequencies) << c.label;
      EXPECT_EQ(other.observations_read, base.observations_read) << c.label;
      EXPECT_EQ(other.observations_used, base.observations_used) << c.label;
      ASSERT_EQ(other.patterns.size(), base.patterns.size()) << c.label;
      for (std::size_t p = 0; p < base.patterns.size(); ++p)
        ASSERT_EQ(std::memcmp(other.patterns[p].data(), base.patterns[p].data(), base.patterns[p].size() * sizeof(double)),
                  0)
            << c.label << " pattern " << p;
    }
  }
}

// Records whose fields are all one byte long, the common form of item responses,
// among records that are not (longer values, empty and quoted fields, CRLF line
// ends, a last record without a line break), at column counts on either side of
// records of 64, 128 and 256 bytes, read in small and large blocks with 1 and 8
// threads.
TEST_F(CsvEdges, RecordsOfOneByteFieldsReadAsAnyOthers) {
  struct Case {
    int columns;
    bool final_line_break;
  };
  const Case cases[] = {{1, true},  {2, false},  {31, true},  {32, true},  {33, false},
                        {64, true}, {65, true}, {128, true}, {129, false}};
  constexpr int kRows = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns");
    std::string text;
    for (int k = 0; k < c.columns; ++k) text += (k ? ",v" : "v") + std::to_string(k);
    text += "\n";
    std::vector<std::vector<double>> expected;
    for (int r = 0; r < kRows; ++r) {
      std::vector<double> row;  // numbers only: missing values are numbers too
      // Every 97th record has a field of another form in a column that moves along.
      const int odd = r % 97 == 5 ? r % c.columns : -1;
      const int form = r % 5;
      for (int k = 0; k < c.columns; ++k) {
        if (k) text += ',';
        const int digit = (r * 7 + k * 3) % 10;
        if (k != odd || form == 4) {
          text += static_cast<char>('0' + digit);
          row.push_back(static_cast<double>(digit));
        } else if (form == 0) {
          text += "10";
          row.push_back(10.0);
        } else if (form == 1 && c.columns > 1) {  // alone, an empty field is an empty line, which is skipped
          row.push_back(missing_standard());
        } else if (form == 2) {
          text += "\"" + std::to_string(digit) + "\"";
          row.push_back(static_cast<double>(digit));
        } else {
          text += ".";
          row.push_back(missing_standard());
        }
      }
      const bool last = r + 1 == kRows;
      if (!last || c.final_line_break) text += odd >= 0 && form == 4 ? "\r\n" : "\n";
      expected.push_back(std::move(row));
    }
    write_file("bytes.csv", text);
    for (const int threads : {1, 8}) {
      set_pass_threads(threads);
      for (const std::size_t block_bytes : {std::size_t{0}, std::size_t{4} << 10}) {
        set_input_block_bytes(block_bytes);
        const Table table = read_data_set("bytes");
        ASSERT_EQ(table.rows.size(), expected.size()) << threads << " threads, blocks of " << block_bytes << "\n"
                                                      << log_text();
        for (std::size_t r = 0; r < expected.size(); ++r)
          for (std::size_t k = 0; k < expected[r].size(); ++k)
            ASSERT_TRUE(same_value(table.rows[r][k], expected[r][k]))
                << threads << " threads, blocks of " << block_bytes << ", row " << r << " column " << k;
      }
      set_input_block_bytes(0);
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

// Records of short unquoted fields beside one-byte ones: numbers of one to nine
// bytes (signs, decimals, exponents), missing and special missing values, texts,
// now and then a quoted text in the middle of a record, CRLF line ends and a
// record longer than 64 bytes, with a column of record numbers (and some one-byte
// fields) that pieces of many records cannot code. Read with 1, 2 and 8 threads in blocks from a few
// kilobytes (records cut at every place) to the default.
TEST_F(CsvEdges, RecordsOfShortFieldsReadAsTheirValues) {
  struct Form {
    const char* text;
    Value value;
  };
  const Form numbers[] = {{"7", 7.0},          {"-1", -1.0},      {"2.5", 2.5},         {"1e3", 1000.0},
                          {"-0.25", -0.25},    {"1E-2", 0.01},    {".", missing_standard()},
                          {".A", missing_from_code('A')},          {"", missing_standard()},
                          {"+12.5e1", 125.0},  {"1234567", 1234567.0}, {"12345678", 12345678.0},
                          {"123456789", 123456789.0}};
  const char* const kLong = "a text long enough to take the record past sixty-four bytes";
  const std::size_t kTextLength = std::strlen(kLong);
  const char* const texts[] = {"low", "mid", "high", "x", "", "mid"};
  constexpr int kRows = 60000;
  std::string csv = "n,a,b,c,d\n";
  std::vector<std::vector<Value>> expected;
  for (int r = 0; r < kRows; ++r) {
    const Form& number = numbers[(r * 7) % std::size(numbers)];
    const bool long_text = r % 211 == 17;
    const std::string text = long_text ? kLong : texts[r % std::size(texts)];
    // Now and then a one-byte field in the column of record numbers.
    const int number_field = r % 10 == 4 ? 5 : r + 1;
    csv += std::to_string(number_field) + ',' + std::to_string(r % 2) + ',' + number.text + ',';
    csv += r % 53 == 9 ? "\"" + text + "\"" : text;
    csv += ',' + std::to_string(r % 3);
    csv += r % 7 == 3 ? "\r\n" : "\n";
    expected.push_back({static_cast<double>(number_field), static_cast<double>(r % 2), number.value,
                        text + std::string(kTextLength - text.size(), ' '), static_cast<double>(r % 3)});
  }
  write_file("short.csv", csv);
  for (const int threads : {1, 2, 8}) {
    set_pass_threads(threads);
    for (const std::size_t block_bytes : {std::size_t{0}, std::size_t{3} << 10, std::size_t{300} << 10}) {
      set_input_block_bytes(block_bytes);
      SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(block_bytes));
      const Table table = read_data_set("short");
      ASSERT_EQ(table.variables.size(), 5u) << log_text();
      for (std::size_t v = 0; v < 5; ++v) {
        EXPECT_EQ(table.variables[v].type, v == 3 ? HOST_VAR_CHARACTER : HOST_VAR_NUMERIC) << v;
        EXPECT_EQ(table.variables[v].length, v == 3 ? static_cast<int>(kTextLength) : 8) << v;
      }
      ASSERT_EQ(table.rows.size(), expected.size()) << log_text();
      for (std::size_t r = 0; r < expected.size(); ++r)
        for (std::size_t v = 0; v < 5; ++v)
          ASSERT_TRUE(same_value(table.rows[r][v], expected[r][v])) << "row " << r << " column " << v;
    }
    set_input_block_bytes(0);
  }
}

}  // namespace
}  // namespace vekhost::data::testing
