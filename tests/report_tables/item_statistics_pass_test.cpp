// The item-statistics data pass over DATA= read through the host's data layer,
// with the item and group records set up here: the results in the records, the
// partitions under each TIES= rule, and the refusals with their messages.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "front/host_calls/host_calls.h"
#include "host/data/data_library.h"
#include "include/missing_values.h"
#include "output/tables/report_tables.h"
#include "report_fixture.h"

namespace report_testing {
namespace {

namespace fs = std::filesystem;

// Runs compute_item_statistics over small CSV files written to a temporary library, so rows reach
// the pass through the real data layer while the item and group records come from the fixture. A
// test calls open() first, then optionally numeric_groups() or the FREQ and WEIGHT numbers, and
// then the pass. The state holds bare pointers into the fixture's vectors, so those vectors must
// not be resized between setup and the last check. Expected results are small enough to work out
// by hand from the CSV text.
class ItemStatisticsPass : public ReportTablesTest {
 protected:
  void SetUp() override {
    ReportTablesTest::SetUp();
    // The static initialiser runs once per process, so later tests reuse the installed data
    // services instead of installing them again.
    static const bool installed = [] {
      vekhost::data::install_data_services(vekhost::host_session().tables());
      return true;
    }();
    (void)installed;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep parallel runs and neighbouring tests out of each
    // other's files.
    directory_ = fs::temp_directory_path() / ("vek_itemstat_" + std::to_string(::getpid())) / info->name();
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    std::string error;
    ASSERT_TRUE(vekhost::data::define_library("WORK", directory_, &error)) << error;
    // -1 means that no such variable is in use; tests overwrite it with a number from number_of().
    state_->freq_variable = state_->weight_variable = state_->group_variable = -1;
    state_->model_block.itemstat_partitions = 4;
    state_->model_block.itemstat_ties = TIES_MEAN;
  }
  // Data sets are closed before their library and directory go away, and the base TearDown comes
  // last because it deletes state_. The error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    vekhost::data::close_step_data_sets();
    vekhost::data::clear_libraries();
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
    ReportTablesTest::TearDown();
  }

  // Stays at -1 unless the lookup stores a number. It reads the data set in options.data, so
  // open() has to run first.
  int number_of(const std::string &name) {
    int number = -1;
    host_find_variable(state_->options.data, name.data(), static_cast<int>(name.size()), &number, 0);
    return number;
  }

  // DATA= from the CSV text, its first BY group started, the items named.
  void open(const std::string &csv, const std::vector<std::string> &items) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before open_input reads it.
    std::ofstream(directory_ / "d.csv", std::ios::binary) << csv;
    state_->options.data = vekhost::data::open_input("WORK.D");
    ASSERT_NE(state_->options.data, nullptr);
    ASSERT_NE(host_next_by_group(state_->options.data), 0);
    const int k = static_cast<int>(items.size());
    // Copied before the entries are built, since each entry points at the characters of a string
    // in names_.
    names_ = items;
    entries_.assign(items.size(), NameEntry{});
    numbers_.assign(items.size(), 0);
    // assign() replaces the old records, so a test that calls open() in a loop starts each case
    // with zeroed results.
    records_.assign(items.size(), ItemRecord{});
    for (int j = 0; j < k; ++j) {
      entries_[j] = {1, names_[j].c_str(), static_cast<int32_t>(names_[j].size()), 5};
      numbers_[j] = number_of(items[j]);
      ASSERT_GT(numbers_[j], 0) << items[j];
    }
    state_->item_count = state_->model_block.item_count = k;
    state_->item_variable_numbers = numbers_.data();
    state_->roles.var.count = k;
    state_->roles.var.names = entries_.data();
    state_->group_model.items = records_.data();
    state_->group_model.group_count = 1;
  }

  // Groups of a numeric GROUP variable, each with its own item records.
  void numeric_groups(const std::string &variable, const std::vector<double> &values) {
    // Must follow open(), which provides the data set to search and the item count, and which sets
    // group_count back to 1.
    state_->group_variable = number_of(variable);
    ASSERT_GT(state_->group_variable, 0);
    group_records_.assign(values.size(), GroupRecord{});
    group_items_.assign(values.size(), std::vector<ItemRecord>(names_.size()));
    texts_.clear();
    // All texts are stored before any c_str() is taken below, because a growing vector moves its
    // strings and would leave earlier pointers dangling. The cast drops fractions, so 2.0 becomes
    // "2".
    for (double v : values) texts_.push_back(std::to_string(static_cast<int>(v)));
    for (size_t g = 0; g < values.size(); ++g) {
      group_records_[g].numeric_value = values[g];
      group_records_[g].value_text = texts_[g].c_str();
      group_records_[g].value_length = static_cast<int32_t>(texts_[g].size());
      group_records_[g].items = group_items_[g].data();
    }
    state_->group_model.groups = group_records_.data();
    state_->group_model.group_count = static_cast<int32_t>(values.size());
    ModelBlock &block = state_->model_block;
    // The name field is padded with blanks rather than ended by a NUL; its length is kept
    // separately.
    std::memset(block.group_var_name, ' ', NAME_FIELD_BYTES);
    std::memcpy(block.group_var_name, variable.data(), variable.size());
    block.group_var_name_length = static_cast<int>(variable.size());
  }

