// The vek program as a user runs it: usage, exit statuses, and a program with text
// outside any step, an unknown procedure and a step that still runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// What one finished command left behind. The status stays -1 unless the shell exited normally, so
// it cannot be mistaken for an exit status, which is never negative.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string log;
};

// Gives each test a fresh directory that holds its programs, both captured streams and whatever
// else it writes there; run overwrites the two captures, so their text is read back before it
// returns.
class VekProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/vek-program-XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(directory_); }

  ProgramRun run(const std::string &arguments) {
    const std::string log = directory_ + "/log.txt";
    const std::string out = directory_ + "/out.txt";
    // The shell splits the arguments at blanks, which lets one string carry several options; paths
    // in it must therefore hold no blanks or shell characters.
    const std::string command = std::string(VEK_PROGRAM_PATH) + " " + arguments + " >" + out + " 2>" + log;
    ProgramRun result;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512
    // and is unpacked to 2 here.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read(out);
    result.log = read(log);
    return result;
  }
  std::string write(const std::string &name, const std::string &text) {
    const std::string path = directory_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // a run can open it.
    std::ofstream(path) << text;
    return path;
  }
  static std::string read(const std::string &path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  std::string directory_;
};

TEST_F(VekProgram, UsageAndExitStatuses) {
  const ProgramRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("exit status"), std::string::npos);
  EXPECT_EQ(run("").status, 3);
  EXPECT_EQ(run("--threads 0 x.vek").status, 3);
  EXPECT_EQ(run("--bogus x.vek").status, 3);
  const ProgramRun missing = run(directory_ + "/no-such-program.vek");
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.log.find("no-such-program.vek could not be read"), std::string::npos) << missing.log;
}

TEST_F(VekProgram, TextOutsideStepsAndUnknownProceduresAreErrorsAndOtherStepsRun) {
  const std::string program = write("p.vek",
                                    "title 'outside';\n"
                                    "proc sort; run;\n"
                                    "proc vek; run;\n");
  const ProgramRun result = run("--work " + directory_ + " " + program);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.log.find("ERROR: Line 1, column 1 of " + program), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("The procedure SORT named on line 2 is not known"), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("The VEK step that starts on line 3 ended with return code"), std::string::npos)
      << result.log;
}

}  // namespace
