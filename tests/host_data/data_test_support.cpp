// The data-layer test fixture and its service-driven writers and readers.
#include "data_test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "host/messages/log.h"
#include "host/messages/messages.h"

namespace vekhost::data::testing {
namespace fs = std::filesystem;
namespace s = services;

// Gives each test an empty directory as its WORK library and a temporary file as its log, and
// carries data through the data services in both directions. Writing binds one slot per column,
// fills the slots for a row and writes the observation; reading binds the variables to offsets in
// one row buffer and unpacks it after each fetch. SetUp has to run before the helpers, which rely
// on directory_ and log_. TearDown closes open data sets before it takes the log and the directory
// away.
void DataTest::SetUp() {
  // A static initialiser runs once per process, so the catalogue is loaded for the first test and
  // kept for the later ones.
  static const bool loaded = [] {
    std::ifstream in(VEK_DATA_CATALOGUE);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    // The program may already carry the catalogue; a second copy is refused, which is fine.
    catalogue().load_text(text.str(), "153-data.msg", &error);
    return true;
  }();
  (void)loaded;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(info->test_suite_name()) + "_" + info->name();
  // Names of parameterised tests contain slashes, which would otherwise create nested directories.
  std::replace(leaf.begin(), leaf.end(), '/', '_');
  // The process id keeps test programs that run at the same time out of each other's files.
  directory_ = fs::temp_directory_path() / ("vek_data_" + std::to_string(::getpid())) / leaf;
  fs::remove_all(directory_);
  fs::create_directories(directory_);
  clear_libraries();
  std::string error;
  ASSERT_TRUE(define_library("WORK", directory_, &error)) << error;
  log_ = std::tmpfile();
  set_log_stream(log_);
}

void DataTest::TearDown() {
  // Closing can still write files and log messages, so it comes while both the log and the
  // directory exist.
  close_step_data_sets();
  // The logger lets go of the stream before it is closed, so it is not left with a dangling
  // pointer.
  set_log_stream(nullptr);
  if (log_ != nullptr) std::fclose(log_);
  clear_libraries();
  std::error_code ignored;
  // With an error code this overload reports a failed removal there and does not throw during the
  // teardown.
  fs::remove_all(directory_, ignored);
}

void DataTest::write_file(const std::string& file, const std::string& content) const {
  std::ofstream out(directory_ / file, std::ios::binary);
  out << content;
}

std::string DataTest::read_file(const std::string& file) const {
  std::ifstream in(directory_ / file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that cannot be opened gives an empty string, the same as an empty file.
  return text.str();
}

std::vector<std::string> DataTest::files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory_)) names.push_back(entry.path().filename().string());
  // The directory iterator promises no order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string DataTest::log_text() const {
  std::fflush(log_);
  // The stream stands at its end after the last write, so the position is the size of the log.
  const long end = std::ftell(log_);
  std::string text(static_cast<std::size_t>(end), '\0');
  std::rewind(log_);
  const std::size_t got = std::fread(text.data(), 1, text.size(), log_);
  text.resize(got);
  // Going back to the end makes later messages follow the old ones. C also requires a positioning
  // call between reading a stream and writing to it.
  std::fseek(log_, 0, SEEK_END);
  return text;
}

