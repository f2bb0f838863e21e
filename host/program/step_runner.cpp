// The program runner: every step gets fresh task and slot records, runs the
// procedure through its descriptor, has its cleanup handler called exactly once and
// its data sets closed, whatever happened inside the step.
#include "host/program/step_runner.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/kernel/host_options.h"
#include "host/kernel/host_session.h"
#include "host/kernel/kernel.h"
#include "host/kernel/step.h"
#include "host/messages/embedded_catalogue.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"
#if VEK_HOST_HAS_DATA
#include "host/data/data_library.h"
#endif
#if VEK_HOST_HAS_OUTPUT
#include "host/output/output_services.h"
#include "host/output/report.h"
#endif
#if VEK_HOST_HAS_PARSER
#include "host/parser/parser_services.h"
#endif
#if VEK_HOST_HAS_LEVELS
#include "host/levels/levels_instance.h"
#endif
#if VEK_HOST_HAS_VALUEFORM
#include "host/valueform/valueform_module.h"
#endif
#if VEK_HOST_HAS_MODULES
#include "host/modules/engine_modules.h"
#endif
#if VEK_HOST_HAS_LOADROT
#include "host/loadrot/loadrot_module.h"
#endif
#if VEK_HOST_HAS_MINSOLVE
#include "host/minsolve/minsolve_module.h"
#endif

namespace vekhost::program {
namespace {

// Runs a program as a series of steps on one host session. start() has to succeed first: it fills
// the message catalogue, sets the options, installs the services this build contains and finally
// loads the procedure module. After that run_file reads the file, run_text splits it, and run_step
// calls the module's entry point between the session's begin and end calls and takes the result
// from the step status. A failed step does not stop the ones after it; the highest status becomes
// the exit status.
constexpr int kProgramCatalogue = 210;
constexpr const char *kProcedureModuleFile = "liblatproc.so";

#if VEK_HOST_HAS_DATA && VEK_HOST_HAS_OUTPUT
// The data layer's "next BY group" service, wrapped so the report prints the BY
// heading of each new group before the group's output.
host_next_by_group_fn g_data_next_by_group = nullptr;

// Stands in the service table in place of the data layer's function and passes that function's
// result on unchanged. When the result is zero or no report is active, no heading is made.
int next_by_group_with_heading(HostDataSet *data_set) {
  const int more = g_data_next_by_group(data_set);
  if (more != 0 && output::Report::active() != nullptr) {
    const std::string heading = data::by_heading(data_set);
    if (!heading.empty()) output::Report::active()->begin_by_group(heading);
    // Set even when the heading is empty, so the heading of an earlier group does not linger in
    // the log.
    set_log_by_group(heading);
  }
  return more;
}
#endif

// Errors outrank warnings. Without flags the return code decides: 4 gives EXIT_WARNINGS, 1000
// gives EXIT_ERRORS.
int exit_status_of(const StepResult &result) {
  if (result.errors || result.return_code >= 1000) return EXIT_ERRORS;
  if (result.warnings || result.return_code > 0) return EXIT_WARNINGS;
  return EXIT_CLEAN;
}

}  // namespace

// Goes from the executable to its sibling lib directory: /opt/vek/bin/vek gives /opt/vek/lib. If
// the link cannot be read, the result is lib under the current directory.
std::string module_directory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "lib";
  // readlink writes no terminating null, so the string is built from the returned length.
  std::string exe(path, static_cast<size_t>(length));
  const std::string bin = exe.substr(0, exe.find_last_of('/'));
  return bin.substr(0, bin.find_last_of('/')) + "/lib";
}

ProgramRunner::ProgramRunner() = default;

ProgramRunner::~ProgramRunner() {
#if VEK_HOST_HAS_OUTPUT
  // report_ is still null when start() failed before creating it.
  if (report_ != nullptr) report_->close();
#endif
  if (started_) unload_procedure_module(&module_);
}