  // Copies the frequency sums of group g, one per partition the pass really used, which can be
  // fewer than the option asks for.
  std::vector<double> partition_frequencies(int g = 0) {
    const GroupRecord &group = *item_statistics_group(state_, g);
    return std::vector<double>(group.partition_frequency_sums,
                               group.partition_frequency_sums + group.stat_partition_count);
  }

  fs::path directory_;
  std::vector<std::string> names_, texts_;
  std::vector<NameEntry> entries_;
  std::vector<int> numbers_;
  std::vector<ItemRecord> records_;
  std::vector<GroupRecord> group_records_;
  std::vector<std::vector<ItemRecord>> group_items_;
};

// Compares bit patterns, so a different missing code or an ordinary NaN does not pass for the
// standard missing value.
bool is_standard_missing(double v) { return missing_bits_of(v) == MISSING_STANDARD_BITS; }

TEST_F(ItemStatisticsPass, AConstantItemHasNoCorrelationsButCountsInAlpha) {
  open("a,b,c\n1,1,1\n1,0,1\n0,0,1\n0,0,1\n1,1,1\n", {"a", "b", "c"});
  ASSERT_EQ(compute_item_statistics(state_), 0) << log_text();
  // a: mean 0.6, variance 0.24; b: 0.4, 0.24; c: 1, 0. Totals 3, 2, 1, 1, 3: mean 2,
  // variance 0.8; alpha = 3/2 (1 - 0.48 / 0.8) = 0.6.
  EXPECT_NEAR(item_statistics_group(state_, 0)->alpha, 0.6, 1e-12);
  EXPECT_DOUBLE_EQ(records_[0].item_mean, 0.6);
  EXPECT_DOUBLE_EQ(records_[2].item_mean, 1.0);
  // The rest of c is a + b, with values 2, 1, 0, 0, 2, so its mean is 5 / 5 = 1.
  EXPECT_DOUBLE_EQ(records_[2].rest_mean, 1.0);
  // c has variance 0, so a correlation would divide by zero; missing is expected instead.
  EXPECT_TRUE(is_standard_missing(records_[2].item_total_correlation));
  EXPECT_TRUE(is_standard_missing(records_[2].adjusted_item_total_correlation));
  // a with the total: cov = E[aT] - 0.6 * 2 = 1.6 - 1.2 = 0.4 over sqrt(0.24 * 0.8).
  EXPECT_NEAR(records_[0].item_total_correlation, 0.4 / std::sqrt(0.24 * 0.8), 1e-12);
  EXPECT_EQ(item_statistics_group(state_, 0)->stat_row_count, 5);
  EXPECT_EQ(item_statistics_group(state_, 0)->stat_distinct_totals, 3);
}

// FREQ and WEIGHT values the levels module finds unusable skip the row here too, so
// the item statistics describe the observations the fit uses.
TEST_F(ItemStatisticsPass, FrequenciesAndWeightsBeyondTheCountsSkipTheRow) {
  // Rows 1 and 5 count. The others have an infinite frequency, a frequency above 2147483647, and
  // an infinite weight; the last row sits exactly on the limit and is kept.
  open("a,b,f,w\n1,1,2,1\n1,0,inf,1\n0,0,3000000000,1\n0,1,1,inf\n0,0,2147483647,1\n", {"a", "b"});
  state_->freq_variable = number_of("f");
  state_->weight_variable = number_of("w");
  ASSERT_EQ(compute_item_statistics(state_), 0) << log_text();
  EXPECT_EQ(item_statistics_group(state_, 0)->stat_row_count, 2);
  // The sum is 2147483649, one step beyond what a 32-bit int holds twice over the limit row, hence
  // the 64-bit literal.
  EXPECT_EQ(item_statistics_group(state_, 0)->stat_frequency_sum, 2 + int64_t{2147483647});
}

