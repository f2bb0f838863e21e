// The parser's data source over the host's data layer: data sets by name, their
// variables and BY variables. The data layer keeps no "last data set", so a
// statement without DATA= finds none.
#include <string>

#include "host/data/data_library.h"
#include "host/messages/messages.h"
#include "host/parser/data_source.h"
#include "host/parser/parser_messages.h"

namespace vekhost::parser {
namespace {

class DataLayerSource : public DataSource {
 public:
  HostDataSet *open_input(std::string_view name, std::string_view options) override {
    if (!options.empty()) return refuse_options(name);
    // A data set the data layer found unusable (and said why) is not opened: the
    // statement that names it has an error, so the step cannot end as a success.
    HostDataSet *data_set = data::open_input(name);
    return data_set != nullptr && data_set->status == HOST_DS_OK ? data_set : nullptr;
  }
  HostDataSet *create_output(std::string_view name, std::string_view options) override {
    if (!options.empty()) return refuse_options(name);
    // A step's outputs replace their targets when it ends: an input of the same
    // step (DATA= named by OUTMODEL=, INMODEL= by OUT=) would be lost.
    HostDataSet *data_set = data::create_output(name);
    return data_set != nullptr && !data::output_replaces_input(data_set) ? data_set : nullptr;
  }
  HostDataSet *default_input() override { return nullptr; }
  std::vector<VariableEntry> variables(HostDataSet *data_set) override {
    std::vector<VariableEntry> out;
    for (const data::VariableSummary &v : data::list_variables(data_set)) out.push_back({v.name, v.type});
    return out;
  }
  std::string display_name(HostDataSet *data_set) override { return data::data_set_name(data_set); }
  bool set_by_variables(HostDataSet *data_set, const std::vector<int> &numbers, const std::vector<bool> &descending,
                        bool notsorted) override {
    std::vector<data::VariableSummary> all = data::list_variables(data_set);
    std::vector<data::ByVariable> by;
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (numbers[i] < 1 || size_t(numbers[i]) > all.size()) return false;
      by.push_back({all[size_t(numbers[i]) - 1].name, bool(descending[i])});
    }
    return data::set_by_variables(data_set, by, notsorted);
  }

 private:
  // The data layer has no data-set options; naming them is an error, not ignored.
  HostDataSet *refuse_options(std::string_view name) {
    log_message(HOST_CATALOGUE_PARSER, MSG_DATA_SET_OPTIONS, int(name.size()), name.data());
    return nullptr;
  }
};

}  // namespace

DataSource &data_layer_source() {
  static DataLayerSource source;
  return source;
}

}  // namespace vekhost::parser