bool ProgramRunner::start(const CommandLine &line) {
  std::string error;
  // Only an empty catalogue is loaded, so one that is already filled is used again. A failure goes
  // out as plain text through log_line, because log_message needs catalogue entries.
  if (catalogue().all().empty() && !load_embedded_catalogue(catalogue(), &error)) {
    log_line(MessageLevel::Error, "The message catalogue is malformed: " + error);
    return false;
  }
  for (const auto &[name, value] : line.host_options) set_host_option(name, value);
#if VEK_HOST_HAS_DATA
  if (!line.work_directory.empty() && !data::define_library("WORK", line.work_directory, &error)) {
    log_line(MessageLevel::Error, "--work: " + error);
    return false;
  }
  for (const std::string &library : line.libraries)
    if (!data::define_library_option(library, &error)) {
      log_line(MessageLevel::Error, "--lib " + library + ": " + error);
      return false;
    }
  data::install_data_services(host_session().tables());
#endif
#if VEK_HOST_HAS_OUTPUT
  output::ReportOptions report_options;
  report_options.listing = line.listing_file.empty() ? &std::cout : nullptr;
  report_options.listing_path = line.listing_file;
  report_options.html_path = line.html_file;
  report_ = std::make_unique<output::Report>(report_options);
  if (!report_->ok()) {
    log_line(MessageLevel::Error, report_->error());
    return false;
  }
  output::install_output_services(host_session().tables());
#if VEK_HOST_HAS_DATA
  // The slot must be read after install_data_services has filled it and before the next statement
  // replaces it. In the reverse order the wrapper would save its own address and call itself
  // without end.
  g_data_next_by_group =
      reinterpret_cast<host_next_by_group_fn>(host_session().tables().get(host_next_by_group_table, host_next_by_group_routine));
  VEK_INSTALL_SERVICE(host_session().tables(), host_next_by_group, next_by_group_with_heading);
#endif
#endif
#if VEK_HOST_HAS_PARSER
  install_parser_services(host_session().tables());
#endif
#if VEK_HOST_HAS_MODULES
  register_engine_modules();
  set_pass_threads(line.threads);
#endif
#if VEK_HOST_HAS_LOADROT
  register_loadrot_module();
#endif
#if VEK_HOST_HAS_MINSOLVE
  register_minsolve_module();
#endif
#if VEK_HOST_HAS_LEVELS
  register_levels_module();
#endif
#if VEK_HOST_HAS_VALUEFORM
  register_valueform_module();
  install_format_services(host_session().tables());
#endif
  const std::string directory = module_directory();
  set_extension_directory(directory);
  // Loaded last because mcn_main runs during the load and receives the session's vector, so the
  // services above are installed before the module's code gets control.
  if (!load_procedure_module(directory + "/" + kProcedureModuleFile, host_session().vector(), &module_, &error)) {
    log_message(kProgramCatalogue, 5, error.c_str());
    return false;
  }
  started_ = true;
  return true;
}

StepResult ProgramRunner::run_step(const ProgramStep &step, const std::string &file_name) {
  StepResult result;
  // Any other name is refused before begin_step, so the session and the report see nothing of the
  // step. The return code stays 0 and the errors flag alone leads to EXIT_ERRORS.
  if (step.procedure != "VEK") {
    log_message(kProgramCatalogue, 2, step.procedure.c_str(), step.line);
    result.errors = true;
    return result;
  }
  HostSession &session = host_session();
  session.begin_step();
#if VEK_HOST_HAS_OUTPUT
  report_->begin_step();
#endif
  set_current_step_source({file_name, step.statements, step.statements_line, step.statements_column});
#if VEK_HOST_HAS_PARSER
  parser::set_statement_source(step.statements, step.statements_line, step.statements_column);
#endif
  // The entry point takes no arguments, so the session, the report and the statement source have
  // to be set up before this call.
  module_.descriptor->entry();
  // Clears the heading of the step's last BY group, so that later log lines do not carry it.
  set_log_by_group("");
  session.end_step();
#if VEK_HOST_HAS_PARSER
  parser::release_parse_results();
#endif
#if VEK_HOST_HAS_DATA
  data::close_step_data_sets();
#endif
#if VEK_HOST_HAS_OUTPUT
  report_->end_step();
#endif
  // Read after end_step, so a change made to the status while the step ends is included.
  const StepStatus &status = current_step_status();
  result.return_code = status.return_code;
  result.errors = status.host_error;
  result.warnings = status.host_warning;
  // Message 6 is chosen for a host error with a return code below 1000, message 3 for the rest: an
  // error with code 8 logs 6, one with code 1012 logs 3.
  log_message(kProgramCatalogue, result.errors && result.return_code < 1000 ? 6 : 3, step.procedure.c_str(),
              step.line, result.return_code);
  return result;
}

int ProgramRunner::run_text(const std::string &text, const std::string &file_name) {
  const Program program = split_program(text);
  int exit_status = EXIT_CLEAN;
  // Splitting errors do not keep the steps from running, but they already set the exit status to
  // EXIT_ERRORS.
  for (const ProgramError &error : program.errors) {
    log_message(kProgramCatalogue, 1, error.line, error.column, file_name.c_str(), error.text.c_str());
    exit_status = EXIT_ERRORS;
  }
  for (const ProgramStep &step : program.steps) {
    const int step_status = exit_status_of(run_step(step, file_name));
    // Keeping the larger value works only while the EXIT constants rise with severity.
    if (step_status > exit_status) exit_status = step_status;
  }
  return exit_status;
}

int ProgramRunner::run_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    log_message(kProgramCatalogue, 4, path.c_str(), "it does not exist or cannot be opened");
    return EXIT_USAGE;
  }
  std::stringstream content;
  // An empty file inserts nothing and sets the stream's failbit, but str() still returns an empty
  // text, so the run has no steps and ends with EXIT_CLEAN.
  content << in.rdbuf();
  return run_text(content.str(), path);
}

}  // namespace vekhost::program
