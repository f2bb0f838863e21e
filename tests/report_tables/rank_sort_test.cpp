// The item-statistics sort against std::sort (with the companion following its
// values), and the ranks of tied values under each TIES= rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "output/tables/report_tables.h"

namespace {

// Checks the sort and the tie ranking directly on small arrays, without a host session or data
// set. The sort cases range from a single value to thousands and include sorted, reversed and
// constant input. Random inputs come from a fixed seed, and the number of distinct values controls
// how many ties occur: 6 gives the values -3.0 to -0.5 in steps of 0.5. Ranking expects input that
// is already sorted, so its cases are written in order.
std::vector<double> random_values(int n, int distinct, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> pick(0, distinct - 1);
  std::vector<double> values(static_cast<size_t>(n));
  for (double &v : values) v = pick(engine) * 0.5 - 3.0;
  return values;
}

TEST(RankSort, SortsLikeStdSortAndCarriesTheCompanion) {
  struct Case {
    std::string name;
    std::vector<double> values;
  };
  std::vector<double> ascending(40), descending(40);
  std::iota(ascending.begin(), ascending.end(), 1.0);
  // Filling through reverse iterators puts 1 in the last place and 40 in the first.
  std::iota(descending.rbegin(), descending.rend(), 1.0);
  const Case cases[] = {
      {"one", {4.0}},
      {"eight, insertion only", {5, 3, 8, 1, 3, 9, 0, 2}},
      {"nine, one partition step", {5, 3, 8, 1, 3, 9, 0, 2, 7}},
      {"ascending", ascending},
      {"descending", descending},
      {"all equal", std::vector<double>(33, 2.0)},
      {"many ties", random_values(1000, 6, 7)},
      {"few ties", random_values(5000, 100000, 11)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> values = c.values;
    std::vector<double> companion(values.size());
    // Each companion entry starts as its own row index, so after the sort it tells where the value
    // came from.
    std::iota(companion.begin(), companion.end(), 0.0);
    // Both bounds are inclusive, hence the size minus 1.
    ASSERT_EQ(sort_doubles_with_companion(values.data(), companion.data(), 0, static_cast<int>(values.size()) - 1), 0);
    std::vector<double> expected = c.values;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(values, expected);
    // The companion is a permutation of the row indices that still points at each value.
    std::vector<double> indices = companion;
    // Sorting a copy must give 0, 1, 2 and so on, which shows that no index was lost or
    // duplicated.
    std::sort(indices.begin(), indices.end());
    for (size_t i = 0; i < indices.size(); ++i) ASSERT_EQ(indices[i], static_cast<double>(i));
    for (size_t i = 0; i < values.size(); ++i)
      ASSERT_EQ(values[i], c.values[static_cast<size_t>(companion[i])]) << "at " << i;
  }
}

TEST(RankSort, SortsASubrangeOnlyAndWorksWithoutCompanion) {
  std::vector<double> values = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3};
  // Only positions 2 to 11 are sorted. The 9 and 8 in front and the -3 behind stay put, although
  // -3 is the smallest value.
  ASSERT_EQ(sort_doubles_with_companion(values.data(), nullptr, 2, 11), 0);
  const std::vector<double> expected = {9, 8, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, -3};
  EXPECT_EQ(values, expected);
}

TEST(RankSort, SmallRangesKeepTheOrderOfEqualValues) {
  // Eight values go to straight insertion, which moves an element only past greater ones.
  std::vector<double> values = {2, 1, 2, 1, 2, 1, 2, 1};
  std::vector<double> companion = {0, 1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(sort_doubles_with_companion(values.data(), companion.data(), 0, 7), 0);
  // The ones came from rows 1, 3, 5, 7 and the twos from rows 0, 2, 4, 6, each set still in its
  // input order.
  const std::vector<double> order = {1, 3, 5, 7, 0, 2, 4, 6};
  EXPECT_EQ(companion, order);
}

TEST(RankSort, RanksOfTiesUnderEachRule) {
  struct Case {
    int ties;
    std::vector<double> sorted;
    std::vector<double> ranks;
  };
  // In 1, 2, 2, 3 the twos hold positions 2 and 3: the mean is 2.5, high 3, low 2. Dense counts
  // distinct values, so the 3 after them ranks 3 and not 4.
  const Case cases[] = {
      {TIES_MEAN, {1, 2, 2, 3}, {1, 2.5, 2.5, 4}},
      {TIES_HIGH, {1, 2, 2, 3}, {1, 3, 3, 4}},
      {TIES_LOW, {1, 2, 2, 3}, {1, 2, 2, 4}},
      {TIES_DENSE, {1, 2, 2, 3}, {1, 2, 2, 3}},
      // The final group takes the count as its last position.
      {TIES_HIGH, {0, 5, 5, 5}, {1, 4, 4, 4}},
      {TIES_MEAN, {7, 7, 7}, {2, 2, 2}},
      {TIES_DENSE, {1, 1, 4, 4, 4, 9}, {1, 1, 2, 2, 2, 3}},
      // Distinct values rank 1 to N under every rule.
      {TIES_HIGH, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {TIES_LOW, {4.5}, {1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("ties " + std::to_string(c.ties) + ", first value " + std::to_string(c.sorted[0]));
    // The -1 fill is no valid rank, so a position left unwritten fails the comparison.
    std::vector<double> ranks(c.sorted.size(), -1.0);
    assign_ranks_with_ties(c.ties, c.sorted.data(), ranks.data(), static_cast<int64_t>(c.sorted.size()));
    EXPECT_EQ(ranks, c.ranks);
  }
}

TEST(RankSort, NotANumberEqualsNothing) {
  const double nan = std::nan("");
  const std::vector<double> sorted = {1, nan, nan, 2};
  std::vector<double> ranks(4);
  assign_ranks_with_ties(TIES_DENSE, sorted.data(), ranks.data(), 4);
  // The two NaN entries do not form a tie, so each one starts a new dense rank.
  EXPECT_EQ(ranks, (std::vector<double>{1, 2, 3, 4}));
}

TEST(RankSort, CharValueLengthStopsAtTheFirstNul) {
  EXPECT_EQ(char_value_length(nullptr), 0);
  EXPECT_EQ(char_value_length(""), 0);
  // The blank before the NUL counts towards the length and the c after it does not, which gives 3.
  const char text[] = {'a', 'b', ' ', '\0', 'c', '\0'};
  EXPECT_EQ(char_value_length(text), 3);
}

}  // namespace
