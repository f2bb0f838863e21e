// The vek command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vekhost::program {

struct CommandLine {
  std::string program_file;
  std::vector<std::string> libraries;  // NAME=DIR
  std::string work_directory;          // empty: the current directory
  std::string listing_file;            // empty: standard output
  std::string log_file;                // empty: standard error
  std::string html_file;               // empty: no HTML report
  std::vector<std::pair<std::string, std::string>> host_options;
  int threads = 0;                     // 0: the machine's cores
  bool help = false;
  bool version = false;
};

// Exit statuses of the program.
enum ExitStatus { EXIT_CLEAN = 0, EXIT_WARNINGS = 1, EXIT_ERRORS = 2, EXIT_USAGE = 3 };

// Parses argv; on a usage error returns false with the reason.
bool parse_command_line(int argc, const char *const *argv, CommandLine *line, std::string *error);
const char *usage_text();

}  // namespace vekhost::program
