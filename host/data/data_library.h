// The host's data layer as the rest of the host uses it: library references,
// opening input and creating output data sets by name, variables, BY variables,
// the BY heading of the current group and closing every data set of a step.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_data.h"

namespace vekhost {
class ServiceTables;
}

namespace vekhost::data {

// ---- Library references ----------------------------------------------------

// Assigns a libref (1-8 characters, a letter or underscore first) to an
// existing directory; an earlier assignment is replaced. WORK is the current
// directory until assigned otherwise. Returns false with a reason on error.
bool define_library(std::string_view libref, const std::filesystem::path& directory, std::string* error);
// The program's --lib option: "NAME=DIR".
bool define_library_option(std::string_view option, std::string* error);
std::optional<std::filesystem::path> library_directory(std::string_view libref);
void clear_libraries();  // back to WORK = current directory (tests, program start)
// The data set ("LIB.MEMBER") of an assigned library whose CSV file or schema is
// this existing file (compared by identity); nullopt when there is none.
std::optional<std::string> library_data_set_at(const std::filesystem::path& file);

// Where a data-set name leads: "member", "lib.member" or a quoted file path
// ('...' or "...", with or without .csv).
struct DataSetLocation {
  std::string libref;          // upper case; empty for a quoted path
  std::string member;          // upper case; the file's stem for a quoted path
  std::string display_name;    // "WORK.SCORES" or the quoted path as given
  std::filesystem::path csv;   // existing file found case-insensitively, or the one to create
  std::filesystem::path schema;
  bool exists = false;
};
// Resolves a name; logs the message and returns nullopt for an invalid name or
// an unassigned libref.
std::optional<DataSetLocation> resolve_data_set_name(std::string_view name);

// ---- Data sets of a step ----------------------------------------------------

// Opens an input data set: the file is checked (and, without a schema, the
// variable types inferred) in one streaming pass. Returns null after logging a
// message when the data set does not exist, its name is invalid or a report file
// of the run would replace it; a data set whose file is malformed is returned with
// its status set (unusable).
HostDataSet* open_input(std::string_view name);
// The bytes of the blocks in which input files are read from then on; 0 restores
// the default, which grows with the pass threads. Tests make blocks small so that
// small files span many.
void set_input_block_bytes(std::size_t bytes);
// Creates an output data set; its file is written under a temporary name and
// replaces the target when the step's data sets are closed. Returns null after the
// message when the target is the program file or a report file of the run.
HostDataSet* create_output(std::string_view name);
// True, after the message naming both, when the output's file is that of an input
// data set of the step (which the output would replace when the step ends).
bool output_replaces_input(const HostDataSet* output);

bool is_input(const HostDataSet* data_set);
bool is_output(const HostDataSet* data_set);
std::string data_set_name(const HostDataSet* data_set);  // as messages name it

// Closes every data set, reader and writer of the step. Each output replaces its
// target unless it failed, the caller discards outputs, or an input data set of
// the step became unusable (then the old target stays untouched). Handles of the
// step are invalid afterwards.
void close_step_data_sets(bool discard_outputs = false);

// Closes the step's data sets when it goes out of scope.
class StepDataSetsScope {
 public:
  StepDataSetsScope() = default;
  ~StepDataSetsScope() { close_step_data_sets(discard_); }
  StepDataSetsScope(const StepDataSetsScope&) = delete;
  StepDataSetsScope& operator=(const StepDataSetsScope&) = delete;
  void discard_outputs() { discard_ = true; }

 private:
  bool discard_ = false;
};

// ---- Variables --------------------------------------------------------------

struct VariableSummary {
  int number = 0;  // 1-based
  std::string name;
  int type = HOST_VAR_NUMERIC;
  int length = 8;
};
int variable_count(const HostDataSet* data_set);
// 1-based number of the variable (names compare without case, trailing blanks
// ignored); 0 when the data set has none of that name.
int find_variable(const HostDataSet* data_set, std::string_view name);
const HostVarInfo* describe_variable(HostDataSet* data_set, int number);  // null for a bad number
std::vector<VariableSummary> list_variables(const HostDataSet* data_set);

// ---- BY groups --------------------------------------------------------------

struct ByVariable {
  std::string name;
  bool descending = false;
};
// Sets the BY variables of an input data set (before reading). With notsorted
// the groups are runs of equal values and their order is not checked. Logs a
// message and returns false when a variable is missing or named twice.
bool set_by_variables(HostDataSet* data_set, std::span<const ByVariable> variables, bool notsorted);
// BY heading of the current group: "x=1 y=abc", each value as its format shows
// it; empty without BY variables or before the first group.
std::string by_heading(const HostDataSet* data_set);

// ---- Services ---------------------------------------------------------------

// Installs the data services of tables 39 and 203.
void install_data_services(vekhost::ServiceTables& tables);

}  // namespace vekhost::data
