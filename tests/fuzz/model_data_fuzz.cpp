// Fuzz target: a model data set as INMODEL= reads it, its CSV text with the header
// row first. The sidecar gives the model columns their types and every other column
// a text type, so the rows reach the reader; the structure is read as set-up reads
// it, then the parameters and priors as a BY group reads them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/host_calls/module_globals.h"
#include "front/input_model/model_dataset_reader.h"
#include "front/input_model/model_parameters_reader.h"
#include "front/input_model/model_priors_reader.h"
#include "front/proc_state.h"
#include "host/data/data_library.h"
#include "host/kernel/host_session.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

const int kPoolAttributes[3] = {1, 0, 0};

bool numeric_column(std::string_view name) {
  return name == "_GPNUM_" || name == "_NUM_" || name == "_EST_" || name == "_STDERR_";
}

// The sidecar for the header's columns; empty when the header has no names.
std::string schema_for(std::string_view csv) {
  std::string_view header = csv.substr(0, csv.find('\n'));
  if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
  std::string schema = "{\"variables\": [";
  bool first = true;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    const std::string_view name = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (name.find_first_of("\"\\") != std::string_view::npos) return std::string();
    schema += std::string(first ? "" : ", ") + "{\"name\": \"" + std::string(name) + "\", \"type\": \"" +
              (numeric_column(name) ? "numeric\", \"length\": 8}" : "character\", \"length\": 32}");
    first = false;
  }
  return schema + "]}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view csv(reinterpret_cast<const char *>(data), size);
  const std::filesystem::path &work = vekfuzz::work_directory();
  vekfuzz::write_file(work / "model.csv", csv);
  vekfuzz::write_file(work / "model.schema.json", schema_for(csv));

  vekfuzz::Step step;
  vekhost::HostSession &session = vekhost::host_session();
  set_module_globals(session.vector(), nullptr);
  ProcState state{};
  HostKernel *kernel = session.vector()->kernel;
  state.main_pool = kernel->create_pool(kernel, kPoolAttributes, nullptr, "fuzz main pool");
  state.by_pool = kernel->create_pool(kernel, kPoolAttributes, nullptr, "fuzz BY pool");
  state.options.inmodel = vekhost::data::open_input("model");
  if (state.options.inmodel != nullptr && state.options.inmodel->status == HOST_DS_OK &&
      read_model_dataset(&state) == 0 && read_model_parameters(&state) == 0)
    read_model_priors(&state);
  state.by_pool->pool_destroy(state.by_pool);
  state.main_pool->pool_destroy(state.main_pool);
  return 0;
}
