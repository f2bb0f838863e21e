// Output data sets replace their targets only when complete: nothing is visible
// before the step closes, a failed output leaves the old file intact, and a data
// set can be read and rewritten in one step.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "data_test_support.h"

namespace vekhost::data::testing {
namespace {
namespace s = services;

// Each test starts from a finished "target" of two rows and keeps the exact bytes of its two
// files, so a later comparison shows even a rewrite with equal values but different text.
class OutputReplace : public DataTest {
 protected:
  // The base set-up has to run first, since write_data_set and read_file work in the directory
  // that the base class provides.
  void SetUp() override {
    DataTest::SetUp();
    write_data_set("target", {{"old"}}, {{1.0}, {2.0}});
    old_csv_ = read_file("target.csv");
    old_schema_ = read_file("target.schema.json");
  }
  // Starts an output over "target" with one numeric variable bound to value_.
  HostWriter* start_output(const char* variable) {
    // The name is given as "Target" although the files are in lower case; both spellings must lead
    // to the same data set.
    HostDataSet* output = create_output("Target");
    HostWriter* writer = nullptr;
    EXPECT_EQ(s::create_writer(output, 1, 33, &writer), 0);
    HostVarDesc desc;
    s::init_variable_desc(&desc);
    // The name goes in without a terminating zero, so name_length alone tells where it ends.
    std::memcpy(desc.name, variable, std::strlen(variable));
    desc.name_length = static_cast<int>(std::strlen(variable));
    // The writer gets the address of value_, not a value. It is a member so that the address still
    // holds after this function returns and the test writes its observation.
    EXPECT_EQ(s::define_variable(writer, &desc, 0, &value_, 0, 0, 0), 0);
    return writer;
  }
  // Compares the whole directory listing as well as the contents, so it suits tests that put no
  // other file beside the target.
  void expect_old_target_intact() {
    EXPECT_EQ(read_file("target.csv"), old_csv_);
    EXPECT_EQ(read_file("target.schema.json"), old_schema_);
    EXPECT_EQ(files(), (std::vector<std::string>{"target.csv", "target.schema.json"}));  // no temporary left
  }
  double value_ = 7;
  std::string old_csv_, old_schema_;
};

TEST_F(OutputReplace, TargetChangesOnlyWhenTheStepCloses) {
  HostWriter* writer = start_output("new");
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  ASSERT_EQ(s::write_observation(writer, 0), 0);
  // The observation has been accepted by now, yet a reader of the directory must still find the
  // old bytes. The switch comes with close_step_data_sets.
  EXPECT_EQ(read_file("target.csv"), old_csv_);
  close_step_data_sets();
  // The new file holds a header line and one row with the bound value 7, each ended by CR and LF.
  // The old rows 1 and 2 are gone: the output replaces and does not append.
  EXPECT_EQ(read_file("target.csv"), "new\r\n7\r\n");
  EXPECT_NE(read_file("target.schema.json").find("\"new\""), std::string::npos);
  EXPECT_EQ(files().size(), 2u);
}

// Links planted at the names a writer of this process could once have predicted
// (the target, ".tmp-", the process id and a counter) are never written through.
TEST_F(OutputReplace, PlantedLinksAtTemporaryNamesAreNotFollowed) {
  write_file("victim", "keep me");
  // With process id 123 the planted names run from target.csv.tmp-123-0 to target.csv.tmp-123-63,
  // and each links to the victim file.
  const std::string stem = "target.csv.tmp-" + std::to_string(::getpid()) + "-";
  for (int k = 0; k < 64; ++k)
    std::filesystem::create_symlink(path("victim"), path(stem + std::to_string(k)));
  HostWriter* writer = start_output("new");
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  ASSERT_EQ(s::write_observation(writer, 0), 0);
  close_step_data_sets();
  EXPECT_EQ(read_file("victim"), "keep me");
  EXPECT_EQ(read_file("target.csv"), "new\r\n7\r\n");
  // That is 67 names: the links themselves must survive too, so the writer may neither replace nor
  // clean up names it did not create.
  EXPECT_EQ(files().size(), 2u + 1u + 64u);  // target, sidecar, victim and the links, nothing else
}

TEST_F(OutputReplace, WrittenFilesTakeTheUmasksPermissions) {
  // A new file asks for 0666 and the mask 022 takes away write access for group and others, which
  // leaves 0644. A target that kept the owner-only mode 0600 usual for temporary files would fail.
  // The mask belongs to the whole process, so it is put back after the step closes.
  const mode_t before = ::umask(022);
  HostWriter* writer = start_output("new");
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  close_step_data_sets();
  ::umask(before);
  struct stat info {};
  ASSERT_EQ(::stat(path("target.csv").c_str(), &info), 0);
  // The mask 0777 drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(OutputReplace, FailedOrAbandonedOutputLeavesTheOldFileIntact) {
  struct Case {
    const char* label;
    bool duplicate_variable;
    bool discard;
  };
  // The two cases reach the same end by different ways: the first output breaks during its
  // definitions and the step then closes normally, the second is complete and is thrown away by
  // the discard argument.
  const Case cases[] = {{"variable defined twice", true, false}, {"step discards its outputs", false, true}};
  for (const Case& c : cases) {
    HostWriter* writer = start_output("new");
    // "NEW" collides with the "new" defined by start_output, so names are compared without regard
    // to case. The refusal sticks to the writer: ending the definitions and writing a row must
    // fail as well, or a file lacking a variable could replace the target.
    if (c.duplicate_variable) {
      HostVarDesc desc;
      s::init_variable_desc(&desc);
      std::memcpy(desc.name, "NEW", 3);
      desc.name_length = 3;
      EXPECT_NE(s::define_variable(writer, &desc, 0, &value_, 0, 0, 0), 0) << c.label;
      EXPECT_NE(log_text().find("Data set WORK.TARGET: variable NEW is defined twice"), std::string::npos);
      EXPECT_NE(s::end_variable_defs(writer), 0) << c.label;
      EXPECT_NE(s::write_observation(writer, 0), 0) << c.label;
    } else {
      ASSERT_EQ(s::end_variable_defs(writer), 0);
      ASSERT_EQ(s::write_observation(writer, 0), 0);
    }
    close_step_data_sets(c.discard);
    expect_old_target_intact();
  }
}

// The input stays readable while the output is being written because the output does not touch the
// target until the step closes.
TEST_F(OutputReplace, InputAndOutputOfOneDataSetInOneStep) {
  // Reads every row of the target and writes it back with a new column.
  HostDataSet* input = open_input("target");
  HostDataSet* output = create_output("target");
  HostWriter* writer = nullptr;
  ASSERT_EQ(s::create_writer(output, 2, 33, &writer), 0);
  // The copied variable comes first and "twice" second, which is why the checks at the end look
  // for the new column at index 1.
  ASSERT_EQ(s::copy_variable_defs(writer, input, nullptr, 1, 0), 0);
  double twice = 0;
  HostVarDesc desc;
  s::init_variable_desc(&desc);
  std::memcpy(desc.name, "twice", 5);
  desc.name_length = 5;
  ASSERT_EQ(s::define_variable(writer, &desc, 0, &twice, 0, 0, 0), 0);
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  HostReader* reader = nullptr;
  ASSERT_EQ(s::create_reader(input, 1, &reader), 0);
  double old = 0;
  // Variables are numbered from 1 here, while the table read back at the end is indexed from 0.
  ASSERT_EQ(s::bind_variable(reader, 1, 0, &old, 8, 8, 0, 0), 0);
  HostReadFrame frame{input, reader};
  // The order inside the loop matters: read_next advances, fetch_observation fills old, and twice
  // must be computed before write_observation picks it up from its address.
  while (s::read_next(&frame) == HOST_READ_OBSERVATION) {
    s::fetch_observation(reader, nullptr);
    twice = 2 * old;
    ASSERT_EQ(s::write_observation(writer, 0), 0);
  }
  close_step_data_sets();
  s::release_reader(reader);  // a late release of a closed step's reader is harmless

  const Table table = read_data_set("target");
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.variables[1].name, "twice");
  EXPECT_EQ(std::get<double>(table.rows[0][0]), 1.0);
  // The second row held 2, so its new column holds 2 * 2 = 4.
  EXPECT_EQ(std::get<double>(table.rows[1][1]), 4.0);
}

TEST_F(OutputReplace, OneTargetCannotBeTwoOutputsOfAStep) {
  ASSERT_NE(create_output("target"), nullptr);
  // The bare name and the name with its library mean one target, so the second request gets a null
  // pointer. Two outputs would otherwise compete to replace the same file.
  EXPECT_EQ(create_output("WORK.TARGET"), nullptr);
  EXPECT_NE(log_text().find("Data set WORK.TARGET is already open for output in this step"), std::string::npos);
}

TEST_F(OutputReplace, OutputWithoutVariablesLeavesTheTargetAlone) {
  // This output never gets a writer, so closing the step has nothing to put in the target's place.
  HostDataSet* unused = create_output("target");
  ASSERT_NE(unused, nullptr);
  close_step_data_sets();
  expect_old_target_intact();

  // Definitions closed with no variable: such a file could not be read back.
  HostWriter* writer = nullptr;
  // The same target can be opened for output again because the close above ended the earlier step.
  ASSERT_EQ(s::create_writer(create_output("target"), 0, 33, &writer), 0);
  EXPECT_NE(s::end_variable_defs(writer), 0);
  EXPECT_NE(log_text().find("Data set WORK.TARGET cannot be written: it has no variables"), std::string::npos);
  close_step_data_sets();
  expect_old_target_intact();
}

}  // namespace
}  // namespace vekhost::data::testing

