// A levels instance that serves observations from a table in the test: each
// observation gives the view's status bits, the GROUP level, the FREQ and WEIGHT
// values and one level index per item (-1 for a value that is no level).
#pragma once

#include <vector>

#include "platform/mod_catcodes.h"

namespace enginetest {

struct FakeObservation {
  std::vector<int> items;
  double freq = 1.0;
  double weight = 1.0;
  int group = 0;
  int status = 0;
};

class FakeLevels {
 public:
  explicit FakeLevels(std::vector<FakeObservation> observations);
  LevelsInstance *instance() { return &instance_; }
  bool view_opened = false;

 private:
  friend struct FakeLevelsAccess;
  LevelsInstance instance_{};
  LevelsView view_{};
  std::vector<FakeObservation> observations_;
  long long current_ = -1;
  const FakeObservation *loaded_ = nullptr;
  LevelValueRecord value_{};
};

}  // namespace enginetest
