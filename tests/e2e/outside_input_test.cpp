// Hostile or damaged input as a user meets it: each program below once grew
// without end, printed a wrapped count, took an infinity, read a wrapped length or
// ended "after errors" with return code 0. Each now ends with its message and a
// return code that says what happened.
#include "vek_fixture.h"

namespace {

const char kItems[] =
    "x1,x2,x3,f,g\n"
    "0,1,1,2,1\n"
    "1,1,0,Infinity,1\n"
    "1,0,1,3,1\n"
    "0,0,1,1e400,2\n"
    "1,1,1,3000000000,2\n"
    "0,1,0,2000000000,2\n"
    "1,0,0,2000000000,2\n"
    "0,1,1,5,2\n"
    "1,1,0,4,1\n";

TEST_F(VekProgram, BadStatementsAndDataEndWithTheirMessageAndAnErrorCode) {
  write("items.csv", kItems);
  write("ragged.csv", "x1,x2,x3,f\n0,1,1,2\n1,1\n");
  write("wrapped.csv", "x1,x2,x3\n0,1,1\n1,0,1\n");
  write("wrapped.schema.json", R"({"variables":[{"name":"x1","length":4294967304},{"name":"x2"},{"name":"x3"}]})");
  struct Case {
    const char *program;
    const char *message;
  } const cases[] = {
      {"proc vek data=items; var x1-x3; equality x1 x2 / between=(1 to 2147483647); run;",
       "the value 2147483647 of BETWEEN= is outside the range 1 to 9999"},
      {"proc vek data=items maxcycle=99999999999999999999; var x1-x3; run;",
       "the value 1e+20 of MAXCYCLE= is outside the range 0 to 2147483647"},
      {"proc vek data=items maxiter=99999999999; var x1-x3; run;",
       "the value 99999999999 of MAXITER= is outside the range 0 to 2147483647"},
      {"proc vek data=items gconv=1e400; var x1-x3; run;", "the number 1e400 is too large"},
      {"proc vek data=wrapped; var x1-x3; run;", "wrapped.schema.json of data set WORK.WRAPPED is not valid: "
                                                 "variable x1: a numeric length must be 8"},
      // the ragged row once left FREQ a description without a name
      {"proc vek data=ragged; var x1-x3; freq f; run;", "the row has 2 fields, the header has 4"},
      {"proc vek data=ragged; var x1-x3; weight f; run;", "the row has 2 fields, the header has 4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const ProgramRun result = run_program(c.program);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("ended with return code 2000"), std::string::npos) << result.log;
    EXPECT_EQ(result.listing.find("Model Information"), std::string::npos);
  }
}

// Infinite FREQ values and values beyond any count are unusable, counted as read
// with nothing and named in the log; the usable ones sum past 32 bits.
TEST_F(VekProgram, FrequenciesBeyondTheCountsAreNotUsed) {
  write("items.csv", kItems);
  const ProgramRun result = run_program("proc vek data=items; var x1-x3; freq f; group g; run;");
  EXPECT_NE(result.status, 2) << result.log;
  EXPECT_NE(result.log.find("WARNING: The FREQ value of variable f is not finite or is above 2147483647 in 3 "
                            "observation(s), which are not used."),
            std::string::npos)
      << result.log;
  EXPECT_NE(result.listing.find("Number of Observations Used  6"), std::string::npos) << result.listing;
  // Group 2: 5 + 2000000000 + 2000000000 read and used.
  EXPECT_EQ(count(result.listing, "4000000005"), 2) << result.listing;
  EXPECT_EQ(result.listing.find("-9223372036854775"), std::string::npos) << result.listing;
}

TEST_F(VekProgram, AFactorNamedLikeAVariableIsNamedWithoutTheInputModel) {
  write("items.csv", kItems);
  const ProgramRun result = run_program("proc vek data=items; var x1-x3; factor g -> x1-x3; run;");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.log.find("ERROR: The factor g has the name of a variable of the DATA= data set"),
            std::string::npos)
      << result.log;
  EXPECT_EQ(result.log.find("INMODEL"), std::string::npos) << result.log;
}

}  // namespace