TEST_F(ItemStatisticsPass, PartitionsUnderEachTiesRule) {
  // Totals 1, 1, 2, 3 in three partitions: p = floor(3 r / (M + 1)), M = 4 (3 distinct for DENSE).
  struct Case {
    int ties;
    std::vector<double> frequencies;
    double first_mean_of_a; /* item a in partition 1; NaN when it holds no row */
  };
  // For TIES_MEAN, 3 * 1.5 / 5 = 0.9, 1.8 and 2.4 give partitions 0, 0, 1, 2. TIES_HIGH lifts the
  // tied pair to 3 * 2 / 5 = 1.2, so partition 0 stays empty.
  const Case cases[] = {
      {TIES_MEAN, {2, 1, 1}, 0.5},         // ranks 1.5, 1.5, 3, 4
      {TIES_HIGH, {0, 3, 1}, std::nan("")}, // ranks 2, 2, 3, 4
      {TIES_LOW, {2, 1, 1}, 0.5},          // ranks 1, 1, 3, 4
      {TIES_DENSE, {2, 1, 1}, 0.5},        // ranks 1, 1, 2, 3
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ties);
    vekhost::data::close_step_data_sets();
    open("a,b,c\n1,0,0\n0,0,1\n1,1,0\n1,1,1\n", {"a", "b", "c"});
    state_->model_block.itemstat_partitions = 3;
    state_->model_block.itemstat_ties = c.ties;
    ASSERT_EQ(compute_item_statistics(state_), 0) << log_text();
    EXPECT_EQ(partition_frequencies(), c.frequencies);
    // NaN compares unequal even to itself, so the marker has to be tested with isnan.
    if (std::isnan(c.first_mean_of_a)) {
      EXPECT_TRUE(is_standard_missing(records_[0].partition_means[0]));
      // The three rows with totals 1, 1, 2 share this partition and have a = 1, 0, 1.
      EXPECT_DOUBLE_EQ(records_[0].partition_means[1], 2.0 / 3.0);
    } else {
      EXPECT_DOUBLE_EQ(records_[0].partition_means[0], c.first_mean_of_a);
    }
    EXPECT_DOUBLE_EQ(records_[0].partition_means[2], 1.0);
  }
}

TEST_F(ItemStatisticsPass, RefusalsGiveTheirMessages) {
  struct Case {
    const char *name;
    const char *csv;
    const char *message;
  };
  // In the second case each row lacks just one item, which is enough to drop the whole row.
  const Case cases[] = {
      {"a character item", "a,b\nx,1\ny,0\n", "Item a is not numeric"},
      {"every row has a missing item", "a,b\n1,.\n.,0\n", "No observation is usable for the item statistics"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vekhost::data::close_step_data_sets();
    // The log grows across the cases, so only the text added after this point is searched.
    const size_t before = log_text().size();
    open(c.csv, {"a", "b"});
    EXPECT_EQ(compute_item_statistics(state_), 1);
    EXPECT_NE(log_text().substr(before).find(c.message), std::string::npos) << log_text();
  }
}

TEST_F(ItemStatisticsPass, AGroupWithoutRowsIsSkippedAndTheOthersComputed) {
  // Both rows of group 2 lack an item, so that group is left with nothing to compute.
  open("g,a,b\n1,1,1\n1,0,1\n1,0,0\n2,1,.\n2,.,0\n", {"a", "b"});
  numeric_groups("g", {1, 2});
  ASSERT_EQ(compute_item_statistics(state_), 0) << log_text();
  EXPECT_NE(log_text().find("The group where g is 2 has no usable observation"), std::string::npos) << log_text();
  // An empty group is flagged and reported in the log, while the call as a whole still returns 0.
  EXPECT_EQ(group_records_[1].stat_skip, 1);
  EXPECT_EQ(group_records_[0].stat_skip, 0);
  EXPECT_EQ(group_records_[0].stat_row_count, 3);
  // Group 1: a = 1, 0, 0 and b = 1, 1, 0 in the group's own item records.
  EXPECT_DOUBLE_EQ(group_items_[0][0].item_mean, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(group_items_[0][1].item_mean, 2.0 / 3.0);
  // Totals 2, 1, 0: var 2/3; item variances 2/9 each; alpha = 2 (1 - (4/9) / (2/3)).
  EXPECT_NEAR(group_records_[0].alpha, 2.0 * (1.0 - (4.0 / 9.0) / (2.0 / 3.0)), 1e-12);
  // Only 3 distinct totals: this group's partitions drop to 3, the option stays.
  EXPECT_EQ(group_records_[0].stat_partition_count, 3);
  EXPECT_EQ(state_->model_block.itemstat_partitions, 4);
}

}  // namespace
}  // namespace report_testing
