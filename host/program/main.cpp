// vek: runs a program of procedure steps.
#include <cstdio>
#include <string>

#include "host/messages/log.h"
#include "host/program/command_line.h"
#include "host/program/step_runner.h"

// Parses the command line, answers a help or version request at once, and otherwise starts a
// runner and runs the program file. The status begins as EXIT_USAGE, which is what a failed start
// returns.
int main(int argc, char **argv) {
  using namespace vekhost::program;
  CommandLine line;
  std::string error;
  if (!parse_command_line(argc, argv, &line, &error)) {
    std::fprintf(stderr, "vek: %s\n\n%s", error.c_str(), usage_text());
    return EXIT_USAGE;
  }
  if (line.help) {
    std::fputs(usage_text(), stdout);
    return EXIT_CLEAN;
  }
  if (line.version) {
    std::puts("vek 1.0");
    return EXIT_CLEAN;
  }
  std::FILE *log = nullptr;
  if (!line.log_file.empty()) {
    log = std::fopen(line.log_file.c_str(), "w");
    if (log == nullptr) {
      std::fprintf(stderr, "vek: cannot write the log file %s\n", line.log_file.c_str());
      return EXIT_USAGE;
    }
    vekhost::set_log_stream(log);
  }
  int status = EXIT_USAGE;
  {
    // The inner block destroys the runner before the fclose below, so the report is closed and the
    // module unloaded while the log file is still open.
    ProgramRunner runner;
    if (runner.start(line)) status = runner.run_file(line.program_file);
  }
  if (log != nullptr) std::fclose(log);
  return status;
}
