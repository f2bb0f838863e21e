// build_item_records over real DATA= sets: item records with their levels and
// level frequencies, group records with the categories present in each group and
// their frequencies (FREQ rounded down, unusable observations skipped), the
// messages for absent categories and group counts, and the BY pool as the only
// home of a group's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/model/item_records.h"
#include "front/model/response_models.h"
#include "host/kernel/pools.h"
#include "items_fixture.h"

namespace items_testing {
namespace {

// Copies a counted array into a vector so that one EXPECT_EQ can compare and print the whole of
// it. The count is trusted as the length, so it must not be more than the array holds.
template <typename T>
std::vector<int> ints(const T *values, int count) { return std::vector<int>(values, values + count); }

// The length field bounds the name, so the comparison does not depend on a terminator after it.
std::string name_of(const ItemRecord &item) { return std::string(item.name, static_cast<size_t>(item.name_length)); }

using ItemRecords = ItemsTest;

// The last row has a missing x but a usable y. Missing values are dropped item by item, not row by
// row, so that row still counts for y.
TEST_F(ItemRecords, ItemsCarryTheirLevelsFrequenciesAndLabels) {
  write_data("resp", "x,y\n1,b\n2,a\n1,b\n2,c\n.,a\n",
             R"({"variables": [{"name": "x", "type": "numeric", "label": "First item"},
                {"name": "y", "type": "character", "length": 4, "label": "Second item, longer label"}]})");
  ASSERT_TRUE(set_up("resp", roles_of({"x", "y"})));
  ASSERT_TRUE(next_group());
  ASSERT_EQ(build_item_records(state_), 0);

  const ModelBlock &block = state_->model_block;
  ASSERT_NE(block.items, nullptr);
  const ItemRecord &x = block.items[0];
  const ItemRecord &y = block.items[1];
  EXPECT_EQ(name_of(x), "x");
  EXPECT_EQ(x.numeric, 1);
  EXPECT_EQ(std::string(x.label, static_cast<size_t>(x.label_length)), "First item");
  EXPECT_EQ(x.variable_number, 1);
  EXPECT_EQ(x.category_count, 2);  // the missing value is no category
  EXPECT_EQ(ints(x.category_frequencies, 2), (std::vector<int>{2, 2}));
  EXPECT_EQ(name_of(y), "y");
  EXPECT_EQ(y.numeric, 0);
  EXPECT_EQ(y.category_count, 3);
  // a comes from rows 2 and 5, b from rows 1 and 3, c from row 4. Dropping the row with the
  // missing x would leave a at 1.
  EXPECT_EQ(ints(y.category_frequencies, 3), (std::vector<int>{2, 2, 1}));  // a, b, c
  EXPECT_EQ(ints(block.item_levels, 2), (std::vector<int>{2, 3}));
  EXPECT_EQ(ints(block.category_counts[1], 3), (std::vector<int>{2, 2, 1}));
  // The sum of the items' category counts, 2 for x and 3 for y.
  EXPECT_EQ(state_->group_model.category_total, 5);
  EXPECT_EQ(block.item_name_width, 1);
  // The widest label decides: "First item" has 10 characters, "Second item, longer label" has 25.
  EXPECT_EQ(block.item_label_width, 25);
  // One numeric and one character item, one with two levels and one with three, so none of the
  // three "all" flags may be set.
  EXPECT_EQ(block.all_numeric, 0);
  EXPECT_EQ(block.all_binary, 0);
  EXPECT_EQ(block.all_polytomous, 0);
  // Without a GROUP variable the count is still 1 while groups stays null, so a loop over
  // group_count must not index groups unless multi_group is set.
  EXPECT_EQ(block.group_count, 1);
  EXPECT_EQ(block.multi_group, 0);
  EXPECT_EQ(block.groups, nullptr);
  EXPECT_TRUE(messages_.empty());
}

