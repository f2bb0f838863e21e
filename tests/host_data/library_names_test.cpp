// Data-set names: one- and two-level names through the libref registry, quoted
// paths, member files looked up without regard to case, and invalid names.
#include <fstream>

#include "data_test_support.h"

namespace vekhost::data::testing {
namespace {

// Checks how a data set name becomes a file path, a display name and an existence flag, and how
// bad names and library options are refused. The fixture adds a second library, MyLib, next to
// WORK, with one member whose file name has mixed case. Names are resolved directly in most tests,
// while the last one goes through the writer to see which files appear.
class LibraryNames : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    std::filesystem::create_directories(path("lib"));
    std::string error;
    ASSERT_TRUE(define_library_option("MyLib=" + path("lib").string(), &error)) << error;
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // test looks for it.
    std::ofstream(path("lib") / "Data.CSV") << "x\n1\n";
  }
};

TEST_F(LibraryNames, NamesLeadToFiles) {
  struct Case {
    std::string name;
    std::filesystem::path csv;
    std::string display;
    bool exists;
  };
  // An existing member is found under its own spelling, so mylib.data leads to Data.CSV; a member
  // without a file gets a lower-case name. A quoted path is taken as written, gains .csv if it has
  // no extension, and is displayed with its quotes.
  const Case cases[] = {
      {"scores", path("scores.csv"), "WORK.SCORES", false},
      {"Work.Scores", path("scores.csv"), "WORK.SCORES", false},
      {"mylib.data", path("lib") / "Data.CSV", "MYLIB.DATA", true},
      {"MYLIB.new_one", path("lib") / "new_one.csv", "MYLIB.NEW_ONE", false},
      {"'" + path("lib").string() + "/Data.CSV'", path("lib") / "Data.CSV", "'" + path("lib").string() + "/Data.CSV'",
       true},
      {"\"" + path("x").string() + "\"", path("x.csv"), "\"" + path("x").string() + "\"", false},
  };
  for (const Case& c : cases) {
    const auto location = resolve_data_set_name(c.name);
    // This has to be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(location.has_value()) << c.name;
    EXPECT_EQ(location->csv, c.csv) << c.name;
    EXPECT_EQ(location->display_name, c.display) << c.name;
    EXPECT_EQ(location->exists, c.exists) << c.name;
  }
}

TEST_F(LibraryNames, InvalidNamesAndUnassignedLibrefsAreReported) {
  struct Case {
    const char* name;
    const char* message;
  };
  // nolib.x is well formed and fails only when its libref is looked up, so its message differs
  // from the others.
  const Case cases[] = {
      {"1abc", "1abc is not a valid data set name"},
      {"lib.", "lib. is not a valid data set name"},
      {"toolonglib.x", "toolonglib.x is not a valid data set name"},
      {"a.b.c", "a.b.c is not a valid data set name"},
      {"nolib.x", "Libref NOLIB is not assigned (data set NOLIB.X)"},
      {"''", "'' is not a valid data set name"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(resolve_data_set_name(c.name).has_value()) << c.name;
    // The log grows from case to case, but each message contains the name tested, so an earlier
    // case cannot satisfy a later one.
    EXPECT_NE(log_text().find(c.message), std::string::npos) << c.name << "\n" << log_text();
  }
}

TEST_F(LibraryNames, LibraryOptionsAreChecked) {
  std::string error;
  // The option needs the form libref=directory, and this one has no equals sign.
  EXPECT_FALSE(define_library_option("nodir", &error));
  EXPECT_FALSE(define_library_option("x=" + path("missing").string(), &error));
  EXPECT_NE(error.find("is not a directory"), std::string::npos) << error;
  EXPECT_FALSE(define_library_option("9x=" + path("lib").string(), &error));
  EXPECT_TRUE(define_library_option("x=" + path("lib").string(), &error));
  // The libref was defined as x and is found as X, and the directory comes back as an absolute
  // path.
  EXPECT_EQ(library_directory("X"), std::filesystem::absolute(path("lib")));
}

TEST_F(LibraryNames, NewMembersAreCreatedInLowerCase) {
  HostDataSet* output = create_output("mylib.NewSet");
  ASSERT_NE(output, nullptr);
  HostWriter* writer = nullptr;
  ASSERT_EQ(services::create_writer(output, 1, 0, &writer), 0);
  double x = 1;
  HostVarDesc desc;
  services::init_variable_desc(&desc);
  desc.name[0] = 'x';
  desc.name_length = 1;
  ASSERT_EQ(services::define_variable(writer, &desc, 0, &x, 0, 0, 0), 0);
  ASSERT_EQ(services::end_variable_defs(writer), 0);
  // No observation is written, yet closing the step leaves both the CSV file and its schema.
  close_step_data_sets();
  EXPECT_TRUE(std::filesystem::exists(path("lib") / "newset.csv"));
  EXPECT_TRUE(std::filesystem::exists(path("lib") / "newset.schema.json"));
}

}  // namespace
}  // namespace vekhost::data::testing
