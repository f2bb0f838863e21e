// The levels module: levels per BY group under each response order and DESCENDING,
// missing values as no level, frequencies that skip observations with a requested
// bad bit, the view status bits, the view walk, blocks of observations and the
// observation feed's limits.
// Observations come from a table the test hands to the instance's reader slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "host/levels/levels_instance.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"
#include "host/valueform/valueform_module.h"
#include "include/missing_values.h"

namespace {

constexpr char16_t kView[] = u"Initial Model";

// One registered variable as the test describes it.
struct Column {
  int role;
  int type = HOST_VAR_NUMERIC;
  int storage = 8;
  int request_flags = 0;
  int descending = 0;
  const char *format_text = nullptr;  // e.g. "5.1"
  int format_width = 0;
  int format_decimals = 0;
  int text_width = 12;
};

// Rows of the current BY group, each as its bytes.
struct Feed {
  std::vector<std::vector<unsigned char>> rows;
  size_t next = 0;
  int calls = 0;
  bool overdeliver = false;
};
Feed *g_feed = nullptr;

int feed_rows(LevelsInstance *, void *destination, int64_t *count, int64_t wanted, int stride) {
  ++g_feed->calls;
  if (*count < 0) g_feed->next = 0;
  *count = 0;
  auto *out = static_cast<unsigned char *>(destination);
  while (*count < wanted && g_feed->next < g_feed->rows.size()) {
    const auto &row = g_feed->rows[g_feed->next++];
    std::memcpy(out, row.data(), row.size());
    out += stride;
    ++*count;
  }
  if (g_feed->overdeliver) *count = wanted + 1;
  return *count == wanted ? 0 : 1;
}

class LevelsModule : public ::testing::Test {
 protected:
  void SetUp() override { g_feed = &feed_; }
  void TearDown() override {
    if (instance_ != nullptr) instance_->operations->destroy_levels(&instance_);
    if (module_ != nullptr) vekhost::destroy_levels_module(module_);
    module_ = nullptr;
    g_feed = nullptr;
  }

  // Registers the columns back to back (8-byte aligned) and installs the feed.
  void create(const std::vector<Column> &columns, int order, void *entries = nullptr) {
    columns_ = columns;
    offsets_.clear();
    int size = 0;
    for (const Column &column : columns) {
      offsets_.push_back(size);
      size += (column.storage + 7) / 8 * 8;
    }
    row_size_ = size;
    module_ = vekhost::create_levels_module(nullptr);
    LevelsCreationRecord record{};
    record.response_order = order;
    record.row_size = size;
    record.format_entries = entries;
    instance_ = reinterpret_cast<CatcodesModule *>(module_)->create_levels(reinterpret_cast<CatcodesModule *>(module_),
                                                                           &record, 0);
    ASSERT_NE(instance_, nullptr);
    for (size_t k = 0; k < columns.size(); ++k) ASSERT_EQ(register_column(columns[k], offsets_[k], order), 0);
    ASSERT_EQ(ops()->end_registration(instance_), 0);
    instance_->callbacks->read_observations = feed_rows;
    LevelsViewDefinition view{};
    view.name = kView;
    view.name_length = 13;
    view_ = ops()->define_view(instance_, &view);
    ASSERT_NE(view_, nullptr);
    ASSERT_EQ(ops()->run_view(instance_, view_), 0);
  }

  int register_column(const Column &column, int offset, int order) {
    LevelVariableDesc desc{};
    desc.role = column.role;
    desc.response_order = order;
    desc.type = column.type;
    desc.storage_width = column.storage;
    desc.buffer_offset = offset;
    desc.request_flags = column.request_flags;
    desc.descending = column.descending;
    desc.level_variable = column.role == ROLE_ITEM || column.role == ROLE_GROUP;
    desc.formatted_width = desc.level_variable ? column.text_width : 0;
    desc.name_length = 2;
    std::memcpy(desc.name, "v1", 2);
    if (column.format_text != nullptr) {
      desc.has_format = 1;
      desc.format_text = column.format_text;
      desc.format_text_length = static_cast<int>(std::strlen(column.format_text));
      desc.format_width = static_cast<int16_t>(column.format_width);
      desc.format_decimals = static_cast<int16_t>(column.format_decimals);
    }
    return ops()->register_variable(instance_, &desc);
  }