// Works through both ways an observation drops out of the counts, a FREQ that rounds down to 0 and
// a missing FREQ, and checks that group and overall frequencies agree.
TEST_F(ItemRecords, GroupFrequenciesRoundFreqDownAndSkipUnusableObservations) {
  // FREQ 2.7 counts 2; FREQ 0.4 gives a weight of 0 and is skipped in its group.
  write_data("grp", "g,f,x\nA,2.7,0\nA,1,1\nA,0.4,1\nB,1,0\nB,3,1\nB,.,0\n");
  ASSERT_TRUE(set_up("grp", roles_of({"x"}, "g", "f")));
  ASSERT_TRUE(next_group());
  ASSERT_EQ(build_item_records(state_), 0);

  const ModelBlock &block = state_->model_block;
  ASSERT_EQ(block.group_count, 2);
  EXPECT_EQ(block.multi_group, 1);
  EXPECT_EQ(block.group_var_type, HOST_VAR_CHARACTER);
  const GroupRecord &a = block.groups[0];
  const GroupRecord &b = block.groups[1];
  EXPECT_EQ(std::string(a.value_text, static_cast<size_t>(a.value_length)), "A");
  EXPECT_EQ(std::string(b.value_text, static_cast<size_t>(b.value_length)), "B");
  EXPECT_EQ(a.frequency_total, 3);
  // x=0 has 2.7 rounded down to 2, and x=1 has only the row with FREQ 1, because the 0.4 row adds
  // nothing. Together they make the total of 3.
  EXPECT_EQ(ints(a.category_frequencies[0], 2), (std::vector<int>{2, 1}));
  EXPECT_EQ(b.frequency_total, 4);  // the missing FREQ is unusable
  EXPECT_EQ(ints(b.category_frequencies[0], 2), (std::vector<int>{1, 3}));
  EXPECT_EQ(a.present_counts[0], 2);
  EXPECT_EQ(a.items[0].category_count, 2);
  EXPECT_EQ(a.all_binary, 1);
  EXPECT_EQ(a.category_total, 2);
  // Level frequencies count usable observations by their FREQ values, as the group
  // frequencies do: x=0 is 2 + 1, x=1 is 1 + 3.
  EXPECT_EQ(ints(block.items[0].category_frequencies, 2), (std::vector<int>{3, 4}));
  EXPECT_EQ(block.group_value_width, 1);

  // The entries of group_model are checked only after this call, which works on the records that
  // build_item_records has just filled.
  ASSERT_EQ(check_item_response_models(state_), 0);
  ASSERT_EQ(state_->group_model.entry_count, 2);
  EXPECT_EQ(std::string(state_->group_model.entries[1].text, 1), "B");
  EXPECT_EQ(state_->group_model.entries[1].length, 1);
}

// The data name group 20 first, yet the entries come out in ascending order, and groups[1] and
// entries[1] stand for the same group. Both groups have x=0 and x=1, so no absent-category message
// interferes.
TEST_F(ItemRecords, NumericGroupValuesBecomeEntryNumbers) {
  write_data("numgrp", "g,x\n20,0\n10,1\n20,1\n10,0\n");
  ASSERT_TRUE(set_up("numgrp", roles_of({"x"}, "g")));
  ASSERT_TRUE(next_group());
  ASSERT_EQ(build_item_records(state_), 0);
  ASSERT_EQ(check_item_response_models(state_), 0);
  ASSERT_EQ(state_->group_model.entry_count, 2);
  EXPECT_EQ(state_->group_model.entries[0].value, 10);
  EXPECT_EQ(state_->group_model.entries[1].value, 20);
  EXPECT_EQ(state_->model_block.groups[1].numeric_value, 20.0);
}

// x has two levels over the whole data set, but group B has only x=1. A binary item with one
// category left cannot be kept, so the result is 1 and not just a note.
TEST_F(ItemRecords, ABinaryItemWithoutOneCategoryInAGroupIsAnError) {
  write_data("absent2", "g,x\nA,0\nA,1\nB,1\n");
  ASSERT_TRUE(set_up("absent2", roles_of({"x"}, "g")));
  ASSERT_TRUE(next_group());
  EXPECT_EQ(build_item_records(state_), 1);
  const IssuedMessage *message = find(208);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text, "A response category of the binary item x does not occur in the group B.");
}

