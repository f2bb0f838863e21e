// The engine's descriptive tables in the listing of real vek runs: model, group
// and item information after the data are read (group information only with
// several groups), the starting values on request, one set per BY group, and
// nothing under NOPRINT.
#include <regex>

#include "tests/e2e/vek_fixture.h"

namespace {

// Two groups of a GROUP variable and two BY groups; x1-x3 take 1 to 3, y 0 or 1.
const char *kData =
    "b,g,n,x1,x2,x3,y\n"
    "1,north,2,1,2,3,0\n"
    "1,north,1,2,2,2,1\n"
    "1,north,3,3,3,2,1\n"
    "1,south,1,1,1,1,0\n"
    "1,south,2,2,3,3,1\n"
    "1,south,1,3,2,1,0\n"
    "2,north,1,1,2,3,1\n"
    "2,north,2,2,1,2,0\n"
    "2,north,1,3,3,1,1\n"
    "2,south,4,1,1,2,0\n"
    "2,south,1,2,3,3,1\n"
    "2,south,1,3,2,1,1\n";

bool has_line(const std::string &listing, const std::string &pattern) {
  return std::regex_search(listing, std::regex("(^|\n) *" + pattern + " *(\n|$)"));
}

TEST_F(VekProgram, ModelGroupAndItemInformationFollowTheStatements) {
  write("grp.csv", kData);
  const ProgramRun result = run_program(
      "proc vek data=grp;\n"
      "  var x1-x3 y;\n"
      "  freq n;\n"
      "  group g;\n"
      "  model x1-x3 / resfunc=graded;\n"
      "run;\n");
  const std::string &l = result.listing;
  EXPECT_TRUE(has_line(l, "Model Information")) << l;
  EXPECT_TRUE(has_line(l, "Frequency Variable +n")) << l;
  EXPECT_TRUE(has_line(l, "Group Variable +g")) << l;
  EXPECT_TRUE(has_line(l, "Number of Items +4")) << l;
  EXPECT_TRUE(has_line(l, "Number of Groups +2")) << l;
  EXPECT_TRUE(has_line(l, "Number of Observations Read +12")) << l;
  EXPECT_TRUE(has_line(l, "Sum of Frequencies Read +20")) << l;
  // Mixed response models: no common model row.
  EXPECT_FALSE(has_line(l, "Response Model .*")) << l;
  // Groups in the order of their values, with their observation and frequency counts.
  EXPECT_TRUE(has_line(l, "Group Information")) << l;
  EXPECT_TRUE(has_line(l, "north +6 +6 +10 +10")) << l;
  EXPECT_TRUE(has_line(l, "south +6 +6 +10 +10")) << l;
  // One item table per group; the graded items first, each with its values.
  EXPECT_TRUE(has_line(l, "north +Graded +x1 +3 +1 2 3")) << l;
  EXPECT_TRUE(has_line(l, "south +TwoP +y +2 +0 1")) << l;
  const size_t model = l.find("Model Information");
  const size_t groups = l.find("Group Information");
  const size_t last_graded = l.find("north  Graded  x3");
  const size_t binary = l.find("north  TwoP    y");
  ASSERT_NE(binary, std::string::npos) << l;
  EXPECT_LT(model, groups);
  EXPECT_LT(groups, last_graded);
  EXPECT_LT(last_graded, binary);
}

TEST_F(VekProgram, EachByGroupPrintsItsOwnTablesAndTheStartingValuesOnRequest) {
  write("grp.csv", kData);
  const ProgramRun result = run_program(
      "proc vek data=grp pinitial technique=none;\n"
      "  by b;\n"
      "  var x1-x3;\n"
      "  model x1-x3 / resfunc=graded;\n"
      "run;\n");
  const std::string &l = result.listing;
  EXPECT_EQ(count(l, "Model Information"), 2) << l;
  EXPECT_EQ(count(l, "Group Information"), 0) << l;
  EXPECT_TRUE(has_line(l, "Response Model +Graded Response")) << l;
  EXPECT_TRUE(has_line(l, "Number of Observations Read +6")) << l;
  EXPECT_TRUE(has_line(l, "x2 +3 +1 2 3")) << l;
  // Two numbered thresholds and a slope per item, with numbers.
  EXPECT_EQ(count(l, "Threshold1"), 6) << l;
  EXPECT_EQ(count(l, "Threshold2"), 6) << l;
  EXPECT_TRUE(std::regex_search(l, std::regex("\n *x3 +Slope +-?[0-9]+\\.[0-9]+ *\n"))) << l;
}

TEST_F(VekProgram, NoprintPrintsNoEngineTable) {
  write("grp.csv", kData);
  const ProgramRun result = run_program(
      "proc vek data=grp noprint pinitial;\n"
      "  var x1-x3 y;\n"
      "  group g;\n"
      "run;\n");
  EXPECT_EQ(result.listing.find("Information"), std::string::npos) << result.listing;
  EXPECT_EQ(result.listing.find("Threshold"), std::string::npos) << result.listing;
}

}  // namespace
