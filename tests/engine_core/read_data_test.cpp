// read_data over a small levels view: pattern collapsing (frequencies and weights
// add up; missing responses, group and used flag tell patterns apart), the counts
// of observations and frequencies, unusable observations, the flags of each row,
// the raw-row table and its extended layout, and an allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/instance/engine_instance.h"
#include "engine/prepare/read_data.h"
#include "tests/engine_core/fake_levels.h"
#include "tests/engine_core/test_host.h"

namespace enginetest {
namespace {

// Columns of a row without GROUP and WEIGHT: used, response, incomplete, mixed,
// frequency, then the items.
struct Model {
  // First member, so Model{{2, 3}} fills levels with two items of 2 and 3 categories and leaves
  // the later members at their defaults.
  std::vector<int> levels;  // categories per item
  bool has_freq = false, has_weight = false, has_group = false;
  int groups = 1;
  int factors = 1;
  bool compute_scores = false, item_statistics = false;
};

// Fixture that owns what an instance points at. block_ holds raw pointers into levels_ and fake_,
// so both are members and outlive the instance, which TearDown destroys before the members go. A
// test that calls run twice has to destroy the instance in between, because run overwrites
// instance_.
class ReadData : public ::testing::Test {
 protected:
  // Also runs after tests that destroyed the instance themselves, so it relies on destroy_instance
  // clearing the pointer it is given and accepting null.
  void TearDown() override { destroy_instance(&instance_); }

  // Creates an instance on a fake levels view and runs read_data once, checking its return value
  // against expected. The returned state belongs to the instance and is gone after
  // destroy_instance.
  EngineState *run(const Model &model, std::vector<FakeObservation> observations, int expected = 0) {
    levels_ = model.levels;
    // Starts from a fresh block so that no setting of an earlier run in the same test carries
    // over.
    block_ = ModelBlock{};
    block_.item_count = static_cast<int>(levels_.size());
    block_.item_levels = levels_.data();
    block_.has_freq = model.has_freq;
    block_.has_weight = model.has_weight;
    block_.has_group = model.has_group;
    // Derived from the group count alone: two groups turn it on and one leaves it off, whatever
    // has_group says.
    block_.multi_group = model.groups > 1;
    block_.group_count = model.groups;
    block_.factor_count = model.factors;
    block_.compute_scores = model.compute_scores;
    block_.item_statistics = model.item_statistics;
    // Frees the previous fake, another reason why the previous instance must be gone by now.
    fake_ = std::make_unique<FakeLevels>(std::move(observations));
    block_.levels = fake_->instance();
    instance_ = create_instance(nullptr, &block_, nullptr);
    EXPECT_NE(instance_, nullptr);
    EXPECT_EQ(instance_->methods->read_data(instance_), expected);
    return state_of(instance_);
  }

  // Copies the collapsed patterns in table order. The width comes from the layout of this run, so
  // optional group and weight columns are included. The copies stay valid after the instance is
  // destroyed.
  std::vector<std::vector<double>> patterns() {
    EngineState *state = state_of(instance_);
    return table_rows(state->pattern_table, state->row_layout.width);
  }

