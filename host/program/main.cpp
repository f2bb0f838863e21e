// vek: runs a program of procedure steps.
#include <cstdio>
#include <string>

#include "host/program/command_line.h"
#include "host/program/step_runner.h"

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
  ProgramRunner runner;
  const int status = runner.start(line) ? runner.run_file(line.program_file) : EXIT_USAGE;
  return runner.finish(status);
}
