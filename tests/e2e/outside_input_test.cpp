// Hostile or damaged input as a user meets it: each program below once grew
// without end, printed a wrapped count, took an infinity, read a wrapped length or
// ended "after errors" with return code 0. Each now ends with its message and a
// return code that says what happened.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "lsat6_data.h"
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

// No report file may be put over what the program reads: the program itself or a
// data set, however the file is spelled. Files the run can see before it starts
// are refused with exit 3 and no step runs; a quoted path that turns out to be one
// is not read, and the report goes to the standard stream instead.
TEST_F(VekProgram, ReportFilesNeverReplaceTheProgramOrItsData) {
  const std::string items = write("lsat6.csv", kLsat6);
  const std::string schema = write("lsat6.schema.json",
                                   R"({"variables":[{"name":"item1"},{"name":"item2"},{"name":"item3"},)"
                                   R"({"name":"item4"},{"name":"item5"},{"name":"count"}]})");
  std::filesystem::create_directory(directory_ + "/other");
  std::filesystem::create_directory(directory_ + "/outside");
  const std::string other = write("other/scores.csv", "id\r\n1\r\n");
  const std::string outside = write("outside/lsat6.csv", kLsat6);
  std::filesystem::create_symlink(items, directory_ + "/alias.lst");
  const std::string program =
      write("program.vek", "proc vek data=lsat6 technique=none; var item1-item5; freq count; run;");
  const std::string reads_outside =
      write("outside.vek", "proc vek data='" + outside + "' technique=none; var item1-item5; freq count; run;");
  const std::string work = "--work " + directory_ + " --lib OTHER=" + directory_ + "/other ";
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  } const cases[] = {
      {"--log " + program + " " + program, 3, "The --log file " + program + " is the program file"},
      {"--listing " + directory_ + "/./lsat6.csv " + program, 3, "is data set WORK.LSAT6; it is not written over"},
      {"--html " + directory_ + "/alias.lst " + program, 3,
       "The --html file " + directory_ + "/alias.lst is data set WORK.LSAT6"},
      {"--log " + schema + " " + program, 3, "is data set WORK.LSAT6"},
      {"--listing " + other + " " + program, 3, "is data set OTHER.SCORES"},
      {"--log " + directory_ + "/other " + program, 3,
       "The --log file " + directory_ + "/other could not be written: it is a directory."},
      {"--log " + outside + " " + reads_outside, 2,
       "Data set '" + outside + "' is the file " + outside + ", which --log writes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun result = run(work + c.arguments);
    EXPECT_EQ(result.status, c.status) << result.log;
    EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
    EXPECT_EQ(result.log.find("ended with return code 0"), std::string::npos) << result.log;
    EXPECT_EQ(read(items), kLsat6);
    EXPECT_EQ(read(outside), kLsat6);
    EXPECT_EQ(read(other), "id\r\n1\r\n");
    EXPECT_EQ(read(program).find("proc vek data=lsat6"), 0u);
    EXPECT_NE(read(schema).find("item5"), std::string::npos);
  }
  // The refused report of the last case went to standard error, after the error.
  const ProgramRun result = run(work + "--log " + outside + " " + reads_outside);
  EXPECT_NE(result.log.find("WARNING: The --log file " + outside +
                            " is a data set that the program reads, so it is not written over; its text went to "
                            "standard error instead."),
            std::string::npos)
      << result.log;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(directory_))
    EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

