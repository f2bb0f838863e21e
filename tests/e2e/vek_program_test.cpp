// The vek program as a user runs it: usage, exit statuses, and a program with text
// outside any step, an unknown procedure and a step that still runs.
#include "vek_fixture.h"

namespace {

TEST_F(VekProgram, UsageAndExitStatuses) {
  const ProgramRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.listing.find("exit status"), std::string::npos);
  // Status 3 is expected when no program could be started, for a bad command line as for an
  // unreadable file; a program that ran with errors gives 2, as the next test expects.
  EXPECT_EQ(run("").status, 3);
  EXPECT_EQ(run("--threads 0 x.vek").status, 3);
  EXPECT_EQ(run("--bogus x.vek").status, 3);
  const ProgramRun missing = run(directory_ + "/no-such-program.vek");
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.log.find("no-such-program.vek could not be read"), std::string::npos) << missing.log;
}

TEST_F(VekProgram, TextOutsideStepsAndUnknownProceduresAreErrorsAndOtherStepsRun) {
  // One statement group per line, because the checks below find each message by its line number:
  // the stray text on 1, the unknown procedure on 2, the VEK step on 3.
  const std::string program = write("p.vek",
                                    "title 'outside';\n"
                                    "proc sort; run;\n"
                                    "proc vek; run;\n");
  const ProgramRun result = run("--work " + directory_ + " " + program);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.log.find("ERROR: Line 1, column 1 of " + program), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("The procedure SORT named on line 2 is not known"), std::string::npos) << result.log;
  // The text stops before the number, so this holds for whatever code the step ends with; it shows
  // only that the step was reached after the two errors.
  EXPECT_NE(result.log.find("The VEK step that starts on line 3 ended with return code"), std::string::npos)
      << result.log;
}

TEST_F(VekProgram, TheDebugHostOptionTracesTheParse) {
  write("items.csv", "x1,x2\n1,0\n0,1\n");
  const std::string program = write("p.vek", "proc vek data=items; var x1 x2; run;\n");
  const std::string work = "--work " + directory_ + " ";
  struct Case {
    const char *option;
    bool syn, sem;
  };
  // Each option ends in a space because it is joined directly to the program path. The empty one
  // is the control, and the lower-case sem must work like SEM.
  const Case cases[] = {{"", false, false},
                        {"--set DEBUG=SYN ", true, false},
                        {"--set DEBUG=sem ", false, true},
                        {"--set DEBUG=SYN,SEM ", true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    const ProgramRun result = run(work + c.option + program);
    // Comparing with the flag checks absence too: DEBUG=SYN must not bring out SEM lines, nor the
    // reverse.
    EXPECT_EQ(result.log.find("SYN: accept") != std::string::npos, c.syn) << result.log;
    EXPECT_EQ(result.log.find("SYN: shift \"VAR\" 'var'") != std::string::npos, c.syn) << result.log;
    EXPECT_EQ(result.log.find("SEM: action") != std::string::npos, c.sem) << result.log;
  }
}

TEST_F(VekProgram, APercentInAGroupValuePrintsAsItselfInTheEngineJournal) {
  // In the group that reads x%s, x2 repeats x1: their polychoric correlation is 1,
  // and the engine's warning names that group through its journal.
  std::string data = "g,x1,x2,x3\n";
  // Both values hold printf conversions, which would be acted on, not printed, if the text were
  // used as a format.
  for (const char *group : {"50%n", "x%s"})
    for (int row = 0; row < 40; ++row) {
      const int x1 = row % 2, x3 = (row / 2) % 2;
      // In group 50%n the three items run through all 8 patterns every 8 rows, 5 times in 40 rows,
      // so no pair is correlated; row 5 gives x1=1, x3=0, x2=1.
      const int x2 = std::string(group) == "x%s" ? x1 : (row / 4) % 2;
      data += std::string(group) + "," + std::to_string(x1) + "," + std::to_string(x2) + "," + std::to_string(x3) +
              "\n";
    }
  write("pct.csv", data);
  const ProgramRun result = run_program("proc vek data=pct technique=none; var x1-x3; group g; run;\n");
  EXPECT_EQ(result.status, 1) << result.log;
  EXPECT_NE(result.log.find("WARNING: The polychoric correlation of items x2 and x1 is estimated at a bound of -1 or "
                            "1 for g=x%s."),
            std::string::npos)
      << result.log;
  // Only the x2 and x1 pair of group x%s is degenerate, so a second warning would be a false one.
  EXPECT_EQ(count(result.log, "WARNING"), 1) << result.log;
}

}  // namespace
