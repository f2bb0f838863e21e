// Refusing report files that would replace what the program reads: the files are
// compared by identity, so another spelling or a link to the program or a data set
// is found too.
#include "host/program/report_targets.h"

#include <string>
#include <utility>

#include "host/kernel/run_files.h"
#include "host/messages/messages.h"
#if VEK_HOST_HAS_DATA
#include "host/data/data_library.h"
#endif

namespace vekhost::program {
namespace {

// What the file is that the program reads; empty when it is none of them.
std::string read_file_at(const std::string &path) {
  if (is_program_file(path)) return "the program file";
#if VEK_HOST_HAS_DATA
  if (const std::optional<std::string> data_set = data::library_data_set_at(path)) return "data set " + *data_set;
#endif
  return std::string();
}

}  // namespace

bool report_targets_are_safe(const CommandLine &line) {
  const std::pair<const char *, const std::string *> reports[] = {
      {"--log", &line.log_file}, {"--listing", &line.listing_file}, {"--html", &line.html_file}};
  bool safe = true;
  for (const auto &[option, path] : reports) {
    if (path->empty()) continue;
    const std::string what = read_file_at(*path);
    if (what.empty()) continue;
    log_message(kReportFileCatalogue, MSG_REPORT_FILE_IS_INPUT, option, path->c_str(), what.c_str());
    safe = false;
  }
  return safe;
}

}  // namespace vekhost::program
