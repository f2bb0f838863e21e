// A step over a data set with two BY variables: each BY group is prepared in an
// engine instance of its own through the real procedure module and engine, a group
// with no usable observation ends with its message, and the next group still runs.
#include "vek_fixture.h"

namespace {

// Groups (1,1) and (2,1) are sound; every observation of (1,2) has a FREQ value
// that makes it unusable (zero or missing), and (1,1) holds one row with a negative
// FREQ and one with a missing WEIGHT, which are skipped.
const char *kData =
    "school,form,n,w,i1,i2,i3\n"
    "1,1,2,1,0,1,1\n"
    "1,1,3,1,1,1,0\n"
    "1,1,-1,1,0,0,1\n"
    "1,1,1,.,1,1,1\n"
    "1,1,2,1,1,0,0\n"
    "1,1,1,1,0,0,0\n"
    "1,2,0,1,1,0,1\n"
    "1,2,.,1,0,1,0\n"
    "2,1,1,1,1,1,0\n"
    "2,1,2,1,0,1,1\n"
    "2,1,1,1,1,0,1\n"
    "2,1,4,1,1,1,1\n"
    "2,1,1,1,1,0,0\n"
    "2,1,1,1,0,0,0\n";

TEST_F(VekProgram, EachByGroupOfTwoByVariablesRunsInItsOwnEngineInstance) {
  write("groups.csv", kData);
  const ProgramRun result = run_program(
      "proc vek data=groups technique=none;\n"
      "  by school form;\n"
      "  freq n;\n"
      "  weight w;\n"
      "  var i1-i3;\n"
      "run;\n");
  // Errors in one group give exit status 2; a sanitizer finding would give 86.
  EXPECT_EQ(result.status, 2) << result.log;
  const size_t first = result.log.find("for the BY group school=1 form=1.");
  const size_t second = result.log.find("for the BY group school=1 form=2.");
  ASSERT_NE(second, std::string::npos) << result.log;
  EXPECT_TRUE(first == std::string::npos || first < second) << result.log;
  // The unusable group fails on its own items and the run goes on past it.
  const size_t refusal = result.log.find("Item i1 has no usable response in this BY group", second);
  EXPECT_NE(refusal, std::string::npos) << result.log;
  EXPECT_EQ(count(result.log, "has no usable response"), 1) << result.log;
  // Each group prepared counts its own observations: (1,1) reads 6 and uses the 4
  // with a usable FREQ and WEIGHT, (2,1) reads and uses 6.
  EXPECT_EQ(count(result.listing, "school=1 form=2"), 0) << result.listing;
  const size_t group11 = result.listing.find("school=1 form=1");
  const size_t group21 = result.listing.find("school=2 form=1");
  ASSERT_NE(group11, std::string::npos) << result.listing;
  ASSERT_NE(group21, std::string::npos) << result.listing;
  const std::string first_group = result.listing.substr(group11, group21 - group11);
  const std::string last_group = result.listing.substr(group21);
  EXPECT_NE(first_group.find("Number of Observations Read  6"), std::string::npos) << result.listing;
  EXPECT_NE(first_group.find("Number of Observations Used  4"), std::string::npos) << result.listing;
  EXPECT_NE(last_group.find("Number of Observations Used  6"), std::string::npos) << result.listing;
  EXPECT_NE(result.log.find("The VEK step that starts on line 1 ended"), std::string::npos) << result.log;
  EXPECT_EQ(result.log.find("Internal error"), std::string::npos) << result.log;
}

}  // namespace
