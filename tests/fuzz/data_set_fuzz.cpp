// Fuzz target: a data set as its two files, the CSV text and, after a line
// "@@schema@@", the schema sidecar. Opened through the data layer as the
// procedure opens DATA=, read whole one observation at a time, many at a time,
// in blocks of a few bytes and record by record through the file (all alike),
// written back as an output data set and read again (what was read must come
// back bit for bit), and read in the BY groups of its first variable.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/data_library.h"
#include "host/data/data_services.h"
#include "tests/fuzz/fuzz_host.h"

namespace s = vekhost::data::services;

namespace {

constexpr std::string_view kSchemaMarker = "\n@@schema@@\n";
// Blocks of a few bytes: a file of a few records is cut at nearly every one.
constexpr std::size_t kSmallBlockBytes = 8;

// Every observation of every BY group, each as the bytes of its row buffer.
std::vector<std::string> read_all(HostDataSet *data_set, bool by_first) {
  std::vector<std::string> rows;
  std::vector<vekhost::data::VariableSummary> variables = vekhost::data::list_variables(data_set);
  if (variables.empty()) return rows;
  if (by_first) {
    const vekhost::data::ByVariable by[] = {{variables[0].name, false}};
    if (!vekhost::data::set_by_variables(data_set, by, false)) return rows;
  }
  HostReader *reader = nullptr;
  if (s::create_reader(data_set, static_cast<int>(variables.size()), &reader) != 0) return rows;
  int size = 0;
  for (const vekhost::data::VariableSummary &variable : variables) {
    s::bind_variable(reader, variable.number, size, nullptr, variable.length, 8, 0, 0);
    size += variable.length;
  }
  s::ds_end_setup(data_set);
  s::reader_end_setup(reader);
  std::string buffer(static_cast<size_t>(size), '\0');
  HostReadFrame frame{data_set, reader};
  if (!by_first) {
    while (s::read_next(&frame) == HOST_READ_OBSERVATION && s::fetch_observation(reader, buffer.data()) == 0)
      rows.push_back(buffer);
  } else {
    while (s::next_by_group(data_set) != 0)
      while (s::read_next(&frame) == HOST_READ_OBSERVATION && s::fetch_observation(reader, buffer.data()) == 0)
        rows.push_back(buffer);
  }
  s::release_reader(reader);
  return rows;
}

// Every observation read a few at a time through the bulk read, outside BY groups,
// and as codes where the data set gives them (each code's value written where a
// fetch would write it).
std::vector<std::string> read_in_bulk(HostDataSet *data_set) {
  constexpr int kBatch = 3;
  std::vector<std::string> rows;
  std::vector<vekhost::data::VariableSummary> variables = vekhost::data::list_variables(data_set);
  HostReader *reader = nullptr;
  if (variables.empty() || s::create_reader(data_set, static_cast<int>(variables.size()), &reader) != 0) return rows;
  int size = 0;
  for (const vekhost::data::VariableSummary &variable : variables) {
    s::bind_variable(reader, variable.number, size, nullptr, variable.length, 8, 0, 0);
    size += variable.length;
  }
  s::reader_end_setup(reader);
  std::string buffer(static_cast<size_t>(size) * kBatch, '\0');
  HostReadFrame frame{data_set, reader};
  std::vector<HostCodedColumn> columns(variables.size());
  for (int result = HOST_READ_OBSERVATION; result == HOST_READ_OBSERVATION;) {
    int count = 0;
    for (size_t v = 0, offset = 0; v < variables.size(); offset += static_cast<size_t>(variables[v++].length)) {
      columns[v].offset = static_cast<int32_t>(offset);
      columns[v].value_bytes = variables[v].length;
    }
    if (s::read_coded(&frame, columns.data(), static_cast<int>(columns.size()), kBatch, &count) ==
        HOST_READ_OBSERVATION) {
      std::string row(static_cast<size_t>(size), '\0');
      for (int r = 0; r < count; ++r) {
        for (const HostCodedColumn &column : columns) {
          const size_t bit = static_cast<size_t>(column.first_code + r) * static_cast<size_t>(column.code_bits);
          const uint64_t mask = column.code_bits >= 32 ? 0xffffffffull : (uint64_t{1} << column.code_bits) - 1;
          const auto code = static_cast<size_t>((column.code_words[bit / 64] >> (bit % 64)) & mask);
          if (code >= static_cast<size_t>(column.value_count)) abort();
          std::memcpy(row.data() + column.offset,
                      static_cast<const char *>(column.values) + code * static_cast<size_t>(column.value_bytes),
                      static_cast<size_t>(column.value_bytes));
        }
        rows.push_back(row);
      }
      continue;
    }
    result = s::read_observations(&frame, buffer.data(), size, kBatch, &count);
    for (int r = 0; r < count; ++r) rows.push_back(buffer.substr(static_cast<size_t>(r * size), static_cast<size_t>(size)));
  }
  s::release_reader(reader);
  return rows;
}

// The observations of WORK.IN read again, one at a time, after a change of the
// file's modification time, which sends the reading record by record through
// the file instead of through its parsed blocks.
std::vector<std::string> read_record_by_record() {
  vekfuzz::Step step;
  HostDataSet *data_set = vekhost::data::open_input("in");
  if (data_set == nullptr || data_set->status != HOST_DS_OK) return {};
  const std::filesystem::path file = vekfuzz::work_directory() / "in.csv";
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::seconds(5));
  return read_all(data_set, false);
}

