// The pair-table pass and the polychoric matrices over a pattern table: counts
// against a direct tally (pooled and per group), also for a wide test counted in
// several passes whose many equal tables are solved once, per-worker offset copies
// counted by workers, identical bits for one and several threads, and the messages
// of reduced, failed and perfectly correlated pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "engine/prepare/pair_tables.h"
#include "engine/prepare/polychoric.h"
#include "engine/prepare/polychoric_matrices.h"
#include "host/modules/engine_modules.h"
#include "include/missing_values.h"
#include "tests/starting_values/engine_fixture.h"

namespace {

using svtest::EngineFixture;
using svtest::Pattern;

constexpr uint32_t MSG_BOUND = 0x863ff8dcu;
constexpr uint32_t MSG_BOUND_GROUP = 0x863ff8ddu;
constexpr uint32_t MSG_DROPPED = 0x863ff927u;

class PassThreads : public testing::Test {
 protected:
  // The thread count lives outside the fixture, so a count left by one test would carry over into
  // the next.
  void TearDown() override { vekhost::set_pass_threads(0); }
};

// Table of pair (i, j) as a map from (row category of j, column category of i).
using Tally = std::map<std::pair<int, int>, std::map<std::pair<int, int>, double>>;

// A group of -1 pools all groups. A missing item drops out of its own pairs only: {0, -1, 1, 2}
// with frequency 4 adds 4 to pairs (2, 0), (3, 0) and (3, 2) and nothing to those with item 1.
// Cells that no pattern reaches have no entry, so readers must take an absent key as zero.
Tally direct_tally(const std::vector<Pattern> &patterns, int group) {
  Tally tally;
  for (const Pattern &p : patterns) {
    if (!p.used || (group >= 0 && p.group != group)) continue;
    const int n = static_cast<int>(p.categories.size());
    for (int i = 1; i < n; ++i)
      for (int j = 0; j < i; ++j)
        if (p.categories[i] >= 0 && p.categories[j] >= 0)
          tally[{i, j}][{p.categories[j], p.categories[i]}] += p.frequency;
  }
  return tally;
}

// Lower triangle stored row by row with its diagonal, so j must not exceed i: (3, 1) is at 3 x 4 /
// 2 + 1 = 7.
double polychoric_at(const double *packed, int i, int j) { return packed[i * (i + 1) / 2 + j]; }

TEST_F(PassThreads, PooledTablesMatchADirectTally) {
  vekhost::set_pass_threads(3);
  EngineFixture fx;
  fx.set_items({2, 3, 2, 4});
  const std::vector<Pattern> patterns = {
      {{0, 1, 1, 3}, 2}, {{1, 2, 0, 0}, 1}, {{0, -1, 1, 2}, 4}, {{1, 0, -1, 1}, 3},
      {{1, 2, 1, 3}, 5, 0, false},  // not used: counts nowhere
      {{0, 0, 0, 0}, 1}, {{-1, 1, 0, 2}, 2}, {{1, 1, 1, 1}, 7},
  };
  fx.set_patterns(patterns);
  ASSERT_EQ(build_pair_tables(&fx.state), 0);

  const Tally tally = direct_tally(patterns, -1);
  const PairTables &pairs = fx.state.pairs;
  // The tables lie end to end in the order (1, 0), (2, 0), (2, 1), (3, 0) and so on. With 2, 3, 2
  // and 4 categories they take 6, 4, 6, 8, 12 and 8 cells, 44 in all; ends is inclusive, so the
  // first pair spans 0 to 5.
  int expected_offset = 0;
  for (int i = 1; i < 4; ++i)
    for (int j = 0; j < i; ++j) {
      const int p = pair_number(i, j);
      ASSERT_EQ(pairs.offsets[p], expected_offset);
      ASSERT_EQ(pairs.ends[p], expected_offset + fx.levels[i] * fx.levels[j] - 1);
      for (int r = 0; r < fx.levels[j]; ++r)
        for (int c = 0; c < fx.levels[i]; ++c) {
          const auto pair = tally.find({i, j});
          double expected = 0.0;
          if (pair != tally.end() && pair->second.count({r, c})) expected = pair->second.at({r, c});
          // The lower-numbered item gives the row, and the stride is the category count of item i.
          // Equality can be exact because the frequencies are small whole numbers, whose sums a
          // double holds without rounding.
          EXPECT_EQ(pairs.cells[pairs.offsets[p] + r * fx.levels[i] + c], expected) << i << j << r << c;
        }
      expected_offset += fx.levels[i] * fx.levels[j];
    }
  EXPECT_EQ(pairs.total_cells, expected_offset);
  // Scratch of the largest pair (4 x 3 categories): 7 x 8 / 2 + 21 + 48.
  EXPECT_EQ(fx.state.solver_scratch_size, 28 + 21 + 48);
}

// Whole frequencies are counted from bit sets of the rows, pairs of many cells
// by a tally of them; fractional ones, and sums that reach 2^53, by the row pass.
// Every way gives the plain tally, pooled and per group, at 1 and 5 threads.
TEST_F(PassThreads, EveryWayOfCountingGivesTheDirectTally) {
  struct Case {
    const char *name;
    std::vector<int> levels;
    int groups;  // 0: a single group
    std::vector<double> frequencies;  // taken in turn by the patterns
  };
  const double big = 4503599627370496.0;  // 2^52
  const Case cases[] = {
      {"frequencies of many bit lengths", {2, 3, 2, 4, 2}, 0, {1, 2, 3, 7, 1024, 1099511627777.0, 1, 1}},
      {"two groups and rows of neither", {2, 2, 3, 2}, 2, {1, 5, 1, 2, 1, 1, 9}},
      {"pairs of many cells", {20, 18, 2, 20}, 2, {1, 1, 3, 1}},
      {"fractional frequencies", {2, 3, 2}, 2, {0.5, 1.25, 2, 1}},
      {"frequencies that add up beyond 2^53", {2, 2, 3}, 0, {big, big, 1, big}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.levels.size());
    std::mt19937_64 random(11);
    std::vector<Pattern> patterns;
    for (int p = 0; p < 300; ++p) {
      Pattern pattern;
      for (int i = 0; i < n; ++i) {
        const int category = static_cast<int>(random() % static_cast<unsigned>(c.levels[i] + 1)) - 1;  // -1 missing
        pattern.categories.push_back(category);
      }
      pattern.frequency = c.frequencies[static_cast<size_t>(p) % c.frequencies.size()];
      // Every fifth pattern of a grouped case is in no group.
      pattern.group = c.groups == 0 ? 0 : p % 5 == 4 ? c.groups : p % c.groups;
      pattern.used = p % 7 != 3;
      patterns.push_back(pattern);
    }
    for (const int threads : {1, 5}) {
      SCOPED_TRACE(threads);
      vekhost::set_pass_threads(threads);
      EngineFixture fx;
      fx.set_items(c.levels);
      if (c.groups > 0) {
        std::vector<std::vector<int>> every(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
          for (int k = 0; k < c.levels[i]; ++k) every[static_cast<size_t>(i)].push_back(k);
        fx.set_groups(std::vector<std::vector<std::vector<int>>>(static_cast<size_t>(c.groups), every));
      }
      fx.set_patterns(patterns);
      ASSERT_EQ(build_pair_tables(&fx.state), 0);
      for (int family = -1; family < c.groups; ++family) {
        const PairTables &tables = family < 0 ? fx.state.pairs : fx.state.groups[family].pairs;
        const Tally tally = direct_tally(patterns, family);
        for (int i = 1; i < n; ++i)
          for (int j = 0; j < i; ++j) {
            const double *cells = tables.cells + tables.offsets[pair_number(i, j)];
            const auto pair = tally.find({i, j});
            for (int r = 0; r < c.levels[j]; ++r)
              for (int k = 0; k < c.levels[i]; ++k) {
                double expected = 0.0;
                if (pair != tally.end() && pair->second.count({r, k})) expected = pair->second.at({r, k});
                ASSERT_EQ(cells[r * c.levels[i] + k], expected) << family << " " << i << " " << j << " " << r << " " << k;
              }
          }
      }
    }
  }
}

TEST_F(PassThreads, GroupTablesCountPositionsAmongPresentCategories) {
  EngineFixture fx;
  fx.set_items({3, 2});
  // Group 1 never uses category 1 of item 0: its item-0 axis has two positions.
  fx.set_groups({{{0, 1, 2}, {0, 1}}, {{0, 2}, {0, 1}}});
  const std::vector<Pattern> patterns = {
      {{0, 0}, 1, 0}, {{1, 1}, 2, 0}, {{2, 0}, 3, 0}, {{0, 1}, 4, 1}, {{2, 1}, 5, 1}, {{2, 0}, 6, 1},
  };
  fx.set_patterns(patterns);
  ASSERT_EQ(build_pair_tables(&fx.state), 0);

  // Pair (1, 0): rows are item 0's categories, columns item 1's.
  const double pooled[3 * 2] = {1, 4, 0, 2, 9, 5};
  // Cell (r, c) is at 2 r + c. The pooled axis keeps all three categories of item 0, and cell (2,
  // 0) adds 3 from group 0 and 6 from group 1.
  EXPECT_EQ(std::vector<double>(fx.state.pairs.cells, fx.state.pairs.cells + 6),
            std::vector<double>(pooled, pooled + 6));
  const double group0[3 * 2] = {1, 0, 0, 2, 3, 0};
  const double group1[2 * 2] = {0, 4, 6, 5};  // positions 0 and 1 stand for categories 0 and 2
  const PairTables &g0 = fx.state.groups[0].pairs, &g1 = fx.state.groups[1].pairs;
  ASSERT_EQ(g0.total_cells, 6);
  // Group 1 has a 2 x 2 table, so its pattern {2, 1} with frequency 5 lands in row position 1,
  // cell 1 x 2 + 1 = 3. Indexing by the raw category would give cell 5, past the end.
  ASSERT_EQ(g1.total_cells, 4);
  EXPECT_EQ(std::vector<double>(g0.cells, g0.cells + 6), std::vector<double>(group0, group0 + 6));
  EXPECT_EQ(std::vector<double>(g1.cells, g1.cells + 4), std::vector<double>(group1, group1 + 4));
}

TEST_F(PassThreads, OffsetCopiesAreCountedByWorkersNotByPatterns) {
  struct Case {
    int threads, patterns, copies;  // copies 0: the passes' most workers
  };
  const Case cases[] = {{3, 500, 0}, {1, 500, 0}, {8, 2, 2}};
  for (const Case &c : cases) {
    vekhost::set_pass_threads(c.threads);
    EngineFixture fx;
    fx.set_items({3, 3, 3});
    fx.set_patterns(svtest::random_patterns(3, 3, c.patterns, 7));
    ASSERT_EQ(build_pair_tables(&fx.state), 0);
    const int copies = c.copies > 0 ? c.copies : reinterpret_cast<RowpassModule *>(fx.state.rowpass)->max_workers();
    EXPECT_EQ(fx.state.starting.pair_offset_copy_count, copies) << c.threads << " threads";
  }
}

TEST_F(PassThreads, OneAndSeveralThreadsGiveIdenticalBits) {
  const auto patterns = svtest::random_patterns(10, 5, 600, 42);
  // Each run has a fixture of its own and copies the results out before that fixture, which holds
  // the state, goes out of scope. The 55 doubles are the packed matrix of ten items, 10 x 11 / 2.
  auto run = [&](int threads, std::vector<double> *cells, std::vector<double> *matrix) {
    vekhost::set_pass_threads(threads);
    EngineFixture fx;
    fx.set_items(std::vector<int>(10, 5));
    fx.set_patterns(patterns);
    ASSERT_EQ(build_pair_tables(&fx.state), 0);
    ASSERT_EQ(compute_polychoric_matrices(&fx.state), 0);
    cells->assign(fx.state.pairs.cells, fx.state.pairs.cells + fx.state.pairs.total_cells);
    matrix->assign(fx.state.group_polychoric, fx.state.group_polychoric + 55);
  };
  std::vector<double> cells1, matrix1, cells7, matrix7;
  run(1, &cells1, &matrix1);
  run(7, &cells7, &matrix7);
  ASSERT_EQ(cells1.size(), cells7.size());
  // Comparing bytes is stricter than ==, which would let 0.0 pass for -0.0.
  EXPECT_EQ(std::memcmp(cells1.data(), cells7.data(), cells1.size() * sizeof(double)), 0);
  ASSERT_EQ(matrix1.size(), matrix7.size());
  EXPECT_EQ(std::memcmp(matrix1.data(), matrix7.data(), matrix1.size() * sizeof(double)), 0);
  // The simulated items load on one factor: every correlation is positive.
  for (int i = 1; i < 10; ++i)
    for (int j = 0; j < i; ++j) EXPECT_GT(polychoric_at(matrix1.data(), i, j), 0.05);
}

TEST_F(PassThreads, ReducedFailedAndPerfectPairsAreReportedInPairOrder) {
  EngineFixture fx;
  // Item 2 has an unused third category; item 3 is missing wherever item 0 is
  // present; items 0 and 1 agree perfectly.
  fx.set_items({2, 2, 3, 2});
  const std::vector<Pattern> patterns = {
      {{0, 0, 0, -1}, 5}, {{1, 1, 1, -1}, 4}, {{0, 0, 1, -1}, 2}, {{1, 1, 0, -1}, 3}, {{-1, -1, 0, 1}, 2},
      {{-1, -1, 1, 0}, 2}, {{-1, -1, 0, 0}, 1}, {{-1, -1, 1, 1}, 1},
  };
  fx.set_patterns(patterns);
  ASSERT_EQ(build_pair_tables(&fx.state), 0);
  ASSERT_EQ(compute_polychoric_matrices(&fx.state), 0);

  const double *r = fx.state.polychoric;
  EXPECT_EQ(polychoric_at(r, 1, 0), 1.0);
  EXPECT_TRUE(std::isnan(polychoric_at(r, 3, 0)));  // an all-zero table
  EXPECT_TRUE(std::isnan(polychoric_at(r, 3, 1)));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(polychoric_at(r, i, i), 1.0);
  // Pairs (3, 0) and (3, 1) both fail, yet 1 is expected: the field is a flag and not a count.
  EXPECT_EQ(fx.state.polychoric_failed, 1);
  // One note covers the whole matrix, although pairs (2, 0), (2, 1) and (3, 2) all lose the empty
  // category of item 2.
  EXPECT_EQ(fx.messages_with(MSG_DROPPED).size(), 1u);
  ASSERT_EQ(fx.messages_with(MSG_BOUND).size(), 1u);
  // Pair (1, 0) comes first, then the reduced pair (2, 0) gives the note.
  ASSERT_GE(fx.messages.size(), 2u);
  EXPECT_EQ(fx.messages[0].id, MSG_BOUND);
  EXPECT_EQ(fx.messages[0].severity, 3);
  EXPECT_EQ(fx.messages[1].id, MSG_DROPPED);
  EXPECT_EQ(fx.messages[1].severity, 2);
}

TEST_F(PassThreads, GroupMatricesFollowThePooledOneInTheExportedBlock) {
  EngineFixture fx;
  fx.set_items({2, 2});
  fx.set_groups({{{0, 1}, {0, 1}}, {{0, 1}, {0, 1}}});
  // Group 0 agrees perfectly; group 1 is mixed.
  fx.set_patterns({{{0, 0}, 3, 0}, {{1, 1}, 3, 0}, {{0, 0}, 2, 1}, {{0, 1}, 1, 1}, {{1, 0}, 1, 1}, {{1, 1}, 2, 1}});
  ASSERT_EQ(build_pair_tables(&fx.state), 0);
  ASSERT_EQ(compute_polychoric_matrices(&fx.state), 0);
  // Two items pack into three doubles, so R(1, 0) of group 0 is element 1 and that of group 1 is
  // element 3 + 1. Group 1's table {2, 1, 1, 2} leans to the diagonal without being perfect, hence
  // a value strictly between 0 and 1.
  const double *block = fx.state.group_polychoric;
  EXPECT_EQ(block[1], 1.0);
  EXPECT_EQ(block[1], fx.state.groups[0].polychoric[1]);
  EXPECT_EQ(block[3 + 1], fx.state.groups[1].polychoric[1]);
  EXPECT_GT(block[3 + 1], 0.0);
  EXPECT_LT(block[3 + 1], 1.0);
  EXPECT_EQ(fx.messages_with(MSG_BOUND_GROUP).size(), 1u);
  EXPECT_EQ(fx.messages_with(MSG_BOUND).size(), 0u);  // pooled pair is mixed
}

TEST_F(PassThreads, OneItemHasNoPairsAndAUnitMatrix) {
  EngineFixture fx;
  fx.set_items({3});
  fx.set_patterns({{{0}, 1}, {{2}, 4}});
  ASSERT_EQ(build_pair_tables(&fx.state), 0);
  // Having no pairs is a valid outcome and not an error: both calls return 0 and the matrix is its
  // single diagonal element.
  EXPECT_EQ(fx.state.pairs.total_cells, 0);
  ASSERT_EQ(compute_polychoric_matrices(&fx.state), 0);
  EXPECT_EQ(fx.state.polychoric[0], 1.0);
  EXPECT_EQ(fx.state.group_polychoric[0], 1.0);
  EXPECT_EQ(fx.state.polychoric_failed, 0);
}

TEST_F(PassThreads, WideTestCountsInSlicesAndSharesTheSolutionsOfEqualTables) {
  // 200 binary items in two groups: 19,900 pairs of 4 cells in three families,
  // about 1.9 MB of counts, which one pass does not count. Each group opens with an
  // all-0 and an all-1 answer, so no table has an empty margin, and 40 answers make
  // many tables equal.
  constexpr int ITEMS = 200, PERSONS = 40;
  vekhost::set_pass_threads(3);
  EngineFixture fx;
  fx.set_items(std::vector<int>(ITEMS, 2));
  const std::vector<std::vector<int>> both(ITEMS, {0, 1});
  fx.set_groups({both, both});
  std::mt19937_64 engine(3);
  std::normal_distribution<double> normal;
  std::vector<Pattern> patterns;
  for (int p = 0; p < PERSONS; ++p) {
    Pattern pattern;
    pattern.group = p % 2;
    const double theta = normal(engine);
    for (int i = 0; i < ITEMS; ++i) {
      const int answer = 0.7 * theta + 0.7 * normal(engine) > 0.1 * (i % 9 - 4) ? 1 : 0;
      pattern.categories.push_back(p < 2 ? 0 : p < 4 ? 1 : answer);
    }
    patterns.push_back(pattern);
  }
  fx.set_patterns(patterns);
  ASSERT_EQ(build_pair_tables(&fx.state), 0);
  ASSERT_EQ(compute_polychoric_matrices(&fx.state), 0);

  struct Family {
    int group;
    const PairTables *tables;
    const double *matrix;
    double tolerance;
  };
  const Family families[] = {{-1, &fx.state.pairs, fx.state.polychoric, 0.001},
                             {0, &fx.state.groups[0].pairs, fx.state.groups[0].polychoric, 0.01},
                             {1, &fx.state.groups[1].pairs, fx.state.groups[1].polychoric, 0.01}};
  std::vector<double> scratch(polychoric_scratch_size(2, 2));
  size_t at_bound = 0;
  for (const Family &family : families) {
    SCOPED_TRACE(family.group);
    const Tally tally = direct_tally(patterns, family.group);
    std::map<std::vector<double>, double> solved;  // each distinct table, solved here once
    for (int i = 1; i < ITEMS; ++i)
      for (int j = 0; j < i; ++j) {
        const double *cells = family.tables->cells + family.tables->offsets[pair_number(i, j)];
        const auto &counts = tally.at({i, j});
        for (int r = 0; r < 2; ++r)
          for (int c = 0; c < 2; ++c) {
            const auto cell = counts.find({r, c});
            ASSERT_EQ(cells[r * 2 + c], cell == counts.end() ? 0.0 : cell->second) << i << " " << j;
          }
        // Every pair holds what solving its own table gives.
        const std::vector<double> table(cells, cells + 4);
        auto found = solved.find(table);
        if (found == solved.end()) {
          PolychoricProblem problem{};
          problem.relative_criterion = 1;
          problem.max_iterations = 100;
          problem.rows = problem.columns = 2;
          problem.tolerance = family.tolerance;
          problem.table = table.data();
          problem.scratch = scratch.data();
          const int status = polychoric_correlation(&problem);
          found = solved.emplace(table, status == POLYCHORIC_OK ? problem.correlation : MISSING_STANDARD).first;
        }
        const double expected = found->second;
        const double held = polychoric_at(family.matrix, i, j);
        ASSERT_TRUE(held == expected || (std::isnan(held) && std::isnan(expected))) << i << " " << j;
        if (expected == 1.0 || expected == -1.0) ++at_bound;
      }
    EXPECT_LT(solved.size(), static_cast<size_t>(ITEMS * (ITEMS - 1) / 2 / 5));
  }
  // Pairs that share a table still get a warning each.
  EXPECT_EQ(fx.messages_with(MSG_BOUND).size() + fx.messages_with(MSG_BOUND_GROUP).size(), at_bound);
}

}  // namespace