void DataTest::write_data_set(const std::string& name, const std::vector<Column>& columns,
                              const std::vector<std::vector<Value>>& rows) {
  HostDataSet* output = create_output(name);
  ASSERT_NE(output, nullptr);
  HostWriter* writer = nullptr;
  ASSERT_EQ(s::create_writer(output, static_cast<int>(columns.size()), 33, &writer), 0);
  // One slot per column: 8 bytes for a number, the length for a text.
  std::vector<std::vector<char>> slots;
  for (const Column& column : columns) {
    // The writer keeps the addresses of these buffers. When the outer vector grows it moves the
    // inner ones, and their storage stays where it is.
    slots.emplace_back(column.type == HOST_VAR_NUMERIC ? sizeof(double) : static_cast<std::size_t>(column.length));
    HostVarDesc desc;
    s::init_variable_desc(&desc);
    std::memcpy(desc.name, column.name.data(), column.name.size());
    desc.name_length = static_cast<int>(column.name.size());
    desc.type = column.type;
    desc.length = column.length;
    std::memcpy(desc.label, column.label.data(), column.label.size());
    desc.label_length = static_cast<int>(column.label.size());
    ASSERT_EQ(s::define_variable(writer, &desc, 0, slots.back().data(),
                                 column.type == HOST_VAR_NUMERIC ? 0 : column.length, 0, 0),
              0);
  }
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].type == HOST_VAR_NUMERIC) {
        // std::get throws if the row holds a text where the column is numeric, so rows have to
        // match the column types.
        const double value = std::get<double>(row[i]);
        std::memcpy(slots[i].data(), &value, sizeof value);
      } else {
        const std::string& text = std::get<std::string>(row[i]);
        // The slot still holds the previous row, so it is blanked first. With length 3, "a"
        // becomes "a" and two blanks, and "abcd" is cut to "abc".
        std::fill(slots[i].begin(), slots[i].end(), ' ');
        std::memcpy(slots[i].data(), text.data(), std::min(text.size(), slots[i].size()));
      }
    }
    ASSERT_EQ(s::write_observation(writer, 0), 0);
  }
  close_step_data_sets();
}

Table DataTest::read_rows(HostDataSet* data_set) {
  Table table;
  table.variables = list_variables(data_set);
  HostReader* reader = nullptr;
  EXPECT_EQ(s::create_reader(data_set, static_cast<int>(table.variables.size()), &reader), 0);
  // All variables at consecutive offsets of one row buffer, fetched by destination.
  std::vector<std::size_t> offsets;
  std::size_t size = 0;
  for (const VariableSummary& variable : table.variables) {
    offsets.push_back(size);
    // The address is null and an offset is given instead, so the fetch places the value in the
    // buffer passed to it. Lengths 8, 3 and 8 give the offsets 0, 8 and 11 and a row of 19 bytes.
    EXPECT_EQ(s::bind_variable(reader, variable.number, static_cast<int>(size), nullptr, variable.length, 8, 0, 0), 0);
    size += static_cast<std::size_t>(variable.length);
  }
  s::ds_end_setup(data_set);
  s::reader_end_setup(reader);
  std::vector<char> buffer(size);
  HostReadFrame frame{data_set, reader};
  // Anything but an observation ends the loop, so inside a BY group the table holds just the rest
  // of that group.
  while (s::read_next(&frame) == HOST_READ_OBSERVATION) {
    EXPECT_EQ(s::fetch_observation(reader, buffer.data()), 0);
    std::vector<Value> row;
    for (std::size_t i = 0; i < table.variables.size(); ++i) {
      if (table.variables[i].type == HOST_VAR_NUMERIC) {
        double value;
        // The offset need not be aligned for a double (11 in the example above), so the bytes are
        // copied and not read through a pointer.
        std::memcpy(&value, buffer.data() + offsets[i], sizeof value);
        row.emplace_back(value);
      } else {
        row.emplace_back(std::string(buffer.data() + offsets[i], static_cast<std::size_t>(table.variables[i].length)));
      }
    }
    table.rows.push_back(std::move(row));
  }
  s::release_reader(reader);
  return table;
}

Table DataTest::read_data_set(const std::string& name) {
  HostDataSet* data_set = open_input(name);
  EXPECT_NE(data_set, nullptr);
  // ASSERT macros cannot be used in a function that returns a value, so the null case leaves by
  // hand.
  if (data_set == nullptr) return {};
  EXPECT_EQ(data_set->status, HOST_DS_OK) << log_text();
  Table table = read_rows(data_set);
  // The table holds its own copies of the values, so it outlives the data set closed here.
  close_step_data_sets();
  return table;
}

}  // namespace vekhost::data::testing
