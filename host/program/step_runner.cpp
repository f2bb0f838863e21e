// The program runner: every step gets fresh task and slot records, runs the
// procedure through its descriptor, has its cleanup handler called exactly once and
// its data sets closed, whatever happened inside the step.
#include "host/program/step_runner.h"

#include <unistd.h>

#include <climits>
#include <iostream>

#include "host/kernel/host_options.h"
#include "host/kernel/host_session.h"
#include "host/kernel/kernel.h"
#include "host/kernel/regular_file.h"
#include "host/kernel/step.h"
#include "host/messages/embedded_catalogue.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"
#include "host/program/report_targets.h"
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

// The bare message numbers 1 to 6 passed with this catalogue below belong to it as well, so
// renumbering its messages means changing those calls too.
constexpr int kProgramCatalogue = 210;
constexpr int kThreadsCapped = 11;  // threads asked, processors, threads used
constexpr const char *kProcedureModuleFile = "liblatproc.so";

#if VEK_HOST_HAS_DATA && VEK_HOST_HAS_OUTPUT
// The data layer's "next BY group" service, wrapped so the report prints the BY
// heading of each new group before the group's output.
host_next_by_group_fn g_data_next_by_group = nullptr;

// Stands in for the data layer's service once start() has installed it, and calls the saved
// original first, so the heading describes the group just reached. A zero result passes through
// with no heading printed.
int next_by_group_with_heading(HostDataSet *data_set) {
  const int more = g_data_next_by_group(data_set);
  if (more != 0 && output::Report::active() != nullptr) {
    const std::string heading = data::by_heading(data_set);
    if (!heading.empty()) output::Report::active()->begin_by_group(heading);
    // Set even when the heading is empty, so the log does not keep the previous group's heading.
    set_log_by_group(heading);
  }
  return more;
}
#endif

// Errors are tested before warnings, and either the flags or the return code can decide. With no
// flags set, code 1000 gives EXIT_ERRORS, 4 gives EXIT_WARNINGS and 0 gives EXIT_CLEAN.
int exit_status_of(const StepResult &result) {
  if (result.errors || result.return_code >= 1000) return EXIT_ERRORS;
  if (result.warnings || result.return_code > 0) return EXIT_WARNINGS;
  return EXIT_CLEAN;
}

}  // namespace

// Strips the executable's name and then its directory: /opt/vek/bin/vek becomes /opt/vek/bin, then
// /opt/vek, and the result is /opt/vek/lib. When the link cannot be read, the result is "lib",
// relative to the current directory.
std::string module_directory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "lib";
  // readlink() writes no terminating null, so the string is built from the returned length.
  std::string exe(path, static_cast<size_t>(length));
  const std::string bin = exe.substr(0, exe.find_last_of('/'));
  return bin.substr(0, bin.find_last_of('/')) + "/lib";
}

ProgramRunner::ProgramRunner() = default;

ProgramRunner::~ProgramRunner() {
  // Does nothing when the caller has already finished the run; otherwise the report files are
  // completed here, before the procedure module is unloaded.
  finish(EXIT_CLEAN);
  if (started_) unload_procedure_module(&module_);
}

// Only the first call does any work; a later one returns its status unchanged. It also copes with
// a start() that failed halfway, since a report or log that was never created is skipped.
int ProgramRunner::finish(int status) {
  if (finished_) return status;
  finished_ = true;
  bool written = true;
#if VEK_HOST_HAS_OUTPUT
  // The report closes before the log, so anything logged while it closes still reaches the log
  // file.
  if (report_ != nullptr && !report_->close()) written = false;
#endif
  if (log_file_ != nullptr) {
    const bool kept = log_file_->target_kept();
    std::string why;
    // The log's own messages go where its text goes: standard error once it is closed.
    const bool committed = log_file_->finish(stderr, &why);
    // The stream belongs to log_file_, so the log must let go of it before the messages below and
    // before the reset.
    set_log_stream(nullptr);
    if (!committed) {
      log_message(kReportFileCatalogue, MSG_REPORT_FILE_NOT_WRITTEN, "--log", log_file_->target().c_str(),
                  why.c_str());
      written = false;
    } else if (kept) {
      log_message(kReportFileCatalogue, MSG_REPORT_FILE_REDIRECTED, "--log", log_file_->target().c_str(), "error");
    }
    log_file_.reset();
  }
  // A failed write raises 0 or 1 to EXIT_ERRORS (2), while EXIT_USAGE (3) is already higher and
  // stays.
  return written || status > EXIT_ERRORS ? status : EXIT_ERRORS;
}

