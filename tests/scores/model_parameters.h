// The PARM rows of a model data set that OUTMODEL= wrote, read back as the exact
// estimates: by kind (_SUBTYP_), item (_VAR1_) and second variable (_VAR2_: the
// factor of a slope, the category of an intercept).
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "tests/scores/out_fixture.h"

class ModelParameters {
 public:
  // An absent data set gives no parameters.
  explicit ModelParameters(const std::string &path) {
    const outtest::Table table = outtest::read_csv(path);
    const int type = table.column("_TYPE_"), kind = table.column("_SUBTYP_"), item = table.column("_VAR1_"),
              second = table.column("_VAR2_"), estimate = table.column("_EST_");
    if (std::min({type, kind, item, second, estimate}) < 0) return;
    for (size_t r = 0; r < table.rows.size(); ++r) {
      const auto &row = table.rows[r];
      if (row.size() < table.header.size() || row[static_cast<size_t>(type)] != "PARM") continue;
      values_[{row[static_cast<size_t>(kind)], row[static_cast<size_t>(item)], row[static_cast<size_t>(second)]}] =
          table.number(r, "_EST_");
    }
  }
  bool empty() const { return values_.empty(); }
  // NaN when the model has no such parameter.
  double get(const std::string &kind, const std::string &item, const std::string &second = "") const {
    const auto found = values_.find({kind, item, second});
    return found == values_.end() ? NAN : found->second;
  }

 private:
  std::map<std::tuple<std::string, std::string, std::string>, double> values_;
};
