// Splitting a program into steps: step ends, comments, positions, text outside steps.
#include <gtest/gtest.h>

#include "host/program/program_source.h"

namespace {

using vekhost::program::split_program;

// Gives split_program short programs and checks the steps and errors it returns. The first test
// covers the four ways a step can end, the second the blanking of comments inside a step, and the
// third the positions reported for text that belongs to no step or is never closed.
TEST(ProgramSource, StepsEndAtRunQuitTheNextProcOrTheEnd) {
  const auto program = split_program(
      "/* header\n   comment */\n"
      "proc vek data=a; var x1-x3;\n"
      "* a comment statement; run;\n"
      "PROC VEK data='b;c.csv'; model y / resfunc=graded;\n"
      "proc other; quit;\n"
      "proc vek;");
  // The steps end, in order, at run, at the next proc, at quit and at the end of the text.
  ASSERT_EQ(program.steps.size(), 4u);
  EXPECT_TRUE(program.errors.empty());
  EXPECT_EQ(program.steps[0].procedure, "VEK");
  EXPECT_EQ(program.steps[0].statements, "vek data=a; var x1-x3;");
  EXPECT_EQ(program.steps[0].line, 3);
  // Columns count from 1, and "proc " takes five, so the statements start at 6.
  EXPECT_EQ(program.steps[0].statements_column, 6);
  // The semicolon inside the quotes does not end the statement, and the text keeps its case
  // although the procedure name is upper-cased.
  EXPECT_EQ(program.steps[1].statements, "VEK data='b;c.csv'; model y / resfunc=graded;");
  EXPECT_EQ(program.steps[1].line, 5);
  EXPECT_EQ(program.steps[2].procedure, "OTHER");
  EXPECT_EQ(program.steps[3].statements, "vek;");
}

TEST(ProgramSource, CommentsInsideAStepKeepPositions) {
  const auto program = split_program("proc vek /* c */ data=a;\n  var /* x */ y;\nrun;");
  ASSERT_EQ(program.steps.size(), 1u);
  // Each seven-character comment becomes seven blanks, so with the blank on either side there are
  // nine.
  EXPECT_EQ(program.steps[0].statements, "vek         data=a;\n  var         y;");
}

TEST(ProgramSource, TextOutsideStepsIsReportedWithItsPosition) {
  struct Case {
    const char *text;
    int line;
    int column;
  };
  // Something left open is reported where it opens: "proc vek; " is 10 characters long, so its
  // comment starts at column 11, and the quote after "proc vek data=" is at 15.
  const Case cases[] = {
      {"data x;\nproc vek; run;", 1, 1},
      {"proc vek; run;\n  run;", 2, 3},
      {"proc vek; /* never closed", 1, 11},
      {"proc vek data='open;\nrun;", 1, 15},
  };
  for (const Case &c : cases) {
    const auto program = split_program(c.text);
    ASSERT_EQ(program.errors.size(), 1u) << c.text;
    EXPECT_EQ(program.errors[0].line, c.line) << c.text;
    EXPECT_EQ(program.errors[0].column, c.column) << c.text;
  }
}

}  // namespace