// An output that is an input of its own step would replace it when the step ends:
// the step does not run, and the message names both data sets.
TEST_F(VekProgram, AnOutputThatIsAnInputOfItsStepIsRefused) {
  const std::string items = write("lsat6.csv", kLsat6);
  ASSERT_LE(run_program("proc vek data=lsat6 outmodel=model; var item1-item5; freq count; run;").status, 1);
  const std::string model = read(directory_ + "/model.csv");
  ASSERT_NE(model.find("_TYPE_"), std::string::npos);
  std::filesystem::create_symlink(directory_ + "/model.csv", directory_ + "/alias.csv");
  struct Case {
    const char *statements;
    const char *message;
  } const cases[] = {
      {"data=lsat6 outmodel=lsat6", "Data set WORK.LSAT6 cannot be written: it is data set WORK.LSAT6, an input of "
                                    "the same step"},
      {"data=lsat6 inmodel=model out=model", "Data set WORK.MODEL cannot be written: it is data set WORK.MODEL"},
      {"data=lsat6 inmodel(score)=model out=alias", "Data set WORK.ALIAS cannot be written: it is data set WORK.MODEL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statements);
    const ProgramRun result =
        run_program(std::string("proc vek ") + c.statements + "; var item1-item5; freq count; run;");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
    EXPECT_EQ(read(items), kLsat6);
    EXPECT_EQ(read(directory_ + "/model.csv"), model);
  }
}

// Files that never end (a device) or block (a pipe) are not read; a directory is no
// program. Each is named in its message.
TEST_F(VekProgram, OnlyRegularFilesAreRead) {
  write("lsat6.csv", kLsat6);
  const std::string zero = directory_ + "/zero.csv", pipe = directory_ + "/pipe.csv";
  std::filesystem::create_symlink("/dev/zero", zero);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_directory(directory_ + "/folder.vek");
  const std::string step = "; var item1-item5; freq count; run;";
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  } const cases[] = {
      {write("a.vek", "proc vek data=zero" + step), 2,
       "Data set WORK.ZERO cannot be read: " + zero + ": it is a device, not a regular file."},
      {write("b.vek", "proc vek data=pipe" + step), 2,
       "Data set WORK.PIPE cannot be read: " + pipe + ": it is a pipe, not a regular file."},
      {write("c.vek", "proc vek data=lsat6 inmodel=zero" + step), 2, "Data set WORK.ZERO cannot be read"},
      {zero, 3, "The program file " + zero + " could not be read: it is a device, not a regular file"},
      {pipe, 3, "The program file " + pipe + " could not be read: it is a pipe, not a regular file"},
      {directory_ + "/folder.vek", 3,
       "The program file " + directory_ + "/folder.vek could not be read: it is a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun result = run("--work " + directory_ + " " + c.arguments);
    EXPECT_EQ(result.status, c.status) << result.log;
    EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
  }
}

// Values and labels from the data may hold any bytes: the report (declared UTF-8)
// gets U+FFFD for bytes that are not UTF-8 and for control characters, the log
// gets them escaped, so that neither holds invalid text or drives a terminal.
TEST_F(VekProgram, DataTextThatIsNotPrintableUtf8IsCleanedInTheReportAndEscapedInTheLog) {
  std::string data = "g,x1,x2,x3\n";
  for (const char *group : {"caf\xE9", "\x1B[31mred"})
    for (int row = 0; row < 40; ++row) {
      // x2 repeats x1, so each group logs a warning after naming its group.
      const int x1 = row % 2, x3 = (row / 2) % 2;
      data += std::string(group) + "," + std::to_string(x1) + "," + std::to_string(x1) + "," +
              std::to_string(x3) + "\n";
    }
  write("bytes.csv", data);
  write("bytes.schema.json", R"({"variables":[{"name":"g","type":"character","length":8},)"
                             R"({"name":"x1","label":"first\u0007item"},{"name":"x2"},{"name":"x3"}]})");
  const std::string html = directory_ + "/report.html";
  const ProgramRun result = run("--work " + directory_ + " --html " + html + " " +
                                write("p.vek", "proc vek data=bytes technique=none; var x1-x3; by g notsorted; run;"));
  ASSERT_EQ(result.status, 1) << result.log;
  const std::string replacement = "\xEF\xBF\xBD";
  for (const std::string &report : {result.listing, read(html)}) {
    EXPECT_NE(report.find("g=caf" + replacement), std::string::npos) << report;
    EXPECT_NE(report.find("g=" + replacement + "[31mred"), std::string::npos) << report;
    EXPECT_NE(report.find("first" + replacement + "item"), std::string::npos) << report;
    EXPECT_EQ(report.find_first_of("\x1B\x07\xE9"), std::string::npos);
  }
  EXPECT_NE(result.log.find("NOTE: The messages that follow are for the BY group g=caf\\xE9."), std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("NOTE: The messages that follow are for the BY group g=\\x1B[31mred."), std::string::npos)
      << result.log;
  EXPECT_EQ(result.log.find_first_of("\x1B\xE9"), std::string::npos) << result.log;
}

// More threads than the machine has processors are not started: the run says so
// and gives what a run on all its processors gives.
TEST_F(VekProgram, AThreadCountBeyondTheMachineIsCapped) {
  write("lsat6.csv", kLsat6);
  const std::string program = write("p.vek", "proc vek data=lsat6; var item1-item5; freq count; run;");
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const ProgramRun capped = run("--threads 100000 --work " + directory_ + " " + program);
  const ProgramRun machine = run("--threads " + std::to_string(processors) + " --work " + directory_ + " " + program);
  EXPECT_NE(capped.log.find("NOTE: --threads 100000 is more than the " + std::to_string(processors) +
                            " processors of this machine; the passes over the data use " +
                            std::to_string(processors) + " threads"),
            std::string::npos)
      << capped.log;
  EXPECT_EQ(machine.log.find("--threads"), std::string::npos) << machine.log;
  EXPECT_EQ(capped.status, machine.status);
  EXPECT_EQ(capped.listing, machine.listing);
}

}  // namespace
