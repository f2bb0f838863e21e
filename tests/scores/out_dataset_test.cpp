// OUT= in real vek runs: every DATA= observation in input order with one score
// column per factor, the published LSAT6 scores, observations without scores
// counted in the log, BY groups appending to one data set, and the runs that write
// no OUT= saying so.
#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/scores/out_fixture.h"

namespace {

using outtest::OutDataSet;
using outtest::Table;

// MAP scores of the LSAT6 two-parameter logistic fit for the first four response
// patterns as Rizopoulos (2006, J. Stat. Softw. 17(5), the LSAT example) prints
// them: -1.895, -1.479, -1.460, -1.041.
TEST_F(OutDataSet, Lsat6MapScoresFollowTheDataRowByRow) {
  write_lsat6();
  const ProgramRun result = run_program(
      "proc vek data=lsat6 out=scores noprint;\n"
      "  freq count;\n"
      "  var item1-item5;\n"
      "  model item1-item5 / resfunc=twop;\n"
      "run;\n");
  ASSERT_LE(result.status, 1) << result.log;
  const Table table = out("scores");
  ASSERT_EQ(table.header, (std::vector<std::string>{"item1", "item2", "item3", "item4", "item5", "count", "_Factor1"}));
  ASSERT_EQ(table.rows.size(), 32u);
  const double published[4] = {-1.895, -1.479, -1.460, -1.041};
  for (int r = 0; r < 4; ++r) EXPECT_NEAR(table.number(r, "_Factor1"), published[r], 0.002) << r;
  // The data's own values come along in their order.
  EXPECT_EQ(table.rows[3][3], "1");
  EXPECT_EQ(table.rows[3][5], "11");
  EXPECT_EQ(result.log.find("missing factor scores"), std::string::npos) << result.log;
}

// An observation left out of the fit (missing FREQ), one without any response and
// the all-lowest and all-highest patterns (with a missing item between answered
// ones): every one has its row, ML gives -99 and 99 to the extreme patterns, and
// the log counts both kinds.
TEST_F(OutDataSet, RowsWithoutComputedScoresAreWrittenAndCounted) {
  write("resp.csv",
        "id,n,a,b,c,d\n"
        "1,3,1,0,1,0\n"
        "2,2,0,1,1,0\n"
        "3,.,1,1,0,1\n"
        "4,1,.,.,.,.\n"
        "5,4,0,.,0,0\n"
        "6,2,1,1,.,1\n"
        "7,5,0,0,1,1\n"
        "8,3,1,0,0,1\n"
        "9,4,0,1,0,1\n"
        "10,2,1,1,1,0\n");
  const ProgramRun result = run_program(
      // Item c separates these ten observations and has no finite slope; NOAD
      // keeps the fit whose scores the checks below were worked out for.
      "proc vek data=resp out=scored scoremethod=ml noprint noad;\n"
      "  freq n;\n"
      "  var a b c d;\n"
      "  model a b c d / resfunc=twop;\n"
      "  factor ability -> a b c d;\n"
      "run;\n");
  const Table table = out("scored");
  ASSERT_EQ(table.rows.size(), 10u) << result.log;
  ASSERT_EQ(table.column("ability"), 6);
  EXPECT_TRUE(std::isnan(table.number(3, "ability")));
  EXPECT_EQ(table.number(4, "ability"), -99.0);
  EXPECT_EQ(table.number(5, "ability"), 99.0);
  for (size_t r : {0u, 1u, 2u, 6u, 7u, 8u, 9u}) {
    const double s = table.number(r, "ability");
    EXPECT_TRUE(std::isfinite(s) && std::fabs(s) < 99.0) << r << ": " << s;
  }
  EXPECT_NE(result.log.find("missing factor scores in the OUT= data set: 1."), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("at the bound -99 or 99 (every answered item at its lowest or at its highest category): 2."),
            std::string::npos)
      << result.log;
}

// Two BY groups write one data set: the second group's rows follow the first's
// with scores of its own fit.
TEST_F(OutDataSet, ByGroupsAppendToOneDataSet) {
  std::string data = "form,a,b,c,d\n";
  const char *patterns[] = {"1,0,1,0", "0,1,1,0", "1,1,0,1", "0,0,1,0", "1,1,1,0", "0,1,0,1",
                            "1,0,0,1", "0,0,0,1", "1,1,0,0", "0,1,1,1", "1,0,1,1", "0,0,1,1"};
  for (int form = 1; form <= 2; ++form)
    for (int copy = 0; copy < 3; ++copy)
      for (const char *p : patterns) data += std::to_string(form) + "," + p + "\n";
  write("forms.csv", data);
  const ProgramRun result = run_program(
      "proc vek data=forms out=scored scoremethod=eap noprint;\n"
      "  by form;\n"
      "  var a b c d;\n"
      "  model a b c d / resfunc=onep;\n"
      "run;\n");
  const Table table = out("scored");
  ASSERT_EQ(table.header, (std::vector<std::string>{"form", "a", "b", "c", "d", "_Factor1"})) << result.log;
  ASSERT_EQ(table.rows.size(), 72u) << result.log;
  EXPECT_EQ(table.rows[35][0], "1");
  EXPECT_EQ(table.rows[36][0], "2");
  // The same data in both forms: the same fit, the same scores.
  for (size_t r = 0; r < 36; ++r) EXPECT_NEAR(table.number(r, "_Factor1"), table.number(r + 36, "_Factor1"), 1e-9) << r;
}

// Runs that fit nothing or whose fit fails write neither OUT= nor OUTMODEL= and say
// so in the log, with a warning-level return code.
TEST_F(OutDataSet, RunsThatWriteNoOutDataSetSaySo) {
  write_lsat6();
  struct Case {
    const char *options;
    const char *said;
  };
  const Case cases[] = {
      {"technique=none", "TECHNIQUE=NONE fits no model and no INMODEL= data set gives one, so the %s data set is not written."},
      {"maxiter=1", "The fit of this BY group did not succeed, so the %s data set gets nothing for it."},
  };
  for (const Case &c : cases) {
    const ProgramRun result = run_program(std::string("proc vek data=lsat6 out=scores outmodel=model noprint ") +
                                          c.options +
                                          ";\n"
                                          "  freq count;\n"
                                          "  var item1-item5;\n"
                                          "run;\n");
    for (const std::string data_set : {"OUT=", "OUTMODEL="}) {
      std::string said = c.said;
      said.replace(said.find("%s"), 2, data_set);
      EXPECT_NE(result.log.find("WARNING: " + said), std::string::npos) << c.options << "\n" << result.log;
    }
    EXPECT_EQ(result.status, 1) << c.options << "\n" << result.log;
    EXPECT_NE(result.log.find("ended with return code 4"), std::string::npos) << result.log;
    EXPECT_FALSE(exists("scores")) << c.options;
    EXPECT_FALSE(exists("model")) << c.options;
  }
}

}  // namespace
