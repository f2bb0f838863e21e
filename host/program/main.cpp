// vek: runs a program of procedure steps.
#include <malloc.h>

#include <cstdio>
#include <string>

#include "host/program/command_line.h"
#include "host/program/step_runner.h"

namespace {

// Blocks up to this size come from the heap, and the heap keeps a free top up to
// the other: a step frees tables of tens of megabytes and allocates as much again
// a moment later, and handing the memory back to the system each time costs a
// serial unmapping (the other threads' mappings flushed too) and fresh page
// faults afterwards.
constexpr int kLargestHeapBlock = 32 << 20;
constexpr int kKeptHeapTop = 256 << 20;

}  // namespace

int main(int argc, char **argv) {
  using namespace vekhost::program;
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kKeptHeapTop);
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