namespace vekhost::data::testing {
namespace {

TEST_F(OutputReplace, BadDefinitionsAreRefusedWithTheirReason) {
  struct Case {
    const char* label;
    const char* name;
    int name_length;
    int type;
    int length;
    int character_length;
    const char* reason;
  };
  // Each case breaks one rule, and the last column is the part of the log message that names it.
  // The second has a good name, "abc", but claims 40 characters, so the length is checked against
  // the field before the name is read.
  const Case cases[] = {
      {"invalid name", "2x", 2, HOST_VAR_NUMERIC, 8, 0, "variable 2x cannot be defined: the name is not a valid"},
      {"name length past its field", "abc", 40, HOST_VAR_NUMERIC, 8, 0, "a name, label or format length exceeds"},
      {"numeric of length 4", "n", 1, HOST_VAR_NUMERIC, 4, 0, "variable n cannot be defined: a numeric variable has length 8"},
      {"character of length 0", "c", 1, HOST_VAR_CHARACTER, 0, 0, "a character length must lie between 1 and 32767"},
      {"unknown type", "t", 1, 3, 8, 0, "the type is neither numeric nor character"},
  };
  for (const Case& c : cases) {
    HostWriter* writer = nullptr;
    ASSERT_EQ(s::create_writer(create_output("target"), 1, 33, &writer), 0);
    HostVarDesc desc;
    s::init_variable_desc(&desc);
    // Copies the real text while name_length comes from the table, which lets a case claim more
    // characters than were stored.
    std::memcpy(desc.name, c.name, std::strlen(c.name));
    desc.name_length = c.name_length;
    desc.type = c.type;
    desc.length = c.length;
    char value[8] = {};
    EXPECT_NE(s::define_variable(writer, &desc, 0, value, c.character_length, 0, 0), 0) << c.label;
    EXPECT_NE(log_text().find(c.reason), std::string::npos) << c.label << "\n" << log_text();
    EXPECT_NE(s::end_variable_defs(writer), 0) << c.label;
    // Closing the step inside the loop releases the target; otherwise the next case would be
    // refused because the target is already open for output.
    close_step_data_sets();
    expect_old_target_intact();
  }
}

}  // namespace
}  // namespace vekhost::data::testing
