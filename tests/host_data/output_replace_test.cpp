// Output data sets replace their targets only when complete: nothing is visible
// before the step closes, a failed output leaves the old file intact, and a data
// set can be read and rewritten in one step.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "data_test_support.h"
#include "host/kernel/atomic_file.h"

namespace vekhost::data::testing {
namespace {
namespace s = services;

// Starts outputs over an existing data set, target, and checks what its directory holds once the
// step closes. SetUp keeps the bytes of the CSV file and of its schema sidecar, so a test can tell
// an untouched target from a replaced one. An output goes from create_output to a writer, its
// variable definitions, end_variable_defs and the observations, and close_step_data_sets then
// either puts the new files in place or leaves the old ones. Two tests go below the services, to
// the atomic files and to temporary files that dead writers left behind.
class OutputReplace : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    write_data_set("target", {{"old"}}, {{1.0}, {2.0}});
    old_csv_ = read_file("target.csv");
    old_schema_ = read_file("target.schema.json");
  }
  // Starts an output over "target" with one numeric variable bound to value_.
  HostWriter* start_output(const char* variable) {
    // The capital T is deliberate in effect: data set names ignore case, so this output replaces
    // target.csv and not a second file.
    HostDataSet* output = create_output("Target");
    HostWriter* writer = nullptr;
    // A fatal ASSERT can only be used in a function returning void, so this helper checks with
    // EXPECT.
    EXPECT_EQ(s::create_writer(output, 1, 33, &writer), 0);
    HostVarDesc desc;
    s::init_variable_desc(&desc);
    // The name is copied without a terminating null, and name_length alone tells where it ends.
    std::memcpy(desc.name, variable, std::strlen(variable));
    desc.name_length = static_cast<int>(std::strlen(variable));
    // The writer keeps the address and reads the value at each write_observation, so the variable
    // must live as long as the writer; a member of the fixture does.
    EXPECT_EQ(s::define_variable(writer, &desc, 0, &value_, 0, 0, 0), 0);
    return writer;
  }
  void expect_old_target_intact() {
    EXPECT_EQ(read_file("target.csv"), old_csv_);
    EXPECT_EQ(read_file("target.schema.json"), old_schema_);
    // The exact list of names also catches a temporary file left beside an intact target.
    EXPECT_EQ(files(), (std::vector<std::string>{"target.csv", "target.schema.json"}));  // no temporary left
  }
  double value_ = 7;
  std::string old_csv_, old_schema_;
};

TEST_F(OutputReplace, TargetChangesOnlyWhenTheStepCloses) {
  HostWriter* writer = start_output("new");
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  ASSERT_EQ(s::write_observation(writer, 0), 0);
  // The observation has been accepted by now, yet a reader of the file must still see the old
  // content.
  EXPECT_EQ(read_file("target.csv"), old_csv_);
  close_step_data_sets();
  // The file has a header row and one row with value_, which is 7, each ended by a carriage return
  // and a line feed.
  EXPECT_EQ(read_file("target.csv"), "new\r\n7\r\n");
  EXPECT_NE(read_file("target.schema.json").find("\"new\""), std::string::npos);
  EXPECT_EQ(files().size(), 2u);
}

// Links planted at the names a writer of this process could once have predicted
// (the target, ".tmp-", the process id and a counter) are never written through.
TEST_F(OutputReplace, PlantedLinksAtTemporaryNamesAreNotFollowed) {
  write_file("victim", "keep me");
  const std::string stem = "target.csv.tmp-" + std::to_string(::getpid()) + "-";
  // The links must be in place before the output starts, so that any temporary name it tried among
  // these 64 would already be taken by a link to victim.
  for (int k = 0; k < 64; ++k)
    std::filesystem::create_symlink(path("victim"), path(stem + std::to_string(k)));
  HostWriter* writer = start_output("new");
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  ASSERT_EQ(s::write_observation(writer, 0), 0);
  close_step_data_sets();
  EXPECT_EQ(read_file("victim"), "keep me");
  EXPECT_EQ(read_file("target.csv"), "new\r\n7\r\n");
  EXPECT_EQ(files().size(), 2u + 1u + 64u);  // target, sidecar, victim and the links, nothing else
}

TEST_F(OutputReplace, WrittenFilesTakeTheUmasksPermissions) {
  // The umask belongs to the whole process, so it is fixed only while the files are created and
  // then put back. Under 022 the usual creation mode 0666 gives the expected 0644.
  const mode_t before = ::umask(022);
  HostWriter* writer = start_output("new");
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  close_step_data_sets();
  ::umask(before);
  struct stat info {};
  ASSERT_EQ(::stat(path("target.csv").c_str(), &info), 0);
  // st_mode also holds the file type, which the mask 0777 removes before the comparison.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(OutputReplace, FailedOrAbandonedOutputLeavesTheOldFileIntact) {
  struct Case {
    const char* label;
    bool duplicate_variable;
    bool discard;
  };
  const Case cases[] = {{"variable defined twice", true, false}, {"step discards its outputs", false, true}};
  for (const Case& c : cases) {
    HostWriter* writer = start_output("new");
    // NEW repeats new because variable names ignore case. The refused definition spoils the whole
    // output: closing the definitions and writing must fail as well, and an ordinary close must
    // not replace the target.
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
      // This output is complete and would replace the target, so only the discard argument of the
      // close keeps the old files.
      ASSERT_EQ(s::end_variable_defs(writer), 0);
      ASSERT_EQ(s::write_observation(writer, 0), 0);
    }
    close_step_data_sets(c.discard);
    expect_old_target_intact();
  }
}