  // One observation: a double or a text per column, in column order.
  void add_row(const std::vector<std::string> &texts, const std::vector<double> &numbers) {
    std::vector<unsigned char> row(static_cast<size_t>(row_size_), ' ');
    size_t t = 0;
    size_t n = 0;
    for (size_t k = 0; k < columns_.size(); ++k) {
      unsigned char *slot = row.data() + offsets_[k];
      if (columns_[k].type == HOST_VAR_NUMERIC) {
        std::memcpy(slot, &numbers[n++], 8);
      } else {
        const std::string &text = texts[t++];
        std::memcpy(slot, text.data(), std::min(text.size(), static_cast<size_t>(columns_[k].storage)));
      }
    }
    feed_.rows.push_back(std::move(row));
  }
  void add_numbers(const std::vector<double> &numbers) { add_row({}, numbers); }

  const LevelsOperations *ops() const { return instance_->operations; }

  // Level texts (trimmed) of a variable, in level order.
  std::vector<std::string> texts(int role, int index) {
    const LevelValueRecord *value = ops()->get_variable(instance_, nullptr, role, index, 0);
    std::vector<std::string> result;
    for (int k = 0; k < value->levels->level_count; ++k) {
      std::string text(value->levels->text_area + value->levels->positions[k] * value->text_width,
                       static_cast<size_t>(value->text_width));
      text.erase(text.find_last_not_of(' ') + 1);
      result.push_back(text);
    }
    return result;
  }
  std::vector<int> frequencies(int role, int index) {
    const LevelRecord *levels = ops()->variable_levels(instance_, 0, role, index);
    return std::vector<int>(levels->frequencies, levels->frequencies + levels->level_count);
  }
  // Level index of the variable and the view status for every observation.
  void walk(int role, int index, std::vector<int> *levels, std::vector<int> *status) {
    LevelsView *view = ops()->open_view(instance_, kView, 13);
    ASSERT_EQ(view, view_);
    ASSERT_EQ(ops()->rewind_observations(instance_), 0);
    while (ops()->next_observation(instance_) != 0) {
      ASSERT_EQ(ops()->load_observation(instance_, view), 0);
      levels->push_back(ops()->get_variable(instance_, view, role, index, 0)->level_index);
      status->push_back(view->status);
    }
  }