  // Declared first so that its constructor binds the kernel before an instance is created and its
  // destructor runs after those of the other members.
  TestHost host_;
  std::vector<int> levels_;
  ModelBlock block_{};
  std::unique_ptr<FakeLevels> fake_;
  EngineInstance *instance_ = nullptr;
};

// Builds one observation, where an item of -1 is a missing response. The status is not derived
// from the values: a bad weight or group needs its OBS_ flag passed along with the value.
FakeObservation obs(std::vector<int> items, double freq = 1.0, double weight = 1.0, int group = 0, int status = 0) {
  return FakeObservation{std::move(items), freq, weight, group, status};
}

// Merging adds weight times frequency, not the plain weights. {0, 1, 1} comes with frequencies 2
// and 3 and weights 0.5 and 2.0, which gives frequency 5 and weight 1 + 6 = 7.
TEST_F(ReadData, IdenticalPatternsMergeTheirFrequenciesAndWeights) {
  Model model{{2, 2, 2}};
  model.has_freq = model.has_weight = true;
  EngineState *state = run(model, {obs({0, 1, 1}, 2, 0.5), obs({1, 1, 1}, 1, 1.0), obs({0, 1, 1}, 3, 2.0)});
  // used, response, incomplete, mixed, frequency, weight, items, probability, raw score
  const std::vector<std::vector<double>> expected = {
      {1, 1, 0, 1, 5, 0.5 * 2 + 2.0 * 3, 0, 1, 1, 1, 2},
      {1, 1, 0, 0, 1, 1.0, 1, 1, 1, 1, 3},
  };
  EXPECT_EQ(patterns(), expected);
  EXPECT_EQ(state->pattern_count, 2);
  EXPECT_EQ(state->obs_totals.observations_read, 3);
  EXPECT_EQ(state->obs_totals.frequencies_used, 6);
  EXPECT_EQ(state->obs_totals.complete_patterns, 2);
  EXPECT_EQ(state->obs_totals.complete_frequencies, 6);
  EXPECT_EQ(state->total_frequency, 6);
  EXPECT_TRUE(fake_->view_opened);
  EXPECT_EQ(state->pattern_keys, nullptr);  // the keyed table lives only during read_data
  // Neither item_statistics nor compute_scores is set here, so no raw rows are kept.
  EXPECT_EQ(state->raw_table, nullptr);
}

// Without has_freq an observation counts as one, so the two {0, -1} rows merge to frequency 2.
// {-1, 0} stays apart: the position of the missing item matters, not just the number missing.
TEST_F(ReadData, MissingResponsesArePartOfThePattern) {
  EngineState *state = run(Model{{3, 3}}, {obs({0, -1}), obs({0, 2}), obs({0, -1}), obs({-1, 0})});
  const auto rows = patterns();
  ASSERT_EQ(rows.size(), 3u);
  // Reading order of first appearance; the first merges two observations.
  EXPECT_EQ(std::vector<double>(rows[0].begin() + 5, rows[0].begin() + 7), (std::vector<double>{0, -1}));
  EXPECT_EQ(rows[0][4], 2.0);
  EXPECT_EQ(rows[0][ROW_INCOMPLETE], 1.0);
  EXPECT_EQ(rows[1][ROW_INCOMPLETE], 0.0);
  EXPECT_EQ(rows[2][ROW_USED], 1.0);  // some items present: still used
  // Only {0, 2} is complete, yet all four observations count as used.
  EXPECT_EQ(state->obs_totals.complete_patterns, 1);
  EXPECT_EQ(state->obs_totals.complete_frequencies, 1);
  EXPECT_EQ(state->obs_totals.observations_used, 4);
}

// {0, 1} gives one pattern in group 0 with frequency 2 and one in group 1 with 3 + 1 = 4. The
// observation without a group and the one with frequency 0 each form an unused pattern, which
// makes four rows.
TEST_F(ReadData, GroupMembershipSeparatesPatternsAndCountsPerGroup) {
  Model model{{2, 2}};
  model.has_group = model.has_freq = true;
  model.groups = 2;
  EngineState *state = run(model, {obs({0, 1}, 2, 1, 0), obs({0, 1}, 3, 1, 1), obs({0, 1}, 1, 1, 1),
                                   obs({1, 1}, 4, 1, -1, OBS_BAD_GROUP), obs({1, 0}, 0, 1, 0)});
  // used, response, incomplete, mixed, group, frequency, items...
  const auto rows = patterns();
  ASSERT_EQ(rows.size(), 4u);
  // With has_group on, column 4 holds the group and the frequency moves to column 5.
  EXPECT_EQ(rows[0][4], 0.0);
  EXPECT_EQ(rows[0][5], 2.0);
  EXPECT_EQ(rows[1][4], 1.0);
  EXPECT_EQ(rows[1][5], 4.0);
  EXPECT_EQ(rows[2][ROW_USED], 0.0);      // the observation without a group
  EXPECT_EQ(rows[2][ROW_RESPONSE], 0.0);  // a bad group clears the response flag
  EXPECT_EQ(rows[2][4], -1.0);

  const ObservationCounts &all = state->obs_totals;
  // The totals include the observation without a group, but no group counts it: 5 read is 2 + 2 +
  // 1, and 10 frequencies read are 2 + 4 + 4.
  EXPECT_EQ(all.observations_read, 5);
  EXPECT_EQ(all.observations_used, 3);
  EXPECT_EQ(all.frequencies_read, 10);
  EXPECT_EQ(all.frequencies_used, 6);
  ASSERT_NE(state->groups, nullptr);
  // In group 0 the zero-frequency {1, 0} raises only the observations read. It has both responses
  // but is unused, so it is not a complete pattern.
  struct Expected {
    int64_t read, used, freq_read, freq_used, complete_patterns;
  } expected[] = {{2, 1, 2, 2, 1}, {2, 2, 4, 4, 1}};
  for (int g = 0; g < 2; ++g) {
    const ObservationCounts &c = state->groups[g].counts;
    EXPECT_EQ(c.observations_read, expected[g].read) << g;
    EXPECT_EQ(c.observations_used, expected[g].used) << g;
    EXPECT_EQ(c.frequencies_read, expected[g].freq_read) << g;
    EXPECT_EQ(c.frequencies_used, expected[g].freq_used) << g;
    EXPECT_EQ(c.complete_patterns, expected[g].complete_patterns) << g;
  }
}

TEST_F(ReadData, ManyObservationsCollapseAsAPlainTallyDoes) {
  // Enough observations that rows are read in several batches, the last one short;
  // items few, and as many as fill whole words of codes and then some.
  // The expected patterns come from a linear search over a list in the test.
  const std::vector<int> item_levels[] = {
      {3, 2, 3}, {2, 5, 2, 2, 3, 2, 2, 5, 2, 2, 4}, {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}};
  for (const std::vector<int> &levels : item_levels) {
    SCOPED_TRACE(levels.size());
    // Releases the instance of the previous pass before run replaces the pointer; in the first
    // pass the pointer is still null.
    destroy_instance(&instance_);
    Model model{levels};
    model.has_freq = model.has_weight = model.has_group = true;
    model.groups = 2;
    // Makes read_data keep the raw table that is compared further down.
    model.item_statistics = true;
    // 0.5 rounds down to 0 and makes an observation unusable, while 2.5 counts as 2.
    const double freqs[] = {1, 2, 3, 0.5, 2.5};
    const double weights[] = {0.5, 1, 2};
    std::vector<FakeObservation> observations;
    // A fixed seed makes the sequence repeatable. The product wraps modulo 2^32, and the draw uses
    // the upper 16 bits because the low bits of such a generator repeat after short periods.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 16) % range);
    };
    for (int o = 0; o < 203; ++o) {
      std::vector<int> items;
      for (int categories : model.levels) items.push_back(next(8) == 0 ? -1 : next(static_cast<uint32_t>(categories)));
      const bool bad_group = next(20) == 0;
      // The compiler chooses the order in which these arguments draw from next, so the data can
      // differ between compilers. The expected tally is built from the same observations and
      // follows along.
      observations.push_back(obs(items, freqs[next(5)], weights[next(3)], bad_group ? -1 : next(2),
                                 bad_group ? OBS_BAD_GROUP : 0));
    }
    // Ensures one observation with a good frequency and group but no response at all, which must
    // come out unused. It brings the total to 204.
    observations.push_back(obs(std::vector<int>(levels.size(), -1), 2, 1, 1));

    struct Tally {
      std::vector<int> items;
      int group;
      bool used;
      double frequency, weight;
    };
    // Kept in order of first appearance, the order of the pattern table, so that both can be
    // compared row by row.
    std::vector<Tally> expected;
    int64_t used_observations = 0, complete_frequencies = 0;
    for (const FakeObservation &o : observations) {
      const double f = std::floor(o.freq);
      const bool any = std::any_of(o.items.begin(), o.items.end(), [](int c) { return c != -1; });
      // An observation is used when its status is clean, its rounded frequency is at least 1 and
      // at least one item has a response.
      const bool used = o.status == 0 && f > 0 && any;
      const bool all = std::none_of(o.items.begin(), o.items.end(), [](int c) { return c == -1; });
      used_observations += used ? 1 : 0;
      complete_frequencies += used && all ? static_cast<int64_t>(f) : 0;
      // The pattern key: frequency and weight are left out because they are summed, and used is
      // included so that an unusable observation never joins a usable pattern.
      auto same = [&](const Tally &t) { return t.items == o.items && t.group == o.group && t.used == used; };
      auto found = std::find_if(expected.begin(), expected.end(), same);
      // A first appearance is recorded even when unused, with its own frequency. Later unused
      // duplicates add nothing.
      if (found == expected.end()) {
        expected.push_back({o.items, o.group, used, f, o.weight * f});
      } else if (used) {
        found->frequency += f;
        found->weight += o.weight * f;
      }
    }

    // observations is passed as a copy because the raw rows are checked against it below.
    EngineState *state = run(model, observations);
    // used, response, incomplete, mixed, group, frequency, weight, items...
    const auto rows = patterns();
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t p = 0; p < rows.size(); ++p) {
      const Tally &t = expected[p];
      EXPECT_EQ(rows[p][ROW_USED], t.used ? 1.0 : 0.0) << p;
      EXPECT_EQ(rows[p][4], t.group) << p;
      EXPECT_EQ(rows[p][5], t.frequency) << p;
      // Exact comparison works because the weights are multiples of 0.5 and the frequencies are
      // whole, so the sums carry no rounding error.
      EXPECT_EQ(rows[p][6], t.weight) << p;
      for (size_t i = 0; i < t.items.size(); ++i) EXPECT_EQ(rows[p][7 + i], t.items[i]) << p << " " << i;
    }
    const auto raw = table_rows(state->raw_table, state->row_layout.width);
    ASSERT_EQ(raw.size(), observations.size());
    for (size_t o = 0; o < raw.size(); ++o) {
      // A raw row holds the rounded-down frequency but the plain weight, not yet multiplied by it:
      // 2.5 and 0.5 are stored as 2 and 0.5.
      EXPECT_EQ(raw[o][5], std::floor(observations[o].freq)) << o;
      EXPECT_EQ(raw[o][6], observations[o].weight) << o;
      for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(raw[o][7 + i], observations[o].items[i]) << o << " " << i;
    }
    EXPECT_EQ(state->obs_totals.observations_read, static_cast<int64_t>(observations.size()));
    EXPECT_EQ(state->obs_totals.observations_used, used_observations);
    EXPECT_EQ(state->obs_totals.complete_frequencies, complete_frequencies);
  }
}