// Writes the input's observations to WORK.COPY through a writer that copies the
// input's variable definitions; false when the layer refused.
bool write_copy(HostDataSet *input) {
  HostDataSet *output = vekhost::data::create_output("copy");
  const int count = vekhost::data::variable_count(input);
  HostWriter *writer = nullptr;
  if (output == nullptr || s::create_writer(output, count, 0, &writer) != 0) return false;
  std::vector<int> numbers;
  for (int k = 1; k <= count; ++k) numbers.push_back(k);
  if (s::copy_variable_defs(writer, input, numbers.data(), count, 0) != 0 || s::end_variable_defs(writer) != 0)
    return false;
  if (s::reposition(input, 'F') != 0) return false;
  HostReader *reader = nullptr;
  if (s::create_reader(input, 0, &reader) != 0) return false;
  s::ds_end_setup(input);
  s::reader_end_setup(reader);
  HostReadFrame frame{input, reader};
  bool written = true;
  while (written && s::read_next(&frame) == HOST_READ_OBSERVATION) written = s::write_observation(writer, 0) == 0;
  s::release_reader(reader);
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const size_t marker = input.find(kSchemaMarker);
  const std::filesystem::path &work = vekfuzz::work_directory();
  std::filesystem::remove(work / "in.schema.json");
  std::filesystem::remove(work / "copy.csv");
  std::filesystem::remove(work / "copy.schema.json");
  vekfuzz::write_file(work / "in.csv", input.substr(0, marker));
  if (marker != std::string_view::npos)
    vekfuzz::write_file(work / "in.schema.json", input.substr(marker + kSchemaMarker.size()));

  std::vector<std::string> first;
  {
    vekfuzz::Step step;
    HostDataSet *data_set = vekhost::data::open_input("in");
    if (data_set == nullptr || data_set->status != HOST_DS_OK) return 0;
    first = read_all(data_set, false);
    if (data_set->status != HOST_DS_OK || s::reposition(data_set, 'F') != 0) return 0;
    const bool copied = write_copy(data_set) && data_set->status == HOST_DS_OK;
    vekhost::data::close_step_data_sets(!copied);
    if (!copied) return 0;
  }
  // Many at a time, in blocks of a few bytes and record by record the reading
  // must give the same observations.
  {
    vekfuzz::Step step;
    HostDataSet *data_set = vekhost::data::open_input("in");
    if (data_set == nullptr || data_set->status != HOST_DS_OK || read_in_bulk(data_set) != first) {
      std::fprintf(stderr, "the observations read many at a time differ from those read one at a time\n");
      std::abort();
    }
  }
  {
    vekhost::data::set_input_block_bytes(kSmallBlockBytes);
    vekfuzz::Step step;
    HostDataSet *data_set = vekhost::data::open_input("in");
    const bool same = data_set != nullptr && data_set->status == HOST_DS_OK && read_all(data_set, false) == first;
    vekhost::data::set_input_block_bytes(0);
    if (!same) {
      std::fprintf(stderr, "the observations read in small blocks differ from those read in one\n");
      std::abort();
    }
  }
  if (read_record_by_record() != first) {
    std::fprintf(stderr, "the observations read record by record differ from those read from the parsed file\n");
    std::abort();
  }
  vekfuzz::Step step;
  HostDataSet *again = vekhost::data::open_input("copy");
  if (again == nullptr || again->status != HOST_DS_OK || read_all(again, false) != first) {
    std::fprintf(stderr, "the copy of the data set does not read back as written\n");
    std::abort();
  }
  // The same observations once more in the BY groups of the first variable; a
  // group out of order ends the reading with its message.
  if (HostDataSet *grouped = vekhost::data::open_input("in"); grouped != nullptr && grouped->status == HOST_DS_OK)
    read_all(grouped, true);
  return 0;
}