TEST_F(ItemRecords, APolytomousItemWithoutOneCategoryInAGroupIsANote) {
  // x has 1..4; group B lacks 3 (c = 2), group C lacks 1 (c = 0), group D lacks 4 (c = 3).
  write_data("absent4", "g,x\nA,1\nA,2\nA,3\nA,4\nB,1\nB,2\nB,4\nC,2\nC,3\nC,4\nD,1\nD,2\nD,3\n");
  ASSERT_TRUE(set_up("absent4", roles_of({"x"}, "g")));
  ASSERT_TRUE(next_group());
  ASSERT_EQ(build_item_records(state_), 0);
  // Four categories have three intercepts. With c counted from 0, losing category c merges
  // intercepts c and c+1: c=2 gives 2 and 3. At the ends the pair is moved inside 1 to 3, so c=0
  // gives 1 and 2, and c=3 gives 2 and 3.
  ASSERT_EQ(numbers_of(messages_), (std::vector<int>{209, 209, 209}));
  EXPECT_EQ(messages_[0].text,
            "For item x in the group where g is B, response category 3 (3) does not occur; there the item has one "
            "intercept in place of its intercepts 2 and 3.");
  EXPECT_NE(messages_[1].text.find("response category 1 (1) does not occur; there the item has one intercept in place "
                                   "of its intercepts 1 and 2."),
            std::string::npos)
      << messages_[1].text;
  // The last category: the group's last intercept stands for the item's last two.
  EXPECT_NE(messages_[2].text.find("response category 4 (4) does not occur; there the item has one intercept in place "
                                   "of its intercepts 2 and 3."),
            std::string::npos)
      << messages_[2].text;

  const GroupRecord &b = state_->model_block.groups[1];
  EXPECT_EQ(b.some_category_absent, 1);
  EXPECT_EQ(state_->model_block.groups[0].some_category_absent, 0);
  EXPECT_EQ(b.present_counts[0], 3);
  // These are positions, from 0, in the item's full level list and not in the group's own: values
  // 1, 2 and 4 are positions 0, 1 and 3.
  EXPECT_EQ(ints(b.present_categories[0], 3), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(b.items[0].category_count, 3);
  EXPECT_EQ(b.category_total, 3);
  // Three categories remain in B, so the item still counts as polytomous there.
  EXPECT_EQ(b.all_polytomous, 1);
  // A category absent from one group does not shrink the item's own record, which covers all
  // groups.
  EXPECT_EQ(state_->model_block.items[0].category_count, 4);
}

// A data set and the one message number it must lead to.
struct GroupCountCase {
  const char *csv;
  int message;
};

// The first data set has the single group A, the second has only blank group values and so no
// group at all. Each has its own message.
TEST_F(ItemRecords, AGroupVariableNeedsTwoLevels) {
  const GroupCountCase cases[] = {{"g,x\nA,0\nA,1\n", 121}, {"g,x\n,0\n,1\n", 122}};
  int k = 0;
  for (const GroupCountCase &c : cases) {
    // Each case needs a fresh state and an empty message list, so the fixture is restarted by
    // hand. The framework's own TearDown then cleans up after the last case.
    TearDown();
    SetUp();
    const std::string name = "groups" + std::to_string(k++);
    // The schema declares g as character, since the second data set has no g value that could show
    // its type.
    write_data(name, c.csv, R"({"variables": [{"name": "g", "type": "character", "length": 2}, {"name": "x"}]})");
    ASSERT_TRUE(set_up(name, roles_of({"x"}, "g")));
    ASSERT_TRUE(next_group());
    // Building the records succeeds even with too few groups; it is the later check that refuses
    // them.
    ASSERT_EQ(build_item_records(state_), 0);
    EXPECT_EQ(check_item_response_models(state_), 1);
    EXPECT_EQ(numbers_of(messages_), std::vector<int>{c.message});
    EXPECT_GE(state_->return_code, 2000);
  }
}

TEST_F(ItemRecords, NineThousandNineHundredNinetyNineGroupsEndTheGroupsPreparation) {
  std::string csv = "g,x\n";
  // Each group has a single row, so each lacks one category of the binary item. That only 207 is
  // issued shows that the group count is tested before the categories within groups.
  for (int g = 1; g <= 9999; ++g) csv += std::to_string(g) + "," + std::to_string(g % 2) + "\n";
  write_data("many", csv);
  ASSERT_TRUE(set_up("many", roles_of({"x"}, "g")));
  ASSERT_TRUE(next_group());
  EXPECT_EQ(build_item_records(state_), 1);
  EXPECT_EQ(numbers_of(messages_), std::vector<int>{207});
  EXPECT_EQ(state_->model_block.groups, nullptr);
}

TEST_F(ItemRecords, ANominalItemIsRefusedByName) {
  write_data("nominal", "a,b\n0,1\n1,0\n2,1\n");
  Roles roles = roles_of({"a", "b"});
  // Code 5 is what the fixture uses when no models are given; code 7 makes b the refused item. The
  // message names b alone, so a passes although it has three levels.
  roles.models = {5, 7};
  roles.default_flags = {0, 0};
  ASSERT_TRUE(set_up("nominal", roles));
  ASSERT_TRUE(next_group());
  EXPECT_EQ(build_item_records(state_), 1);
  ASSERT_EQ(numbers_of(messages_), std::vector<int>{217});
  EXPECT_EQ(messages_[0].text,
            "Item b uses the NOMINAL response model, which this procedure cannot fit; the BY group is skipped.");
  EXPECT_GE(state_->return_code, 2000);
}

TEST_F(ItemRecords, LevelsThatCannotBeFormedEndTheGroupWithTheirStatus) {
  write_data("nofeed", "x\n0\n1\n");
  ASSERT_TRUE(set_up("nofeed", roles_of({"x"})));
  ASSERT_TRUE(next_group());
  // set_up has installed this callback, so it is removed only now, just before the levels need it.
  // The caller must get the levels status itself, not the plain 1 of the other failures.
  state_->levels_instance->callbacks->read_observations = nullptr;
  EXPECT_EQ(build_item_records(state_), LEVELS_STATUS_NO_FEED);
  EXPECT_EQ(numbers_of(messages_), std::vector<int>{107});
}

TEST_F(ItemRecords, LevelTextsAreTheFormattedValues) {
  write_data("formats", "e,f,b\n1,0.333333,1e-10\n-2.5,2,123456789012\n",
             R"({"variables": [{"name": "e", "format": {"name": "E", "width": 10}},
                {"name": "f", "format": {"name": "", "width": 6, "decimals": 2}},
                {"name": "b"}]})");
  Roles roles = roles_of({"e", "f", "b"});
  // With 'D' the levels keep the order of the data. Item e shows it: 1 comes before -2.5, where
  // ascending order would turn them round.
  roles.order = 'D';
  ASSERT_TRUE(set_up("formats", roles));
  ASSERT_TRUE(next_group());
  ASSERT_EQ(build_item_records(state_), 0);
  const LevelsOperations *ops = state_->levels_instance->operations;
  const char *expected[3][2] = {{"1.000E+00", "-2.500E+00"}, {"0.33", "2.00"}, {"1E-10", "123456789012"}};
  for (int i = 0; i < 3; ++i) {
    const LevelValueRecord *value = ops->get_variable(state_->levels_instance, nullptr, ROLE_ITEM, i, 0);
    ASSERT_EQ(value->levels->level_count, 2);
    for (int k = 0; k < 2; ++k) {
      // The texts lie in one block of fields of equal width, and positions[k] tells which field
      // belongs to level k. With a width of 10, position 1 starts at character 10.
      std::string text(value->levels->text_area + value->levels->positions[k] * value->text_width,
                       static_cast<size_t>(value->text_width));
      // Removes the blank padding at the right only, so a text that did not start at the left edge
      // of its field would fail the comparison.
      text.erase(text.find_last_not_of(' ') + 1);
      EXPECT_EQ(text, expected[i][k]) << "item " << i << " level " << k;
    }
  }
}