// Pairs each unusable observation with a good one of frequency 2. Except in the last case both
// have the same items, so only the used flag can keep them in separate patterns.
TEST_F(ReadData, UnusableObservationsAreCountedAsReadAndKeptApart) {
  struct Case {
    const char *what;
    FakeObservation observation;
    int64_t frequency_read;  // what it adds to the frequencies read
    double response;
  } cases[] = {
      {"FREQ missing", obs({1, 0}, 5, 1, 0, OBS_BAD_FREQ), 0, 1},
      {"FREQ zero", obs({1, 0}, 0), 0, 1},
      {"FREQ below one", obs({1, 0}, 0.4), 0, 1},
      {"FREQ negative", obs({1, 0}, -3, 1, 0, OBS_BAD_FREQ), 0, 1},
      {"WEIGHT missing or not positive", obs({1, 0}, 2, 0, 0, OBS_BAD_WEIGHT), 2, 1},
      {"no item has a level", obs({-1, -1}, 2), 2, 0},
  };
  for (const Case &c : cases) {
    Model model{{2, 2}};
    model.has_freq = model.has_weight = true;
    model.item_statistics = true;
    EngineState *state = run(model, {obs({1, 0}, 2, 1.0), c.observation});
    EXPECT_EQ(state->obs_totals.observations_read, 2) << c.what;
    EXPECT_EQ(state->obs_totals.observations_used, 1) << c.what;
    // A frequency still counts as read when something else spoils the observation: the bad weight
    // gives 2 + 2 = 4, while a missing, zero or negative frequency leaves 2.
    EXPECT_EQ(state->obs_totals.frequencies_read, 2 + c.frequency_read) << c.what;
    EXPECT_EQ(state->obs_totals.frequencies_used, 2) << c.what;
    // Raw rows are kept for unusable observations too.
    EXPECT_EQ(state->raw_row_count, 2) << c.what;
    const auto rows = patterns();
    ASSERT_EQ(rows.size(), 2u) << c.what;  // the used flag is part of the key
    EXPECT_EQ(rows[0][4], 2.0) << c.what;   // the used pattern kept its own frequency
    EXPECT_EQ(rows[1][ROW_USED], 0.0) << c.what;
    // The incomplete flag is set on an unusable observation even if, like {1, 0}, it has a
    // response for every item.
    EXPECT_EQ(rows[1][ROW_INCOMPLETE], 1.0) << c.what;
    EXPECT_EQ(rows[1][ROW_RESPONSE], c.response) << c.what;
    // The next pass calls run again, which would otherwise lose this instance.
    destroy_instance(&instance_);
  }
}