TEST_F(OutputReplace, InputAndOutputOfOneDataSetInOneStep) {
  // Reads every row of the target and writes it back with a new column.
  HostDataSet* input = open_input("target");
  HostDataSet* output = create_output("target");
  HostWriter* writer = nullptr;
  // The count of 2 covers the variable copied from the input and the new one, twice, which
  // therefore comes second in the file.
  ASSERT_EQ(s::create_writer(output, 2, 33, &writer), 0);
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
  ASSERT_EQ(s::bind_variable(reader, 1, 0, &old, 8, 8, 0, 0), 0);
  HostReadFrame frame{input, reader};
  // Each round fetches the row into old before computing twice from it, and the writer picks twice
  // up through its address. The input rows 1 and 2 give 2 and 4. The input stays readable
  // throughout because the target is not replaced before the step closes.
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
  EXPECT_EQ(std::get<double>(table.rows[1][1]), 4.0);
}

TEST_F(OutputReplace, OneTargetCannotBeTwoOutputsOfAStep) {
  ASSERT_NE(create_output("target"), nullptr);
  // target and WORK.TARGET name the same data set, and the first output is still open, so the
  // second request gets a null pointer.
  EXPECT_EQ(create_output("WORK.TARGET"), nullptr);
  EXPECT_NE(log_text().find("Data set WORK.TARGET is already open for output in this step"), std::string::npos);
}

TEST_F(OutputReplace, OutputWithoutVariablesLeavesTheTargetAlone) {
  // This output never gets a writer, and closing the step must not take that for an empty data
  // set.
  HostDataSet* unused = create_output("target");
  ASSERT_NE(unused, nullptr);
  close_step_data_sets();
  expect_old_target_intact();

  // Definitions closed with no variable: such a file could not be read back.
  HostWriter* writer = nullptr;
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
  // Each row breaks one rule and states part of the message it must cause. In the second, the name
  // itself is short and only the stated length of 40 is wrong.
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
    // The copy goes by the real length of the text, since name_length may be 40 while the literal
    // holds only 3 characters.
    std::memcpy(desc.name, c.name, std::strlen(c.name));
    desc.name_length = c.name_length;
    desc.type = c.type;
    desc.length = c.length;
    char value[8] = {};
    EXPECT_NE(s::define_variable(writer, &desc, 0, value, c.character_length, 0, 0), 0) << c.label;
    EXPECT_NE(log_text().find(c.reason), std::string::npos) << c.label << "\n" << log_text();
    // A refused definition is not merely skipped: the definitions cannot be closed afterwards, so
    // no file lacking the variable replaces the target.
    EXPECT_NE(s::end_variable_defs(writer), 0) << c.label;
    close_step_data_sets();
    expect_old_target_intact();
  }
}

}  // namespace
}  // namespace vekhost::data::testing

