// Parameter records and their numbers: defaults by response model, the factor
// pattern of confirmatory and exploratory models, the vector layout (free
// parameters in layout order, then the shared and own fixed slots), equality
// classes across groups, and what the engine is handed.
#include <cmath>

#include "front/model/model_checks.h"
#include "front/model/model_messages.h"
#include "front/model/parameter_numbering.h"
#include "front/model/parameter_records.h"
#include "tests/model_structure/model_test_support.h"

namespace model_test {
namespace {

// Declares items and, where a test needs them, groups, statements and equality entries, builds the
// model structure, and compares the records and numbers left in state_ with values worked out by
// hand. The structure has to be built before prepare_group, which leaves the records, their
// numbers and the arrays for the engine. Numbers below free_parameter_count are free parameters
// and those from it upward are fixed slots, so one more free parameter moves the slots up by one.
// The last test runs checking, allocation and numbering as separate steps so that it can change a
// record between them.
enum { ONEP = 1, TWOP = 2, THREEP = 3, FOURP = 4, GRADED = 5, RASCH = 6, NOMINAL = 7, GPC = 8 };
using Numbers = std::vector<int32_t>;

class ParameterLayoutTest : public ModelTest {
 protected:
  // Copies as many numbers as the kind has records, so a comparison with the result checks the
  // record count as well as the values.
  Numbers numbers_of(int g, int kind) const {
    const GroupParameters &p = group(g);
    return Numbers(p.numbers[kind], p.numbers[kind] + p.record_counts[kind]);
  }
  // k is a flat index. Slopes run item by item with one record per factor, so with two factors
  // item 3 on factor 1 is record 7; intercepts run item by item with one record per category.
  const ParamRecord &record(int g, int kind, int k) const { return group(g).records[kind][k]; }
};

TEST_F(ParameterLayoutTest, ThreeTwopItemsOnOneFactor) {
  set_items({{"a", TWOP, 2}, {"b", TWOP, 2}, {"c", TWOP, 2}});
  add_statement("FACTOR F -> a b c;");
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // Two cells per two-category item: the free intercept, then a placeholder. Numbers are dealt
  // item by item, intercept before slope, so a takes 0 and 1, b 2 and 3, c 4 and 5. Slot 6 is the
  // value 0, 7 the value 1 and 8 the placeholders; the variance and mean follow at 9 and 10.
  EXPECT_EQ(numbers_of(0, KIND_INTERCEPT), (Numbers{0, 8, 2, 8, 4, 8}));
  EXPECT_EQ(numbers_of(0, KIND_SLOPE), (Numbers{1, 3, 5}));
  EXPECT_EQ(numbers_of(0, KIND_GUESSING), (Numbers{6, 6, 6}));
  EXPECT_EQ(numbers_of(0, KIND_CEILING), (Numbers{7, 7, 7}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_COV), (Numbers{9}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_MEAN), (Numbers{10}));
  const ModelBlock &b = state_->model_block;
  EXPECT_EQ(b.free_parameter_count, 6);
  // Three shared slots plus one each for the variance and the mean.
  EXPECT_EQ(b.fixed_parameter_count, 5);
  EXPECT_EQ(b.parameter_count, 11);
  EXPECT_EQ(record(0, KIND_LATENT_COV, 0).status, PARAM_FIXED_ONE);
  EXPECT_EQ(record(0, KIND_INTERCEPT, 1).status, PARAM_NONE);
  // A placeholder holds NaN, not 0, so it can't pass for a real intercept value.
  EXPECT_TRUE(std::isnan(record(0, KIND_INTERCEPT, 1).value));
  // Labels for free parameters only.
  EXPECT_EQ(text(record(0, KIND_SLOPE, 1).name, record(0, KIND_SLOPE, 1).name_length), "Slope3");
  // The digits are the parameter number, not the item's position: b is the second item, but its
  // slope is number 3 and so is labelled Slope3.
  EXPECT_EQ(text(record(0, KIND_INTERCEPT, 0).name, record(0, KIND_INTERCEPT, 0).name_length), "Intercept0");
  EXPECT_EQ(record(0, KIND_GUESSING, 0).name_length, 0);
  // One group: the engine reads the ModelBlock's arrays.
  EXPECT_EQ(b.parameter_arrays[KIND_SLOPE], group(0).records[KIND_SLOPE]);
  // Compares addresses: the block has to point at the group's own array, and a copy with equal
  // contents would fail.
  EXPECT_EQ(b.cov_parameter_index, group(0).numbers[KIND_LATENT_COV]);
  EXPECT_EQ(b.exploratory, 0);
}

TEST_F(ParameterLayoutTest, DefaultsByResponseModel) {
  struct Case {
    int model;
    int guess_status;
    double guess;
    int ceil_status;
    double ceil;
    int slope_status;  // exploratory one-factor model
  } cases[] = {
      {ONEP, PARAM_NOT_IN_MODEL, 0.0, PARAM_FIXED_ONE, 1.0, PARAM_FREE},
      {TWOP, PARAM_NOT_IN_MODEL, 0.0, PARAM_FIXED_ONE, 1.0, PARAM_FREE},
      {GRADED, PARAM_NOT_IN_MODEL, 0.0, PARAM_FIXED_ONE, 1.0, PARAM_FREE},
      {THREEP, PARAM_FREE, 0.2, PARAM_FIXED_ONE, 1.0, PARAM_FREE},
      {FOURP, PARAM_FREE, 0.2, PARAM_FREE, 0.9, PARAM_FREE},
      {NOMINAL, PARAM_NOT_IN_MODEL, 0.0, PARAM_NOT_IN_MODEL, 0.0, PARAM_FREE},
  };
  for (const Case &c : cases) {
    // The cases share one fixture, so the state of the previous model is dropped before the next
    // items are set.
    reset();
    set_items({{"a", c.model, 2}, {"b", c.model, 2}});
    build_structure();
    ASSERT_EQ(prepare_group(), 0) << c.model << ::testing::PrintToString(numbers());
    EXPECT_EQ(record(0, KIND_GUESSING, 0).status, c.guess_status) << c.model;
    EXPECT_DOUBLE_EQ(record(0, KIND_GUESSING, 0).value, c.guess) << c.model;
    EXPECT_EQ(record(0, KIND_CEILING, 0).status, c.ceil_status) << c.model;
    EXPECT_DOUBLE_EQ(record(0, KIND_CEILING, 0).value, c.ceil) << c.model;
    EXPECT_EQ(record(0, KIND_SLOPE, 0).status, c.slope_status) << c.model;
    EXPECT_EQ(record(0, KIND_INTERCEPT, 0).status, PARAM_FREE) << c.model;
    // With two categories one intercept is free and the second cell is a placeholder; this holds
    // for the nominal items here as well.
    EXPECT_EQ(record(0, KIND_INTERCEPT, 1).status, PARAM_NONE) << c.model;
    EXPECT_EQ(record(0, KIND_LATENT_COV, 0).status, PARAM_FIXED_ONE) << c.model;
    EXPECT_EQ(record(0, KIND_LATENT_MEAN, 0).status, PARAM_NOT_IN_MODEL) << c.model;
  }
}

TEST_F(ParameterLayoutTest, RaschAndPartialCreditModels) {
  set_items({{"a", RASCH, 2}, {"b", RASCH, 2}});
  // Set before the structure is built. The scale then rests on the slopes, which are held at 1,
  // and the variance becomes free with a starting value of 1.
  state_->model_block.rasch = 1;
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  EXPECT_EQ(record(0, KIND_SLOPE, 0).status, PARAM_FIXED_ONE);
  EXPECT_EQ(record(0, KIND_LATENT_COV, 0).status, PARAM_FREE);
  EXPECT_DOUBLE_EQ(record(0, KIND_LATENT_COV, 0).value, 1.0);
  // Free: intercepts a (0), b (1), the variance (2).
  ASSERT_EQ(state_->model_block.latent_entry_count, 1);
  EXPECT_EQ(state_->model_block.latent_entries[0].parameter_index, 2);
  EXPECT_EQ(state_->model_block.free_latent_covariances, 1);

  reset();
  set_items({{"a", GPC, 3}, {"b", GPC, 3}});
  state_->model_block.partial_credit_family = 1;
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // Here the first category is the one left out, and the last has a free intercept; in the other
  // models above the last cell is the placeholder.
  EXPECT_EQ(record(0, KIND_INTERCEPT, 0).status, PARAM_NOT_IN_MODEL);
  EXPECT_EQ(record(0, KIND_INTERCEPT, 2).status, PARAM_FREE);
  EXPECT_EQ(record(0, KIND_SLOPE, 0).status, PARAM_FREE);
  // The variance is marked as not in the model but still carries the value 1.
  EXPECT_EQ(record(0, KIND_LATENT_COV, 0).status, PARAM_NOT_IN_MODEL);
  EXPECT_DOUBLE_EQ(record(0, KIND_LATENT_COV, 0).value, 1.0);
  // a: intercepts 1, 2 free, slope free: 0 1 2; b: 3 4 5.
  EXPECT_EQ(numbers_of(0, KIND_INTERCEPT), (Numbers{6, 0, 1, 6, 3, 4}));
}

TEST_F(ParameterLayoutTest, ExploratoryFactorsFixTheUpperTriangle) {
  std::vector<Item> items;
  for (const char *name : {"a", "b", "c", "d", "e"}) items.push_back({name, TWOP, 2});
  set_items(items);
  state_->options.nfactor = 3;
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // Item i is free on its first i + 1 factors, up to all three: a on one, b on two, c, d and e on
  // three. The three slopes held this way remove the freedom to rotate three factors.
  const int expected[5] = {1, 2, 3, 3, 3};
  for (int i = 0; i < 5; ++i) {
    int free = 0;
    for (int f = 0; f < 3; ++f) free += record(0, KIND_SLOPE, i * 3 + f).status == PARAM_FREE;
    EXPECT_EQ(free, expected[i]) << "item " << i;
  }
  EXPECT_EQ(state_->model_block.exploratory, 1);
}

TEST_F(ParameterLayoutTest, ConfirmatoryLinksSetStatusAndValues) {
  set_items({{"a", TWOP, 2}, {"b", TWOP, 2}, {"c", TWOP, 2}, {"d", TWOP, 2}});
  // Specifications pair with items in order: a is held at 0 and b at 1.5 on F1, c at 0 on F2, and
  // d has the free parameter w. A number in parentheses is a starting value for a free parameter,
  // not a fixed value.
  add_statement("FACTOR F1 -> a b = 0 1.5, F2 -> c d = 0 w (0.8);");
  add_statement("VARIANCE F1 = 1;");
  add_statement("COV F1 F2 = (0.3);");
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // Two factors give two slope records per item: a on F1 is 0, b on F1 is 1 * 2 + 0 = 2, and d on
  // F2 is 3 * 2 + 1 = 7.
  const ParamRecord &a1 = record(0, KIND_SLOPE, 0), &b1 = record(0, KIND_SLOPE, 2), &d2 = record(0, KIND_SLOPE, 7);
  EXPECT_EQ(a1.status, PARAM_FIXED_VALUE);
  EXPECT_DOUBLE_EQ(a1.value, 0.0);
  EXPECT_EQ(b1.status, PARAM_FIXED_VALUE);
  EXPECT_DOUBLE_EQ(b1.value, 1.5);
  EXPECT_EQ(d2.status, PARAM_FREE);
  EXPECT_DOUBLE_EQ(d2.value, 0.8);
  EXPECT_EQ(d2.has_initial_value, 1);
  // A link that was never stated has a different status from the link of a to F1, which was stated
  // and held at 0.
  EXPECT_EQ(record(0, KIND_SLOPE, 1).status, PARAM_NOT_IN_MODEL);  // a on F2
  EXPECT_EQ(record(0, KIND_LATENT_COV, 0).status, PARAM_FIXED_ONE);
  // Covariance records hold the lower triangle by rows: the variance of F1, the covariance, then
  // the variance of F2.
  EXPECT_EQ(record(0, KIND_LATENT_COV, 1).status, PARAM_FREE);
  EXPECT_DOUBLE_EQ(record(0, KIND_LATENT_COV, 1).value, 0.3);
  // Two loadings held at 0, one note.
  EXPECT_EQ(count(MSG_LOADING_FIXED_ZERO), 1);
  EXPECT_EQ(state_->model_block.free_latent_covariances, 1);
}

TEST_F(ParameterLayoutTest, TwoGroupsWithItemATiedAcrossThem) {
  set_items({{"a", TWOP, 2}, {"b", TWOP, 2}});
  set_groups({"1", "2"}, {{2, 2}, {2, 2}});
  add_statement("FACTOR F -> a b;");
  // The entry names no parameter kinds, and both the intercept and the slope of a are tied.
  add_equality({EqualityEntry(9, {"a"})});
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  const ModelStructure &m = state_->structure;
  // One row per group, one cell per item. Equal nonzero identifiers make one class and 0 means
  // untied, so a is in class 1 in both groups and b is in none.
  EXPECT_EQ(Numbers(m.identifiers[IDS_INTERCEPTS], m.identifiers[IDS_INTERCEPTS] + 4), (Numbers{1, 0, 1, 0}));
  EXPECT_EQ(Numbers(m.identifiers[IDS_SLOPES], m.identifiers[IDS_SLOPES] + 4), (Numbers{2, 0, 2, 0}));
  // Free: a's intercept 0 and slope 1 (both groups), b's 2, 3 in group 1 and 4, 5
  // in group 2. Slots: 6 held at 0, 7 held at 1, 8 placeholders, then each group's
  // variance and mean: 9, 10 and 11, 12.
  EXPECT_EQ(numbers_of(0, KIND_INTERCEPT), (Numbers{0, 8, 2, 8}));
  EXPECT_EQ(numbers_of(1, KIND_INTERCEPT), (Numbers{0, 8, 4, 8}));
  EXPECT_EQ(numbers_of(0, KIND_SLOPE), (Numbers{1, 3}));
  EXPECT_EQ(numbers_of(1, KIND_SLOPE), (Numbers{1, 5}));
  EXPECT_EQ(numbers_of(1, KIND_GUESSING), (Numbers{6, 6}));
  EXPECT_EQ(numbers_of(1, KIND_CEILING), (Numbers{7, 7}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_COV), (Numbers{9}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_MEAN), (Numbers{10}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_COV), (Numbers{11}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_MEAN), (Numbers{12}));
  EXPECT_EQ(state_->model_block.free_parameter_count, 6);
  // 6 free, 3 shared slots, and a variance and a mean for each of two groups: 6 + 3 + 4 = 13.
  EXPECT_EQ(state_->model_block.parameter_count, 13);
  // Several groups: each GroupRecord carries its own arrays.
  const GroupRecord &g2 = state_->group_model.groups[1];
  EXPECT_EQ(g2.parameter_arrays[KIND_INTERCEPT], group(1).records[KIND_INTERCEPT]);
  // Indexed by item, then by factor or category, so these cells are b's slope and b's first
  // intercept in group 2.
  EXPECT_EQ(g2.slope_numbers[1][0], 5);
  EXPECT_EQ(g2.intercept_numbers[1][0], 4);
  EXPECT_EQ(g2.cov_numbers[0], 11);
  // With several groups the block's own pointers stay null, unlike in the one-group test.
  EXPECT_EQ(state_->model_block.parameter_arrays[KIND_SLOPE], nullptr);
}

TEST_F(ParameterLayoutTest, AbsentCategoriesShortenAGroupsInterceptsAndFixedSlopesStayOutOfTheirClass) {
  set_items({{"a", GRADED, 3}, {"b", TWOP, 2}});
  // Item a shows three categories in group 1 but two in group 2, which gives 3 + 2 = 5 intercept
  // records against 2 + 2 = 4.
  set_groups({"1", "2"}, {{3, 2}, {2, 2}});
  add_equality({EqualityEntry(9, {"b"}).kinds({1})});
  build_structure();
  // The steps run one by one because the status below has to change after the records exist and
  // before they are numbered.
  ASSERT_EQ(check_model_and_constraints(state_), 0) << ::testing::PrintToString(numbers());
  ASSERT_EQ(allocate_parameter_records(state_), 0);
  EXPECT_EQ(group(0).record_counts[KIND_INTERCEPT], 5);
  EXPECT_EQ(group(1).record_counts[KIND_INTERCEPT], 4);
  // b's slope is one class over the groups; hold it fixed in group 2.
  state_->structure.group_parameters[1].records[KIND_SLOPE][1].status = PARAM_FIXED_VALUE;
  ASSERT_EQ(number_model_parameters(state_), 0);
  const int32_t tied = group(0).numbers[KIND_SLOPE][1];
  EXPECT_LT(tied, state_->model_block.free_parameter_count);
  // The fixed member leaves the class and takes a slot past the free numbers, while group 1 keeps
  // a free number for the same slope.
  EXPECT_GE(group(1).numbers[KIND_SLOPE][1], state_->model_block.free_parameter_count);
}

}  // namespace
}  // namespace model_test