// 2.7 and 1.2 count as 2 and 1. The sum of 3 rules out rounding to the nearest, which gives 3 + 1
// = 4, and adding the raw values, which gives 3.9.
TEST_F(ReadData, FrequenciesAreRoundedDown) {
  Model model{{2}};
  model.has_freq = true;
  EngineState *state = run(model, {obs({1}, 2.7), obs({1}, 1.2)});
  EXPECT_EQ(state->obs_totals.frequencies_read, 3);
  EXPECT_EQ(patterns()[0][4], 3.0);
}

// The first unused observation of a pattern sets its frequency and later ones leave it alone: {-1,
// -1} with 2 and then 5 stays at 2, not 7.
TEST_F(ReadData, UnusedPatternRecordIsNotAddedTo) {
  Model model{{2, 2}};
  model.has_freq = true;
  run(model, {obs({-1, -1}, 2), obs({-1, -1}, 5), obs({0, 1}, 0), obs({0, 1}, 0)});
  const auto rows = patterns();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][4], 2.0);
  EXPECT_EQ(rows[1][4], 0.0);
}

// The flag is 0 only if every item is at its lowest category or every item is at its own highest.
// {1, 1} on levels {2, 3} is mixed because 1 is the top of the first item but the middle of the
// second. A missing response also makes the row mixed.
TEST_F(ReadData, MixedFlagMarksResponsesThatAreNotAllAtOneExtreme) {
  struct Case {
    std::vector<int> levels, items;
    double mixed;
  } cases[] = {
      {{2, 2, 2}, {0, 0, 0}, 0}, {{2, 2, 2}, {0, 1, 0}, 1}, {{3, 3}, {2, 2}, 0},
      {{2, 3}, {1, 1}, 1},       {{2, 2, 2}, {0, -1, 0}, 1}, {{2, 2, 2}, {1, 1, 1}, 0},
      {{3, 3}, {1, 1}, 1},       {{2, 2}, {-1, 1}, 1},
  };
  for (const Case &c : cases) {
    run(Model{c.levels}, {obs(c.items)});
    const auto rows = patterns();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][ROW_MIXED], c.mixed) << ::testing::PrintToString(c.items);
    destroy_instance(&instance_);
  }
}