  Feed feed_;
  std::vector<Column> columns_;
  std::vector<int> offsets_;
  int row_size_ = 0;
  ExtModule *module_ = nullptr;
  LevelsInstance *instance_ = nullptr;
  LevelsView *view_ = nullptr;
};

struct OrderCase {
  int order;
  int descending;
  std::vector<std::string> texts;
  std::vector<int> frequencies;
};

// Item values 3 1 2 1 3 3 10: in data order 3, 1, 2, 10; frequencies 3, 2, 1, 1.
TEST_F(LevelsModule, EveryResponseOrderWithAndWithoutDescending) {
  const OrderCase cases[] = {
      {RORDER_DATA, 0, {"3", "1", "2", "10"}, {3, 2, 1, 1}},
      {RORDER_DATA, 1, {"10", "2", "1", "3"}, {1, 1, 2, 3}},
      {RORDER_FORMATTED, 0, {"1", "2", "3", "10"}, {2, 1, 3, 1}},  // numbers by value, not "10" < "2"
      {RORDER_FORMATTED, 1, {"10", "3", "2", "1"}, {1, 3, 1, 2}},
      {RORDER_FREQ, 0, {"3", "1", "2", "10"}, {3, 2, 1, 1}},  // the tie of 2 and 10 keeps formatted order
      {RORDER_FREQ, 1, {"10", "2", "1", "3"}, {1, 1, 2, 3}},
      {RORDER_INTERNAL, 0, {"1", "2", "3", "10"}, {2, 1, 3, 1}},
      {RORDER_INTERNAL, 1, {"10", "3", "2", "1"}, {1, 3, 1, 2}},
  };
  for (const OrderCase &c : cases) {
    TearDown();
    feed_ = Feed{};
    SetUp();
    Column item{ROLE_ITEM};
    item.descending = c.descending;
    create({item}, c.order);
    for (double v : {3.0, 1.0, 2.0, 1.0, 3.0, 3.0, 10.0}) add_numbers({v});
    ASSERT_EQ(ops()->compute_levels(instance_), 0);
    EXPECT_EQ(texts(ROLE_ITEM, 0), c.texts) << static_cast<char>(c.order) << " desc " << c.descending;
    EXPECT_EQ(frequencies(ROLE_ITEM, 0), c.frequencies) << static_cast<char>(c.order) << " desc " << c.descending;
  }
}

TEST_F(LevelsModule, CharacterLevelsOrderByTextOrStoredValue) {
  // $1. shows "ax" and "ay" both as "a": one level whose stored value is the smaller.
  Column item{ROLE_ITEM, HOST_VAR_CHARACTER, 2};
  item.format_text = "$1.";
  item.format_width = 1;
  item.text_width = 1;
  create({item}, RORDER_FORMATTED);
  for (const char *v : {"b", "ay", "B", "ax"}) add_row({v}, {});
  ASSERT_EQ(ops()->compute_levels(instance_), 0);
  EXPECT_EQ(texts(ROLE_ITEM, 0), (std::vector<std::string>{"B", "a", "b"}));  // byte order
  EXPECT_EQ(frequencies(ROLE_ITEM, 0), (std::vector<int>{1, 2, 1}));
}

TEST_F(LevelsModule, ValuesThatFormatAlikeShareALevelAndMissingValuesHaveNone) {
  create({Column{ROLE_ITEM}}, RORDER_DATA);
  for (double v : {1.0, missing_standard(), 1.0000000000001, missing_letter('B'), 2.0}) add_numbers({v});
  ASSERT_EQ(ops()->compute_levels(instance_), 0);
  EXPECT_EQ(texts(ROLE_ITEM, 0), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(frequencies(ROLE_ITEM, 0), (std::vector<int>{2, 1}));
  std::vector<int> levels;
  std::vector<int> status;
  walk(ROLE_ITEM, 0, &levels, &status);
  EXPECT_EQ(levels, (std::vector<int>{0, -1, 0, -1, 1}));
  EXPECT_EQ(ops()->variable_levels(instance_, 0, ROLE_ITEM, 0)->values[0], 1.0);  // the smaller of the two
}

TEST_F(LevelsModule, FrequenciesSkipObservationsWithARequestedBadBit) {
  // FREQ, WEIGHT, GROUP, item; the item asks for every bit, the group for weight and freq.
  const int all = LEVEL_REQUEST_WEIGHT | LEVEL_REQUEST_FREQ | LEVEL_REQUEST_GROUP;
  Column freq{ROLE_FREQ};
  Column weight{ROLE_WEIGHT};
  Column group{ROLE_GROUP};
  group.request_flags = LEVEL_REQUEST_WEIGHT | LEVEL_REQUEST_FREQ;
  Column item{ROLE_ITEM};
  item.request_flags = all;
  create({freq, weight, group, item}, RORDER_DATA);
  const double m = missing_standard();
  add_numbers({1, 1, 1, 5});   // usable
  add_numbers({1, m, 1, 7});   // bad weight: 7 only here, so no level
  add_numbers({m, 1, 2, 5});   // bad freq
  add_numbers({1, 1, m, 6});   // bad group: counts for nobody's item level, 6 no level
  add_numbers({2.7, 0, 2, 5}); // a weight of 0 is unusable
  add_numbers({0.4, 1, 2, 8}); // a FREQ below 1 is no bad bit, but counts no observation
  add_numbers({3.9, 1, 1, 5}); // counts as its FREQ value cut to a whole number
  ASSERT_EQ(ops()->compute_levels(instance_), 0);
  EXPECT_EQ(texts(ROLE_ITEM, 0), (std::vector<std::string>{"5"}));
  EXPECT_EQ(frequencies(ROLE_ITEM, 0), (std::vector<int>{4}));
  EXPECT_EQ(texts(ROLE_GROUP, 0), (std::vector<std::string>{"1"}));
  EXPECT_EQ(frequencies(ROLE_GROUP, 0), (std::vector<int>{4}));
  std::vector<int> levels;
  std::vector<int> status;
  walk(ROLE_ITEM, 0, &levels, &status);
  EXPECT_EQ(levels, (std::vector<int>{0, -1, 0, -1, 0, -1, 0}));
  EXPECT_EQ(status, (std::vector<int>{0, OBS_BAD_WEIGHT, OBS_BAD_FREQ, OBS_BAD_GROUP, OBS_BAD_WEIGHT, 0, 0}));
}

// What the log received while the body ran; the module's catalogue is loaded first.
template <typename Body>
std::string logged(Body body) {
  static const bool loaded = [] {
    std::ifstream in(VEK_LEVELS_CATALOGUE);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    return vekhost::catalogue().load_text(text.str(), VEK_LEVELS_CATALOGUE, &error);
  }();
  EXPECT_TRUE(loaded);
  std::FILE *file = std::tmpfile();
  vekhost::set_log_stream(file);
  body();
  vekhost::set_log_stream(nullptr);
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// FREQ values that no count can hold and WEIGHT values that no sum can use are
// unusable and said so, naming the variable; the usable ones sum past 32 bits.
TEST_F(LevelsModule, FreqAndWeightValuesBeyondTheCountsAreUnusable) {
  Column freq{ROLE_FREQ};
  Column weight{ROLE_WEIGHT};
  Column item{ROLE_ITEM};
  item.request_flags = LEVEL_REQUEST_WEIGHT | LEVEL_REQUEST_FREQ;
  create({freq, weight, item}, RORDER_DATA);
  add_numbers({2147483647, 1, 1});  // the largest usable FREQ, twice: beyond 32 bits together
  add_numbers({2147483647, 1, 1});
  add_numbers({HUGE_VAL, 1, 1});
  add_numbers({2147483648.0, 1, 1});
  add_numbers({3e9, 1, 2});         // its only observation is unusable: no level 2
  add_numbers({-HUGE_VAL, 1, 1});
  add_numbers({1, HUGE_VAL, 1});
  add_numbers({1, -HUGE_VAL, 1});
  const std::string log = logged([&] { ASSERT_EQ(ops()->compute_levels(instance_), 0); });
  const LevelRecord *levels = ops()->variable_levels(instance_, 0, ROLE_ITEM, 0);
  ASSERT_EQ(levels->level_count, 1);
  EXPECT_EQ(levels->frequencies[0], int64_t{2} * 2147483647);
  std::vector<int> indexes;
  std::vector<int> status;
  walk(ROLE_ITEM, 0, &indexes, &status);
  const int f = OBS_BAD_FREQ;
  const int w = OBS_BAD_WEIGHT;
  EXPECT_EQ(status, (std::vector<int>{0, 0, f, f, f, f, w, w}));
  EXPECT_NE(log.find("WARNING: The FREQ value of variable v1 is not finite or is above 2147483647 in 4 observation(s)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("WARNING: The WEIGHT value of variable v1 is not finite in 2 observation(s)"), std::string::npos)
      << log;
}

TEST_F(LevelsModule, VariablesAreFoundByRoleAndPositionInTheirRole) {
  // Roles interleaved in registration order; each value names its variable.
  create({Column{ROLE_ITEM}, Column{ROLE_GROUP}, Column{ROLE_ITEM}, Column{ROLE_WEIGHT}, Column{ROLE_FREQ},
          Column{ROLE_ITEM}},
         RORDER_DATA);
  add_numbers({10, 20, 11, 30, 40, 12});
  ASSERT_EQ(ops()->compute_levels(instance_), 0);
  ASSERT_EQ(ops()->rewind_observations(instance_), 0);
  ASSERT_NE(ops()->next_observation(instance_), 0);
  ASSERT_EQ(ops()->load_observation(instance_, view_), 0);
  struct Case {
    int role;
    int index;
    double value;  // NAN: no such variable
  };
  const Case cases[] = {{ROLE_ITEM, 0, 10},   {ROLE_ITEM, 1, 11},   {ROLE_ITEM, 2, 12},  {ROLE_GROUP, 0, 20},
                        {ROLE_WEIGHT, 0, 30}, {ROLE_FREQ, 0, 40},   {ROLE_ITEM, 3, NAN}, {ROLE_ITEM, -1, NAN},
                        {ROLE_GROUP, 1, NAN}, {1, 0, NAN},          {-1, 0, NAN},        {ROLE_FREQ + 1, 0, NAN}};
  for (const Case &c : cases) {
    const LevelValueRecord *value = ops()->get_variable(instance_, view_, c.role, c.index, 0);
    const LevelRecord *levels = ops()->variable_levels(instance_, 0, c.role, c.index);
    if (std::isnan(c.value)) {
      EXPECT_EQ(value, nullptr) << c.role << " " << c.index;
      EXPECT_EQ(levels, nullptr) << c.role << " " << c.index;
      continue;
    }
    ASSERT_NE(value, nullptr) << c.role << " " << c.index;
    EXPECT_EQ(value->value, c.value) << c.role << " " << c.index;
    EXPECT_EQ(value->levels, levels);
  }
}

TEST_F(LevelsModule, StatusBitsNobodyAskedForStayClear) {
  Column weight{ROLE_WEIGHT};
  create({weight, Column{ROLE_ITEM}}, RORDER_DATA);
  add_numbers({missing_standard(), 1});
  ASSERT_EQ(ops()->compute_levels(instance_), 0);
  std::vector<int> levels;
  std::vector<int> status;
  walk(ROLE_ITEM, 0, &levels, &status);
  EXPECT_EQ(status, (std::vector<int>{0}));
  EXPECT_EQ(frequencies(ROLE_ITEM, 0), (std::vector<int>{1}));
}

TEST_F(LevelsModule, EachGroupFormsItsOwnLevelsFromOneReading) {
  create({Column{ROLE_ITEM}}, RORDER_FORMATTED);
  for (double v : {2.0, 1.0}) add_numbers({v});
  ASSERT_EQ(ops()->compute_levels(instance_), 0);
  ASSERT_EQ(ops()->compute_levels(instance_), 0);  // already formed: no second reading
  EXPECT_EQ(feed_.calls, 1);
  EXPECT_EQ(texts(ROLE_ITEM, 0), (std::vector<std::string>{"1", "2"}));

  ASSERT_EQ(ops()->begin_levels_group(instance_), 0);
  feed_.rows.clear();
  add_numbers({4.0});
  // Walking the view forms the new group's levels when nobody asked before.
  std::vector<int> levels;
  std::vector<int> status;
  walk(ROLE_ITEM, 0, &levels, &status);
  EXPECT_EQ(levels, (std::vector<int>{0}));
  EXPECT_EQ(texts(ROLE_ITEM, 0), (std::vector<std::string>{"4"}));
}

TEST_F(LevelsModule, TextsComeFromTheFormatPoolHandleWhenThereIsOne) {
  ValueFormatHandle *handle = vekhost::valueform::make_format_handle({VALUE_FORMAT_EXPONENT, 12, 0}, HOST_VAR_NUMERIC);
  ValueFormatHandle *handles[] = {handle};
  FormatEntry entry{};
  entry.handles = handles;
  // The descriptor says 5.1; the handle (E12.) decides.
  Column item{ROLE_ITEM};
  item.format_text = "5.1";
  item.format_width = 5;
  item.format_decimals = 1;
  create({Column{ROLE_FREQ}, item}, RORDER_DATA, &entry);
  add_numbers({1, 1.0});
  ASSERT_EQ(ops()->compute_levels(instance_), 0);
  EXPECT_EQ(texts(ROLE_ITEM, 0), (std::vector<std::string>{"1.00000E+00"}));
  handle->release(handle);
}

TEST_F(LevelsModule, WithoutAHandleTheDescriptorFormatApplies) {
  Column item{ROLE_ITEM};
  item.format_text = "5.1";
  item.format_width = 5;
  item.format_decimals = 1;
  item.text_width = 5;
  create({item}, RORDER_DATA);
  add_numbers({2.26});
  ASSERT_EQ(ops()->compute_levels(instance_), 0);
  EXPECT_EQ(texts(ROLE_ITEM, 0), (std::vector<std::string>{"2.3"}));
}

// Items of one and of several values, of two values met either way round, with
// missing values met first and of three values side by side, more of them than
// are read a tile at a time: each block gives every observation's level, by item,
// as the rank of its value among the item's values, whatever rows and items it
// asks for.
TEST_F(LevelsModule, BlocksGiveEachObservationsLevelOfEveryItem) {
  constexpr int kItems = 70;
  constexpr int kRows = 300;
  const double kMissing = missing_standard();
  // Value of item i in observation r.
  auto value = [&](int i, int r) {
    const unsigned mixed = static_cast<unsigned>(r * 2654435761u + static_cast<unsigned>(i) * 40503u) >> 7;
    switch (i % 8) {
      case 1:
      case 7: return r == 0 ? 1.0 : static_cast<double>(mixed & 1);  // the higher value met first
      case 2: return 7.0;
      case 3: return r == 0 || mixed % 4 == 0 ? kMissing : 2.0;
      case 5: return static_cast<double>(mixed % 3);
      case 6: return mixed % 5 == 0 ? kMissing : static_cast<double>(mixed & 1);
      default: return static_cast<double>(mixed & 1);
    }
  };
  create(std::vector<Column>(kItems, Column{ROLE_ITEM}), RORDER_FORMATTED);
  std::vector<std::vector<int>> expected(kRows, std::vector<int>(kItems));
  for (int i = 0; i < kItems; ++i) {
    std::vector<double> values;
    for (int r = 0; r < kRows; ++r)
      if (!std::isnan(value(i, r))) values.push_back(value(i, r));
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    for (int r = 0; r < kRows; ++r) {
      const double v = value(i, r);
      expected[r][i] = std::isnan(v) ? -1 : static_cast<int>(std::lower_bound(values.begin(), values.end(), v) - values.begin());
    }
  }
  for (int r = 0; r < kRows; ++r) {
    std::vector<double> numbers;
    for (int i = 0; i < kItems; ++i) numbers.push_back(value(i, r));
    add_numbers(numbers);
  }
  ASSERT_EQ(ops()->compute_levels(instance_), 0);
  struct Case {
    int64_t first;
    int32_t count;
    int32_t items;
  };
  const Case cases[] = {{0, kRows, kItems}, {1, 63, kItems}, {63, 2, kItems}, {30, 64, kItems}, {100, 33, kItems},
                        {kRows - 1, 1, kItems}, {5, 0, kItems}, {17, 200, 5}, {64, 65, 66}};
  for (const Case &c : cases) {
    std::vector<int32_t> levels(static_cast<size_t>(c.count) * static_cast<size_t>(c.items), -7);
    LevelsObservationBlock block{c.first, c.count, c.items, levels.data(), nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ops()->read_observation_block(instance_, view_, &block), 0);
    for (int32_t r = 0; r < c.count; ++r)
      for (int32_t i = 0; i < c.items; ++i)
        ASSERT_EQ(levels[static_cast<size_t>(r) * c.items + i], expected[c.first + r][i])
            << "block from " << c.first << " of " << c.count << ", observation " << c.first + r << ", item " << i;
  }
}

TEST_F(LevelsModule, FeedAndRegistrationFaultsAreStatuses) {
  create({Column{ROLE_ITEM}}, RORDER_DATA);
  add_numbers({1.0});
  feed_.overdeliver = true;
  EXPECT_EQ(ops()->compute_levels(instance_), LEVELS_STATUS_FEED_FAILED);
  instance_->callbacks->read_observations = nullptr;
  EXPECT_EQ(ops()->compute_levels(instance_), LEVELS_STATUS_NO_FEED);

  // After end_registration nothing more registers; a value outside the row never did.
  EXPECT_EQ(register_column(Column{ROLE_ITEM}, 0, RORDER_DATA), LEVELS_STATUS_NOT_READY);
  TearDown();
  SetUp();
  module_ = vekhost::create_levels_module(nullptr);
  LevelsCreationRecord record{};
  record.response_order = RORDER_DATA;
  record.row_size = 8;
  instance_ = reinterpret_cast<CatcodesModule *>(module_)->create_levels(reinterpret_cast<CatcodesModule *>(module_),
                                                                         &record, 0);
  EXPECT_EQ(register_column(Column{ROLE_ITEM}, 8, RORDER_DATA), LEVELS_STATUS_BAD_DESCRIPTOR);
  EXPECT_EQ(register_column(Column{ROLE_ITEM}, 0, 'X'), LEVELS_STATUS_BAD_DESCRIPTOR);
  EXPECT_EQ(ops()->compute_levels(instance_), LEVELS_STATUS_NOT_READY);
}

}  // namespace
