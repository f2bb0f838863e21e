// What the statement parser needs from the data layer: opening and creating the
// data sets that statements name, and the variables that variable lists name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_data.h"

namespace vekhost::parser {

struct VariableEntry {
  std::string name;
  int type = HOST_VAR_NUMERIC;
};

class DataSource {
 public:
  virtual ~DataSource() = default;
  // name is "member", "lib.member" or a quoted path with its quotes; options is the
  // text between the parentheses after the name, empty when none was given. Both
  // return null after logging why.
  virtual HostDataSet *open_input(std::string_view name, std::string_view options) = 0;
  virtual HostDataSet *create_output(std::string_view name, std::string_view options) = 0;
  // The data set a statement reads when it names none; null when there is none.
  virtual HostDataSet *default_input() = 0;
  // Variables in data-set order; variable number k is entry k - 1.
  virtual std::vector<VariableEntry> variables(HostDataSet *data_set) = 0;
  virtual std::string display_name(HostDataSet *data_set) = 0;
  // Logs and returns false when the data layer refuses the BY variables.
  virtual bool set_by_variables(HostDataSet *data_set, const std::vector<int> &numbers,
                                const std::vector<bool> &descending, bool notsorted) = 0;
};

// The data source over the host's data layer (host/data).
DataSource &data_layer_source();

}  // namespace vekhost::parser
