// Writing a data set through the writer services and reading it back: numbers
// and missing values bit for bit, quoted texts, blank padding, labels, formats,
// attributes, formatted bindings, and a large file read one row at a time.
#include <bit>
#include <cfloat>
#include <cstring>
#include <fstream>

#include "data_test_support.h"
#include "host/data/numeric_text.h"

// g++ tells an AddressSanitizer build by __SANITIZE_ADDRESS__, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VEK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a preprocessor without __has_feature cannot
// parse the call, even behind a defined() check on the same line.
#define VEK_ADDRESS_SANITIZER 1
#endif
#endif

namespace vekhost::data::testing {
namespace {
namespace s = services;

// Missing values are NaNs and never compare equal as doubles, and -0.0 would pass for 0.0, so the
// tests compare bit patterns.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

class RoundTrip : public DataTest {};

TEST_F(RoundTrip, NumbersAndEveryMissingValueComeBackBitForBit) {
  std::vector<double> values = {0.1, 1.0 / 3.0, -0.0, 5e-324, DBL_MAX, 1e21, -123.456, missing_standard(),
                                missing_from_code('_')};
  // Nine values above and 26 letters give 35 rows, one value to a row, so a failing row number
  // points straight at its value.
  for (char letter = 'A'; letter <= 'Z'; ++letter) values.push_back(missing_from_code(letter));
  std::vector<std::vector<Value>> rows;
  for (const double value : values) rows.push_back({value});
  write_data_set("numbers", {{"x"}}, rows);

  const Table table = read_data_set("numbers");
  ASSERT_EQ(table.rows.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(bits(std::get<double>(table.rows[i][0])), bits(values[i])) << "row " << i + 1;
  }
}

TEST_F(RoundTrip, QuotedTextsAndBlankPadding) {
  // The texts cover what CSV can confuse: separators, quotes, line breaks inside a cell, leading
  // blanks, an empty text, and a dot that would be a missing value in a numeric column.
  const std::vector<std::string> texts = {"plain", "a,b", "say \"hi\"", "two\nlines", "  lead", "", "x\r\ny", "."};
  std::vector<std::vector<Value>> rows;
  double n = 0;
  // The second column counts 1, 2, 3 and so on, so a line break that wrongly split a row would
  // also show up as a wrong number.
  for (const std::string& text : texts) rows.push_back({text, ++n});
  write_data_set("texts", {{"t", HOST_VAR_CHARACTER, 12}, {"n"}}, rows);

  const std::string file = read_file("texts.csv");
  EXPECT_NE(file.find("\"a,b\""), std::string::npos) << file;
  // A quote inside a quoted cell is written twice, so say "hi" gains a pair of outer quotes and
  // two doubled inner ones.
  EXPECT_NE(file.find("\"say \"\"hi\"\"\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"two\nlines\""), std::string::npos) << file;

  const Table table = read_data_set("texts");
  ASSERT_EQ(table.rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string padded = texts[i];
    // Character values come back at their full declared length. The longest text here has 9
    // characters, so each one gains blanks, and the empty text returns as 12 of them.
    padded.resize(12, ' ');
    EXPECT_EQ(std::get<std::string>(table.rows[i][0]), padded) << "row " << i + 1;
    EXPECT_EQ(std::get<double>(table.rows[i][1]), static_cast<double>(i + 1));
  }
}

TEST_F(RoundTrip, OneCharacterColumnKeepsBlankRows) {
  // A row whose only value is blank must not vanish as an empty line.
  write_data_set("single", {{"t", HOST_VAR_CHARACTER, 3}}, {{std::string("a")}, {std::string("")}, {std::string("b")}});
  const Table table = read_data_set("single");
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(std::get<std::string>(table.rows[1][0]), "   ");
}

TEST_F(RoundTrip, SchemaKeepsLabelsFormatsAndTheDataSetLabel) {
  HostDataSet* output = create_output("work.scores");
  HostWriter* writer = nullptr;
  ASSERT_EQ(s::create_writer(output, 1, 33, &writer), 0);
  double value = 1.5;
  HostVarDesc desc;
  s::init_variable_desc(&desc);
  std::memcpy(desc.name, "Score", 5);
  desc.name_length = 5;
  std::memcpy(desc.label, "Ability score", 13);
  desc.label_length = 13;
  // The format is stored in parts, name, width and decimals, and the checks below expect the same
  // three parts back from the schema.
  std::memcpy(desc.format, "F", 1);
  desc.format_length = 1;
  desc.format_width = 8;
  desc.format_decimals = 2;
  ASSERT_EQ(s::define_variable(writer, &desc, 0, &value, 0, 0, 0), 0);
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  ASSERT_EQ(s::write_observation(writer, 0), 0);
  close_step_data_sets();
  EXPECT_NE(log_text().find("WORK.SCORES has 1 observations and 1 variables"), std::string::npos) << log_text();

  HostDataSet* input = open_input("SCORES");
  ASSERT_NE(input, nullptr);
  int number = 0;
  ASSERT_EQ(s::find_variable(input, "SCORE   ", 8, &number, 0), 0);  // blank-padded, any case
  HostVarInfo* info = nullptr;
  ASSERT_EQ(s::describe_variable(input, number, &info), 0);
  // Texts in the description are counted, so the string is built from pointer and length and does
  // not rely on a terminating zero.
  EXPECT_EQ(std::string(info->name, static_cast<std::size_t>(info->name_length)), "Score");
  EXPECT_EQ(std::string(info->label, static_cast<std::size_t>(info->label_length)), "Ability score");
  EXPECT_EQ(std::string(info->format_name, static_cast<std::size_t>(info->format_name_length)), "F");
  EXPECT_EQ(info->format_width, 8);
  EXPECT_EQ(info->format_decimals, 2);
  EXPECT_EQ(info->type, HOST_VAR_NUMERIC);
  EXPECT_NE(s::find_variable(input, "nothere", 7, &number, 0), 0);
  // The failed lookup must overwrite the number found earlier with 0, so a caller who skips the
  // return code does not go on with a stale variable.
  EXPECT_EQ(number, 0);
}

TEST_F(RoundTrip, AttributesNameTheLibraryAndMember) {
  write_data_set("items", {{"a"}, {"b", HOST_VAR_CHARACTER, 4}}, {{1.0, std::string("x")}});
  HostDataSet* input = open_input("work.Items");
  ASSERT_NE(input, nullptr);
  // The attribute code decides what the last argument must point to: the library fills exactly 8
  // blank-padded characters without a terminator, the member gives a counted text, and the third
  // code fills a struct.
  char library[8];
  ASSERT_EQ(s::ds_attribute(input, DS_ATTR_LIBRARY, library), 0);
  EXPECT_EQ(std::string(library, 8), "WORK    ");
  HostCountedText member{};
  ASSERT_EQ(s::ds_attribute(input, DS_ATTR_MEMBER, &member), 0);
  EXPECT_EQ(std::string(member.text, static_cast<std::size_t>(member.length)), "ITEMS");
  HostDataSetInfo info{};
  ASSERT_EQ(s::ds_attribute(input, DS_ATTR_INFO, &info), 0);
  EXPECT_EQ(info.variable_count, 2);
  EXPECT_EQ(info.observation_count, 1);
}

TEST_F(RoundTrip, BoundAddressesAndFormattedBindings) {
  write_file("f.csv", "n,t\n3,ab\n.,cd\n");
  write_file("f.schema.json",
             R"({"variables":[{"name":"n","type":"numeric","length":8},{"name":"t","type":"character","length":4}]})");
  HostDataSet* input = open_input("f");
  ASSERT_NE(input, nullptr);
  HostReader* reader = nullptr;
  ASSERT_EQ(s::create_reader(input, 4, &reader), 0);
  double stored = 0;
  char formatted_n[12], stored_t[4], formatted_t[6];
  // One variable may be bound more than once. The argument after the length selects the form: 8
  // delivers the stored value, 4 the formatted text, so one fetch fills all four addresses.
  ASSERT_EQ(s::bind_variable(reader, 1, 0, &stored, 8, 8, 0, 0), 0);
  ASSERT_EQ(s::bind_variable(reader, 1, 0, formatted_n, 12, 4, 0, 0), 0);
  ASSERT_EQ(s::bind_variable(reader, 2, 0, stored_t, 4, 8, 0, 0), 0);
  ASSERT_EQ(s::bind_variable(reader, 2, 0, formatted_t, 6, 4, 0, 0), 0);
  // Both refusals leave the reader usable, as the successful reader_end_setup below shows. The
  // second one asks for variable 3 of a data set that has two.
  EXPECT_NE(s::bind_variable(reader, 1, 0, &stored, 4, 8, 0, 0), 0);  // a number takes 8 bytes
  EXPECT_NE(s::bind_variable(reader, 3, 0, &stored, 8, 8, 0, 0), 0);
  ASSERT_EQ(s::reader_end_setup(reader), 0);
  HostReadFrame frame{input, reader};
  ASSERT_EQ(s::read_next(&frame), HOST_READ_OBSERVATION);
  ASSERT_EQ(s::fetch_observation(reader, nullptr), 0);
  EXPECT_EQ(stored, 3.0);
  EXPECT_EQ(std::string(formatted_n, 12), "           3");  // numbers right-aligned
  EXPECT_EQ(std::string(stored_t, 4), "ab  ");
  EXPECT_EQ(std::string(formatted_t, 6), "ab    ");
  // The observation count starts at 1 with the first row read.
  EXPECT_EQ(input->observation, 1);
  ASSERT_EQ(s::read_next(&frame), HOST_READ_OBSERVATION);
  ASSERT_EQ(s::fetch_observation(reader, nullptr), 0);
  EXPECT_EQ(std::string(formatted_n, 12), "           .");
  // Without BY groups the whole file acts as one group, so its end is reported as the end of a
  // group, and the data set's status stays good.
  EXPECT_EQ(s::read_next(&frame), HOST_READ_END_OF_GROUP);
  EXPECT_EQ(input->status, HOST_DS_OK);
}

long resident_kilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // For a line such as "VmRSS:    5120 kB" the label's six characters are skipped, and stol
    // passes over the blanks and stops at the unit, giving 5120. A system without this line yields
    // 0.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

TEST_F(RoundTrip, MillionRowsStreamWithoutHoldingTheFile) {
  constexpr long kRows = 1000000;
  {
    // The inner block closes the stream, so the rows are flushed to disk before the data set is
    // opened.
    std::ofstream out(path("big.csv"), std::ios::binary);
    out << "i,x\n";
    for (long i = 1; i <= kRows; ++i) out << i << ',' << (i % 7) * 0.25 << '\n';
  }
  // Taken before the open, so memory kept by the type inference over a file without a schema
  // counts towards the growth as well.
  const long before = resident_kilobytes();
  HostDataSet* input = open_input("big");
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(input->status, HOST_DS_OK);
  HostReader* reader = nullptr;
  ASSERT_EQ(s::create_reader(input, 2, &reader), 0);
  double row[2];
  ASSERT_EQ(s::bind_variable(reader, 1, 0, &row[0], 8, 8, 0, 0), 0);
  ASSERT_EQ(s::bind_variable(reader, 2, 0, &row[1], 8, 8, 0, 0), 0);
  HostReadFrame frame{input, reader};
  long count = 0;
  double sum_i = 0, sum_x = 0;
  while (s::read_next(&frame) == HOST_READ_OBSERVATION) {
    s::fetch_observation(reader, nullptr);
    ++count;
    // The sums show that no row was lost, repeated or altered. Quarters and whole numbers of this
    // size add up exactly in a double: the sum of i is 500000500000, far below 2 to the 53rd.
    sum_i += row[0];
    sum_x += row[1];
  }
  EXPECT_EQ(count, kRows);
  EXPECT_EQ(sum_i, static_cast<double>(kRows) * (kRows + 1) / 2);
  // Residues 1..6 then 0 repeat; 142857 full cycles of sum 21 plus the first residue once.
  EXPECT_DOUBLE_EQ(sum_x, (142857.0 * 21 + 1) * 0.25);
#ifndef VEK_ADDRESS_SANITIZER  // the sanitizer's quarantine keeps freed rows resident
  // The file is some 10 MB; holding its rows would take far more than this.
  EXPECT_LT(resident_kilobytes() - before, 8 * 1024);
#else
  (void)before;
#endif
}

}  // namespace
}  // namespace vekhost::data::testing
