// The PARM rows of a model data set that OUTMODEL= wrote, read back as the exact
// estimates: by kind (_SUBTYP_), item (_VAR1_) and second variable (_VAR2_: the
// factor of a slope, the category of an intercept).
#pragma once

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

class ModelParameters {
 public:
  explicit ModelParameters(const std::string &csv) {
    std::istringstream in(csv);
    std::string line;
    std::vector<std::string> columns;
    if (std::getline(in, line)) columns = fields(line);
    auto at = [&](const std::vector<std::string> &row, const char *name) -> std::string {
      for (size_t c = 0; c < columns.size() && c < row.size(); ++c)
        if (columns[c] == name) return row[c];
      return "";
    };
    while (std::getline(in, line)) {
      const std::vector<std::string> row = fields(line);
      if (at(row, "_TYPE_") != "PARM") continue;
      const std::string estimate = at(row, "_EST_");
      values_[{at(row, "_SUBTYP_"), at(row, "_VAR1_"), at(row, "_VAR2_")}] =
          estimate.empty() || estimate == "." ? NAN : std::stod(estimate);
    }
  }
  bool empty() const { return values_.empty(); }
  // NaN when the model has no such parameter.
  double get(const std::string &kind, const std::string &item, const std::string &second = "") const {
    const auto found = values_.find({kind, item, second});
    return found == values_.end() ? NAN : found->second;
  }

 private:
  static std::vector<std::string> fields(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) out.push_back(field);
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
  }
  std::map<std::tuple<std::string, std::string, std::string>, double> values_;
};
