// Parsing the vek command line.
#include "host/program/command_line.h"

#include <charconv>
#include <cstring>

namespace vekhost::program {
namespace {

// Splits at the first "=", so "DEBUG=A=B" gives the name "DEBUG" and the value "A=B". An empty
// value ("NAME=") is accepted, an empty name is not; on failure *pair is left as it was.
bool split_assignment(const std::string &text, std::pair<std::string, std::string> *pair) {
  const size_t equals = text.find('=');
  if (equals == 0 || equals == std::string::npos) return false;
  *pair = {text.substr(0, equals), text.substr(equals + 1)};
  return true;
}

}  // namespace

// The text is a string literal, so callers must not free it. The option names are spelled out
// again in parse_command_line, so an option added or renamed there has to be changed here too.
const char *usage_text() {
  return "usage: vek [options] PROGRAM\n"
         "\n"
         "Runs the procedure steps of PROGRAM: each PROC VEK statement with the statements\n"
         "that follow it, up to RUN;, QUIT;, the next PROC statement or the end of the file.\n"
         "\n"
         "options:\n"
         "  --lib NAME=DIR   assign library NAME to directory DIR (repeatable)\n"
         "  --work DIR       directory of the WORK library (default: the current directory)\n"
         "  --listing FILE   write the listing to FILE (default: standard output)\n"
         "  --log FILE       write the log to FILE (default: standard error)\n"
         "  --html FILE      also write an HTML report to FILE\n"
         "                   (each FILE is put in place when the run ends; none may be\n"
         "                   the program or a data set of a library)\n"
         "  --set NAME=VALUE set a host option, such as DEBUG=SYN\n"
         "  --threads N      threads for the procedure's passes over the data\n"
         "                   (default and at most: the machine's cores)\n"
         "  --help           show this text\n"
         "  --version        show the program's version\n"
         "\n"
         "exit status:\n"
         "  0  every step ended with return code 0\n"
         "  1  a step ended with a warning-level return code (below 1000) or warnings\n"
         "  2  a step ended with errors (return code 1000 or more, or an error message)\n"
         "  3  a usage error, or the program or a module could not be read\n";
}

// Reads the arguments left to right, with options and the program in any order. On the first bad
// argument it returns false with *error set, and *line keeps what earlier arguments stored, so it
// should be used only after true.
bool parse_command_line(int argc, const char *const *argv, CommandLine *line, std::string *error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference and steps it past the value, so the loop does not read that value as
    // an option. Whatever follows is taken, even with a leading dash: "--log --help" names a log
    // file "--help".
    auto value = [&](const char *option) -> const char * {
      if (i + 1 >= argc) {
        *error = std::string(option) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      line->help = true;
    } else if (arg == "--version") {
      line->version = true;
    } else if (arg == "--lib") {
      const char *v = value("--lib");
      if (v == nullptr) return false;
      std::pair<std::string, std::string> pair;
      if (!split_assignment(v, &pair)) {
        *error = "--lib takes NAME=DIR, not '" + std::string(v) + "'";
        return false;
      }
      // The split above only checks the form here: the library is stored as the whole "NAME=DIR"
      // text, whereas --set stores the separated pair.
      line->libraries.push_back(v);
    } else if (arg == "--work" || arg == "--listing" || arg == "--log" || arg == "--html") {
      const char *v = value(arg.c_str());
      if (v == nullptr) return false;
      // The four options differ only in the field they fill; given twice, the last one wins.
      std::string &target = arg == "--work" ? line->work_directory
                            : arg == "--listing" ? line->listing_file
                            : arg == "--log" ? line->log_file
                                             : line->html_file;
      target = v;
    } else if (arg == "--set") {
      const char *v = value("--set");
      if (v == nullptr) return false;
      std::pair<std::string, std::string> pair;
      if (!split_assignment(v, &pair)) {
        *error = "--set takes NAME=VALUE, not '" + std::string(v) + "'";
        return false;
      }
      line->host_options.push_back(pair);
    } else if (arg == "--threads") {
      const char *v = value("--threads");
      if (v == nullptr) return false;
      int threads = 0;
      // from_chars stops at the first character that is not part of the number, so "4x" succeeds
      // with end at "x" and needs the *end test. Overflow shows up in status, and "0" or "-2" fail
      // the lower bound.
      auto [end, status] = std::from_chars(v, v + std::strlen(v), threads);
      if (status != std::errc() || *end != '\0' || threads < 1) {
        *error = "--threads takes a whole number of at least 1, not '" + std::string(v) + "'";
        return false;
      }
      line->threads = threads;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (line->program_file.empty()) {
      line->program_file = arg;
    } else {
      *error = "only one program may be given; '" + arg + "' is a second";
      return false;
    }
  }
  // Tested after the loop because the program may follow the options. --help and --version need no
  // program, but a bad argument beside them has already failed.
  if (!line->help && !line->version && line->program_file.empty()) {
    *error = "no program was given";
    return false;
  }
  return true;
}

}  // namespace vekhost::program