bool ProgramRunner::start(const CommandLine &line) {
  std::string error;
  // A catalogue that is already filled is kept. The failure goes through log_line() with its full
  // text, because no catalogue message can be relied on yet.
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
  // The report files are known only now that the libraries are: until the log is
  // open, messages go to standard error.
  if (!line.program_file.empty()) set_program_file(line.program_file);
  // Needs the program file and the libraries registered above to compare against, and must come
  // before the log and the report are opened below.
  if (!report_targets_are_safe(line)) return false;
  if (!line.log_file.empty()) {
    log_file_ = std::make_unique<ReportFile>("--log", line.log_file);
    if (!log_file_->open(&error)) {
      log_message(kReportFileCatalogue, MSG_REPORT_FILE_NOT_WRITTEN, "--log", line.log_file.c_str(), error.c_str());
      log_file_.reset();
      return false;
    }
    set_log_stream(log_file_->stream());
  }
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
  // The original must be fetched after the data services are installed and before the wrapper
  // replaces it; fetched later, the wrapper would find itself and recurse without end.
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
  int threads = line.threads;
  const int processors = machine_threads();
  // Only a request above the processor count is lowered: 16 threads on 8 processors logs 16, 8, 8
  // and uses 8. Zero passes through unchanged.
  if (threads > processors) {
    log_message(kProgramCatalogue, kThreadsCapped, threads, processors, processors);
    threads = processors;
  }
  set_pass_threads(threads);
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
  // Set before the load, because loading already runs the module's mcn_main.
  set_extension_directory(directory);
  if (!load_procedure_module(directory + "/" + kProcedureModuleFile, host_session().vector(), &module_, &error)) {
    log_message(kProgramCatalogue, 5, error.c_str());
    return false;
  }
  // Reached only after the module has loaded; the destructor unloads it only when this is set.
  started_ = true;
  return true;
}

// Requires a successful start(), since the module's descriptor and the report are used unchecked.
// A procedure other than VEK is refused before the session begins a step, so there is nothing to
// end or close.
StepResult ProgramRunner::run_step(const ProgramStep &step, const std::string &file_name) {
  StepResult result;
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
  module_.descriptor->entry();
  // Clears the heading left by the step's last BY group, so later messages are not attributed to
  // it.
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
  // Read after the step has ended and its data sets are closed, so a status set during that work
  // still counts.
  const StepStatus &status = current_step_status();
  result.return_code = status.return_code;
  result.errors = status.host_error;
  result.warnings = status.host_warning;
  // Message 6 is for a host error whose return code does not show it, such as code 0; a code of
  // 1000 or more is reported through message 3.
  log_message(kProgramCatalogue, result.errors && result.return_code < 1000 ? 6 : 3, step.procedure.c_str(),
              step.line, result.return_code);
  return result;
}

// Errors found while splitting do not stop the run: the steps that were recognised still execute,
// but the status is already EXIT_ERRORS.
int ProgramRunner::run_text(const std::string &text, const std::string &file_name) {
  const Program program = split_program(text);
  int exit_status = EXIT_CLEAN;
  for (const ProgramError &error : program.errors) {
    log_message(kProgramCatalogue, 1, error.line, error.column, file_name.c_str(), error.text.c_str());
    exit_status = EXIT_ERRORS;
  }
  for (const ProgramStep &step : program.steps) {
    const int step_status = exit_status_of(run_step(step, file_name));
    // Keeps the worst status, so steps ending 1, 2, 0 give 2, and a failed step does not prevent
    // the next.
    if (step_status > exit_status) exit_status = step_status;
  }
  return exit_status;
}

// An unreadable file runs no step and gives EXIT_USAGE.
int ProgramRunner::run_file(const std::string &path) {
  std::string content, error;
  if (!read_regular_file(path, &content, &error)) {
    log_message(kProgramCatalogue, 4, path.c_str(), error.c_str());
    return EXIT_USAGE;
  }
  return run_text(content, path);
}

}  // namespace vekhost::program