namespace vekhost::data::testing {
namespace {

// The CSV file and its sidecar are replaced together: when the sidecar's place is
// taken, the old data set stays whole and nothing is left beside it.
TEST_F(OutputReplace, ADataFileAndItsSidecarAreReplacedTogetherOrNotAtAll) {
  // SetUp left a regular file here, which has to go before a directory can take its name. A file
  // cannot be renamed over a directory, so the sidecar cannot be replaced, while nothing stands in
  // the way of the CSV file.
  std::filesystem::remove(path("target.schema.json"));
  std::filesystem::create_directory(path("target.schema.json"));
  HostWriter* writer = start_output("new");
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  ASSERT_EQ(s::write_observation(writer, 0), 0);
  close_step_data_sets();
  EXPECT_EQ(read_file("target.csv"), old_csv_);
  EXPECT_TRUE(std::filesystem::is_directory(path("target.schema.json")));
  EXPECT_EQ(files(), (std::vector<std::string>{"target.csv", "target.schema.json"}));
  EXPECT_NE(log_text().find("Data set WORK.TARGET cannot be written: " + path("target.schema.json").string() +
                            ": a directory stands in its place"),
            std::string::npos)
      << log_text();
}

// Files committed together: each is replaced, or every target is as it was.
TEST_F(DataTest, FilesCommittedTogetherAreReplacedAllOrNone) {
  // The obstacles always hit the second file. With kDirectoryInPlace its target has become a
  // directory; with kDirectoryGone its whole directory is missing, and the first file must be
  // restored, or removed if it did not exist before.
  enum Obstacle { kNone, kDirectoryInPlace, kDirectoryGone };
  struct Case {
    const char* label;
    bool first_exists;
    Obstacle obstacle;
    const char* first_after;  // nullptr: the first target does not exist
  } const cases[] = {
      {"both replaced", true, kNone, "new one"},
      {"a directory in the second's place", true, kDirectoryInPlace, "old one"},
      {"the second's directory removed: the first is put back", true, kDirectoryGone, "old one"},
      {"a new first target is removed again", false, kDirectoryGone, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both directories are built afresh, because an earlier case may have replaced a file by a
    // directory or removed one altogether.
    std::filesystem::remove_all(path("one"));
    std::filesystem::remove_all(path("two"));
    std::filesystem::create_directories(path("one"));
    std::filesystem::create_directories(path("two"));
    if (c.first_exists) write_file("one/first", "old one");
    write_file("two/second", "old two");
    AtomicFile first, second;
    std::string error;
    // Both files are opened and written before the obstacle appears, so the failure falls in
    // commit_together and not earlier.
    ASSERT_TRUE(first.open(path("one/first"), &error)) << error;
    ASSERT_TRUE(second.open(path("two/second"), &error)) << error;
    ASSERT_TRUE(first.write("new one", &error) && second.write("new two", &error)) << error;
    if (c.obstacle == kDirectoryInPlace) {
      std::filesystem::remove(path("two/second"));
      std::filesystem::create_directory(path("two/second"));
    }
    if (c.obstacle == kDirectoryGone) std::filesystem::remove_all(path("two"));
    AtomicFile* const files[] = {&first, &second};
    EXPECT_EQ(commit_together(files, &error), c.obstacle == kNone) << error;
    if (c.first_after != nullptr) {
      EXPECT_EQ(read_file("one/first"), c.first_after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(path("one/first")));
    }
    // With an obstacle the test itself has removed the second target, so its old content cannot be
    // checked.
    if (c.obstacle == kNone) {
      EXPECT_EQ(read_file("two/second"), "new two");
    }
    // The default-constructed iterator marks the end, so the distance is the number of entries
    // left in the directory: the first target alone, or nothing.
    const auto left = std::distance(std::filesystem::directory_iterator(path("one")), {});
    EXPECT_EQ(left, c.first_after != nullptr ? 1 : 0);  // no temporary or kept copy is left
  }
}

// A writer killed before its rename leaves its temporary file: the next writer of
// the same target removes it, and only it, never one of a live process, of another
// host, of another target, or anything but a regular file.
TEST_F(OutputReplace, TemporaryFilesOfDeadWritersAreRemoved) {
  // The child ends at once, which yields the id of a process that has really existed. It leaves
  // through _exit so that it does not run the exit handlers or flush the buffers it inherited from
  // the test.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  // Until it is waited for, an ended child remains as a zombie and its id still counts as in use.
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  char name[256] = {};
  // One byte less than the array is offered, so the zeroed last byte ends the name even if it is
  // cut short.
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  std::string host = name;
  // The host part must be spelled as the writer spells it, with an underscore for every character
  // other than a letter, digit, dot or hyphen. Otherwise the files to be removed would look like
  // those of another host.
  for (char& c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) c = '_';
  const std::string random = "-7-0123456789abcdef";
  const std::string of_dead = host + "-" + std::to_string(dead) + random;
  // Only the first two names, for the CSV file and its sidecar, match in target, host, dead
  // process and full suffix. Each of the others differs in one part and must stay; the last ends
  // in 4 characters where the full suffix has 16.
  struct Case {
    std::string name;
    bool link;
    bool kept;
  } const cases[] = {
      {"target.csv.tmp-" + of_dead, false, false},
      {"target.schema.json.tmp-" + of_dead, false, false},
      {"target.csv.tmp-" + host + "-" + std::to_string(::getpid()) + random, false, true},
      {"target.csv.tmp-elsewhere-" + std::to_string(dead) + random, false, true},
      {"target.csv.tmp-" + std::to_string(dead) + random, false, true},  // no host: not ours to judge
      {"other.csv.tmp-" + of_dead, false, true},
      {"target.csv.tmp-" + host + "-" + std::to_string(dead) + "-7-0123", false, true},
  };
  for (const Case& c : cases) write_file(c.name, "left behind");
  const std::string link = "target.csv.tmp-" + host + "-" + std::to_string(dead) + "-8-0123456789abcdef";
  // The link's name fits a dead writer in every part, so only its being a link and not a regular
  // file can save it.
  std::filesystem::create_symlink(path("target.csv"), path(link));
  HostWriter* writer = start_output("new");
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  close_step_data_sets();
  // No observation was written, so the new file consists of its header row.
  EXPECT_EQ(read_file("target.csv"), "new\r\n");
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(path(c.name)), c.kept) << c.name;
  // exists would follow the link to target.csv, so the link itself is tested with is_symlink.
  EXPECT_TRUE(std::filesystem::is_symlink(path(link)));
}

}  // namespace
}  // namespace vekhost::data::testing