TEST_F(ReadData, RawRowsKeepEachObservationAsRead) {
  Model model{{2, 2}};
  model.has_weight = model.has_freq = true;
  model.item_statistics = true;
  EngineState *state = run(model, {obs({0, 1}, 2, 0.5), obs({0, 1}, 3, 2.0)});
  ASSERT_NE(state->raw_table, nullptr);
  // Five fixed columns plus the weight make 6, then come two items, the probability and the raw
  // score.
  EXPECT_EQ(state->row_layout.width, 6 + 2 + 2);  // not extended
  const auto raw = table_rows(state->raw_table, state->row_layout.width);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0][4], 2.0);
  EXPECT_EQ(raw[0][5], 0.5);
  EXPECT_EQ(raw[1][4], 3.0);
  EXPECT_EQ(raw[1][5], 2.0);
  // The merged pattern holds the weighted sum 0.5 * 2 + 2.0 * 3, while the raw rows above keep 0.5
  // and 2.0.
  EXPECT_EQ(patterns()[0][5], 7.0);
}

// compute_scores alone brings both the raw table and the longer rows. Two factors need two scores
// and a packed symmetric matrix of 2 * 3 / 2 = 3 values.
TEST_F(ReadData, ExtendedRowsCarryAScoreBlockAndAnIdentityFactorMatrix) {
  Model model{{2, 2, 2}};
  model.factors = 2;
  model.compute_scores = true;
  EngineState *state = run(model, {obs({1, 0, 1})});
  const RowLayout &layout = state->row_layout;
  // 5 fixed columns, 3 items, probability, raw score, 2 scores, 3 packed, Jacobian.
  EXPECT_EQ(layout.width, 5 + 3 + 2 + 2 + 3 + 1);
  const auto raw = table_rows(state->raw_table, layout.width);
  ASSERT_EQ(raw.size(), 1u);
  const std::vector<double> tail(raw[0].begin() + layout.score_block, raw[0].end());
  // Two zero scores, then the packed identity 1, 0, 1, then the Jacobian 1.
  EXPECT_EQ(tail, (std::vector<double>{0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(raw[0][layout.pattern_probability], 1.0);
  // The sum of the item codes, 1 + 0 + 1.
  EXPECT_EQ(raw[0][layout.raw_score], 2.0);
}

// With a levels view but no observations the pattern table still exists and is empty. Without a
// view read_data also succeeds and leaves the view pointer null.
TEST_F(ReadData, NoObservationsOrNoLevelsGiveEmptyTables) {
  EngineState *state = run(Model{{2}}, {});
  EXPECT_EQ(state->pattern_count, 0);
  EXPECT_EQ(state->obs_totals.observations_read, 0);
  ASSERT_NE(state->pattern_table, nullptr);
  destroy_instance(&instance_);

  // Bypasses run, which would always attach a fake levels view.
  ModelBlock block{};
  block.item_count = 0;
  instance_ = create_instance(nullptr, &block, nullptr);
  ASSERT_NE(instance_, nullptr);
  EXPECT_EQ(instance_->methods->read_data(instance_), 0);
  EXPECT_EQ(state_of(instance_)->pattern_count, 0);
  EXPECT_EQ(state_of(instance_)->view, nullptr);
}

TEST_F(ReadData, ReleasingTheRunTablesClearsTheirHolders) {
  Model model{{2}};
  model.item_statistics = true;
  EngineState *state = run(model, {obs({1}), obs({0})});
  ASSERT_NE(state->pattern_table, nullptr);
  ASSERT_NE(state->raw_table, nullptr);
  EXPECT_EQ(instance_->methods->release_run_tables(instance_), 0);
  EXPECT_EQ(state->pattern_table, nullptr);
  EXPECT_EQ(state->raw_table, nullptr);
  // A second release finds the holders already null and still succeeds.
  EXPECT_EQ(instance_->methods->release_run_tables(instance_), 0);
}

// Does not use run, because the journal has to be attached after create_instance and before
// read_data.
TEST_F(ReadData, RefusedRowBufferIsReportedAsOutOfMemory) {
  Model model{{2}};
  // allocation order: five records of create_instance, the ItemWork array, the
  // export and single-group planes (three each) and one item's five arrays, then
  // the row buffer.
  host_.faults.fail_allocation = 5 + 1 + 3 + 3 + 5;
  // Restarts the numbering before create_instance, whose own allocations are part of the sum.
  host_.reset_counts();
  RecordingJournal journal;
  levels_ = model.levels;
  block_.item_count = 1;
  block_.item_levels = levels_.data();
  block_.factor_count = 1;
  fake_ = std::make_unique<FakeLevels>(std::vector<FakeObservation>{obs({1})});
  block_.levels = fake_->instance();
  instance_ = create_instance(nullptr, &block_, nullptr);
  ASSERT_NE(instance_, nullptr);
  EngineState *state = state_of(instance_);
  state->journal = journal.journal();
  // Outside session mode the journal receives the id and severity themselves, which the checks
  // below compare.
  state->session_mode = 0;
  EXPECT_EQ(static_cast<uint32_t>(instance_->methods->read_data(instance_)), MSG_OUT_OF_MEMORY);
  ASSERT_EQ(journal.calls.size(), 1u);
  EXPECT_EQ(journal.calls[0].id, MSG_OUT_OF_MEMORY);
  EXPECT_EQ(journal.calls[0].severity, 4);
  // The failure comes before any observation is counted.
  EXPECT_EQ(state->obs_totals.observations_read, 0);
}

}  // namespace
}  // namespace enginetest