TEST_F(ItemRecords, AGroupsRecordsLiveInTheBYPoolAlone) {
  std::string csv = "b,g,x\n";
  // In each BY group A gets x = 0, 1, 0 and B gets 1, 0, 1, so both categories occur in both
  // groups and no message ends a group early.
  for (int by = 1; by <= 4; ++by)
    for (int row = 0; row < 6; ++row) csv += std::to_string(by) + "," + (row < 3 ? "A" : "B") + "," + std::to_string(row % 2) + "\n";
  write_data("bygroups", csv);
  Roles roles = roles_of({"x"}, "g");
  roles.by = "b";
  ASSERT_TRUE(set_up("bygroups", roles));
  std::vector<size_t> blocks_after_group;
  while (next_group()) {
    ASSERT_EQ(build_item_records(state_), 0);
    ASSERT_EQ(check_item_response_models(state_), 0);
    EXPECT_EQ(state_->model_block.group_count, 2);
    // next_group would do this too, but ending the group here lets the test look at the state
    // between two groups, when the BY pool is gone and pointers into it must be null.
    end_group();
    EXPECT_EQ(state_->model_block.items, nullptr);
    EXPECT_EQ(state_->group_model.groups, nullptr);
    blocks_after_group.push_back(vekhost::live_pool_blocks());
  }
  // Without this check a run that found no BY group would pass, as the loop below would compare
  // nothing.
  ASSERT_EQ(blocks_after_group.size(), 4u);
  // The count is compared with the first group's and not with 0, because the main pool is still
  // alive. A record put in a pool that outlives the group would make the count grow.
  for (size_t k = 1; k < blocks_after_group.size(); ++k) EXPECT_EQ(blocks_after_group[k], blocks_after_group[0]);
}

}  // namespace
}  // namespace items_testing
