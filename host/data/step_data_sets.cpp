// The data sets of a step: opening and creating them by name, looking handles
// up, the variable and BY queries of the C++ API, and closing everything at the
// step's end (outputs replace their targets only when the step's data are sound).
#include <algorithm>
#include <array>

#include "host/data/data_messages.h"
#include "host/data/handles.h"
#include "host/kernel/run_files.h"
#include "host/messages/messages.h"

namespace vekhost::data {

// Keeps a step's data sets, readers and writers in one process-wide registry and answers requests
// by looking handles up in it. Opening or creating a data set registers an owning pointer and
// hands out a raw handle; the lookups match that handle against the registered objects before
// anything behind it is used. close_step_data_sets ends the life of them all, so handles and
// pointers into the data sets are dead after it.
StepRegistry& step_registry() {
  static StepRegistry registry;
  return registry;
}

// The handle is compared and not followed, so a stale or foreign one gives nullptr. The search is
// linear over the data sets of the step.
DataSet* data_set_of(const HostDataSet* handle) {
  if (handle == nullptr) return nullptr;
  for (const auto& data_set : step_registry().data_sets) {
    if (data_set->handle() == handle) return data_set.get();
  }
  return nullptr;
}

InputDataSet* input_of(const HostDataSet* handle) {
  DataSet* data_set = data_set_of(handle);
  // The kind is tested before the cast, since static_cast would not notice an output passed as an
  // input.
  return data_set != nullptr && data_set->kind() == DataSetKind::Input ? static_cast<InputDataSet*>(data_set) : nullptr;
}

OutputDataSet* output_of(const HostDataSet* handle) {
  DataSet* data_set = data_set_of(handle);
  return data_set != nullptr && data_set->kind() == DataSetKind::Output ? static_cast<OutputDataSet*>(data_set)
                                                                        : nullptr;
}

HostReader* live_reader(const HostReader* reader) {
  for (const auto& live : step_registry().readers) {
    if (live.get() == reader) return live.get();
  }
  return nullptr;
}

HostWriter* live_writer(const HostWriter* writer) {
  for (const auto& live : step_registry().writers) {
    if (live.get() == writer) return live.get();
  }
  return nullptr;
}

namespace {

// The data set's CSV file and its schema, as the files a report or the program is
// compared with.
std::array<const std::filesystem::path*, 2> files_of(const DataSetLocation& location) {
  return {&location.csv, &location.schema};
}

// A report of the run would be put in place of the input's file when the run ends:
// the data set is not read, and the report is kept off it.
bool is_report_target(const DataSetLocation& location) {
  bool target = false;
  for (const std::filesystem::path* file : files_of(location)) {
    for (ReportFile* report : report_files_at(*file)) {
      report->keep_target();
      log_message(kDataCatalogue, MSG_INPUT_IS_REPORT_FILE, location.display_name.c_str(), file->string().c_str(),
                  report->option().c_str());
      target = true;
    }
  }
  return target;
}

// An output may replace neither a report file of the run nor the program file.
bool replaces_run_file(const DataSetLocation& location) {
  for (const std::filesystem::path* file : files_of(location)) {
    for (const ReportFile* report : report_files_at(*file)) {
      log_message(kDataCatalogue, MSG_OUTPUT_IS_REPORT_FILE, location.display_name.c_str(), file->string().c_str(),
                  report->option().c_str());
      return true;
    }
    if (is_program_file(*file)) {
      log_message(kDataCatalogue, MSG_OUTPUT_IS_PROGRAM_FILE, location.display_name.c_str(), file->string().c_str());
      return true;
    }
  }
  return false;
}

}  // namespace

HostDataSet* open_input(std::string_view name) {
  auto location = resolve_data_set_name(name);
  if (!location) return nullptr;
  if (!location->exists) {
    log_message(kDataCatalogue, MSG_DATA_SET_NOT_FOUND, location->display_name.c_str());
    return nullptr;
  }
  if (is_report_target(*location)) return nullptr;
  auto data_set = std::make_unique<InputDataSet>(std::move(*location));
  data_set->open();  // a malformed file leaves the data set registered but unusable
  HostDataSet* handle = data_set->handle();
  step_registry().data_sets.push_back(std::move(data_set));
  return handle;
}

HostDataSet* create_output(std::string_view name) {
  auto location = resolve_data_set_name(name);
  if (!location) return nullptr;
  for (const auto& open : step_registry().data_sets) {
    if (open->kind() == DataSetKind::Output && open->location().csv == location->csv) {
      log_message(kDataCatalogue, MSG_OUTPUT_OPEN_TWICE, location->display_name.c_str());
      return nullptr;
    }
  }
  if (replaces_run_file(*location)) return nullptr;
  const auto directory = location->csv.has_parent_path() ? location->csv.parent_path() : std::filesystem::path(".");
  std::error_code code;
  if (!std::filesystem::is_directory(directory, code)) {
    const std::string why = "directory " + directory.string() + " does not exist";
    log_message(kDataCatalogue, MSG_WRITE_FAILED, location->display_name.c_str(), why.c_str());
    return nullptr;
  }
  auto data_set = std::make_unique<OutputDataSet>(std::move(*location));
  HostDataSet* handle = data_set->handle();
  step_registry().data_sets.push_back(std::move(data_set));
  return handle;
}

bool output_replaces_input(const HostDataSet* output) {
  const OutputDataSet* target = output_of(output);
  if (target == nullptr) return false;
  for (const auto& open : step_registry().data_sets) {
    if (open->kind() != DataSetKind::Input) continue;
    const DataSetLocation& input = open->location();
    if (!same_file(input.csv, target->location().csv) && !same_file(input.schema, target->location().schema)) continue;
    log_message(kDataCatalogue, MSG_OUTPUT_IS_INPUT, target->name().c_str(), input.display_name.c_str());
    return true;
  }
  return false;
}

bool is_input(const HostDataSet* data_set) { return input_of(data_set) != nullptr; }
bool is_output(const HostDataSet* data_set) { return output_of(data_set) != nullptr; }

std::string data_set_name(const HostDataSet* data_set) {
  const DataSet* found = data_set_of(data_set);
  return found != nullptr ? found->name() : std::string();
}

// One failed input discards every output of the step, since rows derived from it may be
// incomplete. The order matters: status check, readers and writers, inputs, outputs.
void close_step_data_sets(bool discard_outputs) {
  StepRegistry& registry = step_registry();
  // Worked out before the inputs are destroyed, as their status is gone afterwards.
  const bool input_failed =
      std::any_of(registry.data_sets.begin(), registry.data_sets.end(), [](const auto& data_set) {
        return data_set->kind() == DataSetKind::Input && data_set->status() != HOST_DS_OK;
      });
  // Readers hold plain pointers to their inputs, so they go before them.
  registry.readers.clear();
  registry.writers.clear();
  // Inputs go first: an output may replace the very file an input was reading.
  for (auto& data_set : registry.data_sets) {
    // Leaves an empty entry in the list instead of erasing it, which is why the next loop tests
    // each pointer.
    if (data_set->kind() == DataSetKind::Input) data_set.reset();
  }
  for (auto& data_set : registry.data_sets) {
    // What remains here is an output, so the cast holds. An output whose definitions were never
    // closed is left alone by close.
    if (data_set) static_cast<OutputDataSet*>(data_set.get())->close(discard_outputs || input_failed);
  }
  registry.data_sets.clear();
}

int variable_count(const HostDataSet* data_set) {
  const DataSet* found = data_set_of(data_set);
  return found != nullptr ? static_cast<int>(found->variables().size()) : 0;
}

// Numbers start at 1, so 0 can stand for both an unknown name and an unknown handle.
int find_variable(const HostDataSet* data_set, std::string_view name) {
  const DataSet* found = data_set_of(data_set);
  return found != nullptr ? found->find_variable(name) : 0;
}

// Points into the data set itself and is valid no longer than it; list_variables returns copies
// that can outlive it.
const HostVarInfo* describe_variable(HostDataSet* data_set, int number) {
  DataSet* found = data_set_of(data_set);
  if (found == nullptr || number < 1 || number > static_cast<int>(found->variables().size())) return nullptr;
  return &found->variables()[static_cast<std::size_t>(number - 1)].info;
}

std::vector<VariableSummary> list_variables(const HostDataSet* data_set) {
  std::vector<VariableSummary> result;
  const DataSet* found = data_set_of(data_set);
  if (found == nullptr) return result;
  int number = 0;
  for (const Variable& variable : found->variables()) {
    // The increment comes first, so the numbers run from 1 and fit describe_variable.
    result.push_back({++number, variable.name, variable.type, variable.length});
  }
  return result;
}

bool set_by_variables(HostDataSet* data_set, std::span<const ByVariable> variables, bool notsorted) {
  InputDataSet* input = input_of(data_set);
  if (input == nullptr) {
    log_internal("set_by_variables", "the handle is not an input data set of the step");
    return false;
  }
  return input->set_by_variables(variables, notsorted);
}

// An empty text is returned for a handle that is not an input, without a log entry.
std::string by_heading(const HostDataSet* data_set) {
  const InputDataSet* input = input_of(data_set);
  return input != nullptr ? input->by_heading() : std::string();
}

}  // namespace vekhost::data
