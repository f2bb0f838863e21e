// Running a program: the host's set-up from the command line, then each step with
// its task, slots, procedure call, cleanup handler and data sets.
#pragma once

#include <memory>
#include <string>

#include "host/kernel/run_files.h"
#include "host/program/command_line.h"
#include "host/program/procedure_module.h"
#include "host/program/program_source.h"

namespace vekhost::output {
class Report;
}

namespace vekhost::program {

struct StepResult {
  int return_code = 0;
  bool errors = false;
  bool warnings = false;
};

class ProgramRunner {
 public:
  ProgramRunner();
  ~ProgramRunner();
  // Prepares the host (catalogue, options, libraries, report files, procedure
  // module). On failure logs the reason and returns false.
  bool start(const CommandLine &line);
  // Runs every step of the program file; returns the exit status.
  int run_file(const std::string &path);
  int run_text(const std::string &text, const std::string &file_name);
  StepResult run_step(const ProgramStep &step, const std::string &file_name);
  // Ends the run: the report files are put in place of their targets, the log last.
  // Returns the exit status, raised to EXIT_ERRORS when one could not be written.
  int finish(int status);

 private:
  ProcedureModule module_;
  std::unique_ptr<output::Report> report_;
  std::unique_ptr<ReportFile> log_file_;
  bool started_ = false;
  bool finished_ = false;
};

// Directory of the running executable's procedure and engine modules.
std::string module_directory();

}  // namespace vekhost::program
