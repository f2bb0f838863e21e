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
  const size_t refusal = result.log.find("has only one response category in this BY group", second);
  EXPECT_NE(refusal, std::string::npos) << result.log;
  EXPECT_EQ(count(result.log, "has only one response category"), 1) << result.log;
  EXPECT_NE(result.log.find("The VEK step that starts on line 1 ended"), std::string::npos) << result.log;
  EXPECT_EQ(result.log.find("Internal error"), std::string::npos) << result.log;
}

TEST_F(VekProgram, AGroupThatCannotBeFittedDoesNotPassAsFitted) {
  write("groups.csv", kData);
  const ProgramRun result = run_program(
      "proc vek data=groups;\n"
      "  by school form;\n"
      "  freq n;\n"
      "  var i1-i3;\n"
      "run;\n");
  EXPECT_EQ(result.status, 2) << result.log;
  EXPECT_EQ(result.log.find("ended with return code 0"), std::string::npos) << result.log;
}

}  // namespace
