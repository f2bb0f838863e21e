// sort_with_index against a stable sort of (key, companion) pairs: the keys come
// out ascending with their companions beside them, over sizes on both sides of
// the insertion limit, many ties, sorted and reversed input and a sub-range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "engine/numerics/sort_with_index.h"

namespace {

using Pairs = std::vector<std::pair<double, int32_t>>;

Pairs sorted_pairs(const std::vector<double> &keys, const std::vector<int32_t> &companion) {
  Pairs out;
  for (size_t i = 0; i < keys.size(); ++i) out.emplace_back(keys[i], companion[i]);
  return out;
}

TEST(SortWithIndex, KeysAscendWithTheirCompanions) {
  struct Case {
    const char *name;
    std::vector<double> keys;
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-3.0, 3.0);
  std::uniform_int_distribution<int> few(0, 4);
  std::vector<Case> cases = {{"one", {2.0}}, {"eight", {5, 3, 8, 1, 9, 2, 7, 4}}, {"nine", {5, 3, 8, 1, 9, 2, 7, 4, 6}}};
  for (int n : {17, 100, 1000, 5000}) {
    Case random_case{"random", {}};
    Case ties{"ties", {}};
    for (int i = 0; i < n; ++i) {
      random_case.keys.push_back(uniform(random));
      ties.keys.push_back(few(random));
    }
    cases.push_back(random_case);
    cases.push_back(ties);
  }
  Case ascending{"ascending", std::vector<double>(300)};
  std::iota(ascending.keys.begin(), ascending.keys.end(), 0.0);
  Case descending{"descending", std::vector<double>(ascending.keys.rbegin(), ascending.keys.rend())};
  Case missing_last{"missing keys last", {0.5, DBL_MAX, -1.0, DBL_MAX, 2.0, 0.1, DBL_MAX, -0.3, 1.1, 0.0, 3.0}};
  cases.push_back(ascending);
  cases.push_back(descending);
  cases.push_back(missing_last);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + std::string(" of ") + std::to_string(c.keys.size()));
    std::vector<double> keys = c.keys;
    std::vector<int32_t> companion(keys.size());
    std::iota(companion.begin(), companion.end(), 0);
    ASSERT_EQ(sort_with_index(keys.data(), companion.data(), 0, static_cast<int>(keys.size()) - 1), 0);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Each companion still names the original position of its key.
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i], c.keys[static_cast<size_t>(companion[i])]);
    std::vector<int32_t> seen = companion;
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int32_t>(i));
    if (c.keys.size() <= 8) {
      // Insertion alone: equal keys keep their order, so the result is the stable one.
      Pairs expected = sorted_pairs(c.keys, std::vector<int32_t>(companion.size()));
      for (size_t i = 0; i < expected.size(); ++i) expected[i].second = static_cast<int32_t>(i);
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto &a, const auto &b) { return a.first < b.first; });
      EXPECT_EQ(sorted_pairs(keys, companion), expected);
    }
  }
}

TEST(SortWithIndex, SortsOnlyItsRangeAndWorksWithoutACompanion) {
  std::vector<double> keys = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4};
  ASSERT_EQ(sort_with_index(keys.data(), nullptr, 2, 11), 0);
  EXPECT_EQ(keys, (std::vector<double>{9, 8, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, -3, -4}));
}

}  // namespace
