// Runs the real vek program on programs and data written into a fresh directory,
// and reads back its exit status, listing and log as a user would.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct ProgramRun {
  int status = -1;
  std::string listing;
  std::string log;
};

class VekProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vek-e2e-XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Runs vek with the arguments; WORK is the test's directory.
  ProgramRun run(const std::string &arguments) {
    const std::string log = directory_ + "/run.log";
    const std::string listing = directory_ + "/run.lst";
    // Under the sanitizer build a leak or a sanitizer report ends vek with a status
    // of its own, never one of the program's.
    const std::string command = "ASAN_OPTIONS=exitcode=86:detect_leaks=1 " + std::string(VEK_PROGRAM_PATH) + " " +
                                arguments + " >" + listing + " 2>" + log;
    ProgramRun result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.listing = read(listing);
    result.log = read(log);
    return result;
  }
  ProgramRun run_program(const std::string &program) {
    return run("--work " + directory_ + " " + write("program.vek", program));
  }
  std::string write(const std::string &name, const std::string &text) {
    const std::string path = directory_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  static std::string read(const std::string &path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }
  std::string directory_;
};
