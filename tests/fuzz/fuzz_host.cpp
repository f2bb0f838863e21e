// The fuzz targets' host: as the vek program sets itself up, minus the procedure
// module, with the log sent to /dev/null so that millions of inputs write nothing.
#include "tests/fuzz/fuzz_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "host/data/data_library.h"
#include "host/kernel/host_session.h"
#include "host/messages/embedded_catalogue.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"
#include "host/parser/parser_services.h"

namespace vekfuzz {
namespace {

// Sets up the process-wide host and returns the WORK directory. A failure aborts at once, since no
// input could be judged on a host that is only partly set up.
std::filesystem::path make_host() {
  std::string error;
  if (!vekhost::load_embedded_catalogue(vekhost::catalogue(), &error)) {
    std::fprintf(stderr, "the message catalogue is malformed: %s\n", error.c_str());
    std::abort();
  }
  const char *base = std::getenv("TMPDIR");
  // The process id keeps parallel fuzzing processes apart: with TMPDIR unset, process 4242 works
  // in /tmp/vek-fuzz-4242. Ids are reused, so leftovers under the same name are removed first.
  std::filesystem::path directory = std::filesystem::path(base != nullptr ? base : "/tmp") /
                                    ("vek-fuzz-" + std::to_string(::getpid()));
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  if (!vekhost::data::define_library("WORK", directory, &error)) {
    std::fprintf(stderr, "WORK cannot be assigned: %s\n", error.c_str());
    std::abort();
  }
  vekhost::ServiceTables &tables = vekhost::host_session().tables();
  vekhost::data::install_data_services(tables);
  vekhost::install_parser_services(tables);
  vekhost::set_log_stream(std::fopen("/dev/null", "w"));
  return directory;
}

}  // namespace

const std::filesystem::path &work_directory() {
  // A static local is initialised once, on the first call, so later calls cost little and the
  // reference stays valid until the process exits.
  static const std::filesystem::path directory = make_host();
  return directory;
}

void write_file(const std::filesystem::path &path, std::string_view bytes) {
  // Truncation keeps a longer earlier input from leaving its tail behind, and the stream closes
  // with the statement.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Step::Step() {
  // Called for its effect alone: the host must exist before a step begins.
  work_directory();
  vekhost::host_session().begin_step();
}

Step::~Step() {
  // Parse results and data sets go while the step is still open. A target that wants to keep its
  // outputs has to close them itself before this runs.
  vekhost::parser::release_parse_results();
  vekhost::data::close_step_data_sets(true);
  vekhost::host_session().end_step();
}

}  // namespace vekfuzz
