// The per-item tables: item information with its joined category values, the
// parameter estimates after the fit and the starting values, for small models
// whose rows are worked out by hand; items listed model by model; one table per
// group; a failed column discarding only that group's table.
#include <gtest/gtest.h>

#include "engine/results/table_builders.h"
#include "include/missing_values.h"
#include "tests/engine_tables/table_fixture.h"

namespace tabletest {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;
// Marks a value that is not available. It shows as "." in the cells of the expected rows.
constexpr double M = MISSING_STANDARD;

// Codes of the response models as the item records and the model list use them. They are not
// contiguous: GPC is 8, so a new name needs its value written out.
enum { ONEP = 1, TWOP = 2, THREEP = 3, FOURP = 4, GRADED = 5, GPC = 8 };

// Items a (graded, 3 levels), bb (2PL) and c (graded, 3 levels), listed with the
// graded items first.
void three_items(TableFixture &f) {
  // The second list gives the order in which the tables go through the models. Item bb stands
  // between a and c here but comes last in the rows, because TWOP follows GRADED.
  f.set_items({{"a", GRADED, 3, "first"}, {"bb", TWOP, 2, ""}, {"c", GRADED, 3, "third"}}, {GRADED, TWOP});
  f.set_level_texts({{"1", "2", "10"}, {"0", "1"}, {"x", "yy", "z"}}, 4);
}

TEST(ItemInfoTable, ListsItemsModelByModelWithTheirValues) {
  TableFixture f;
  three_items(f);
  ASSERT_EQ(build_item_info_table(&f.state), 0);
  const TableView t = f.table(u"ItemInfo");
  EXPECT_EQ(t.title, "m806");
  EXPECT_EQ(t.column_names(), (Names{"ResModel", "Item", "Label", "Levels", "Values"}));
  EXPECT_EQ(t.columns[0].header, "m84b");
  EXPECT_EQ(t.columns[0].width, 7);
  EXPECT_EQ(t.columns[1].header, "m83e");
  // The Item and Label columns are as wide as their longest texts: 2 for "bb", and 5 for "first"
  // and "third".
  EXPECT_EQ(t.columns[1].width, 2);
  EXPECT_EQ(t.columns[2].header, "m84e");
  EXPECT_EQ(t.columns[2].width, 5);
  EXPECT_EQ(t.columns[3].kind, COLUMN_INT32);
  EXPECT_EQ(t.columns[3].header, "m82a");
  EXPECT_EQ(t.columns[4].header, "m82f");
  // Widest item: "1 2 10" and "x yy z", each level's length plus one: 7.
  EXPECT_EQ(t.columns[4].width, 7);
  EXPECT_EQ(item_values_text_width(&f.state), 7);
  // Item bb has no label, but the column exists because the others have one, so its cell is empty.
  EXPECT_EQ(t.rows, (Rows{{"m8d3", "a", "first", "3", "1 2 10"},
                          {"m8d3", "c", "third", "3", "x yy z"},
                          {"m8d0", "bb", "", "2", "0 1"}}));
  EXPECT_EQ(f.created[0].layout_flag, 0);
}

// The model column needs more than one response model and the label column at least one label.
// Code that reads columns by position must allow for this: Values is column 4 in the test above
// and column 2 here.
TEST(ItemInfoTable, OneResponseModelWithoutLabelsHasNeitherColumn) {
  TableFixture f;
  f.set_items({{"a", GRADED, 3}, {"b", GRADED, 2}});
  f.set_level_texts({{"1", "2", "3"}, {"n", "y"}}, 1);
  ASSERT_EQ(build_item_info_table(&f.state), 0);
  const TableView t = f.table(u"ItemInfo");
  EXPECT_EQ(t.column_names(), (Names{"Item", "Levels", "Values"}));
  EXPECT_EQ(t.rows, (Rows{{"a", "3", "1 2 3"}, {"b", "2", "n y"}}));
}

TEST(ItemInfoTable, EachGroupListsTheCategoriesPresentInIt) {
  TableFixture f;
  three_items(f);
  f.set_groups({"north", "south"});
  // Each inner list holds the zero-based levels of one item that occur in the group, in item order
  // and not in the order of the rows.
  f.set_group_categories(0, {{0, 1, 2}, {0, 1}, {0, 1, 2}});
  f.set_group_categories(1, {{0, 2}, {0, 1}, {1, 2}});
  ASSERT_EQ(build_item_info_table(&f.state), 0);
  const TableView north = f.table(u"ItemInfo", 0);
  const TableView south = f.table(u"ItemInfo", 1);
  EXPECT_EQ(north.column_names(), (Names{"g", "ResModel", "Item", "Label", "Levels", "Values"}));
  EXPECT_TRUE(north.columns[0].group);
  EXPECT_EQ(north.columns[0].header, "g");
  // With groups the title uses another message, m807 in place of m806, and the group's value
  // follows it.
  EXPECT_EQ(north.title, "m807 g=north");
  EXPECT_EQ(south.title, "m807 g=south");
  EXPECT_EQ(north.rows, (Rows{{"north", "m8d3", "a", "first", "3", "1 2 10"},
                              {"north", "m8d3", "c", "third", "3", "x yy z"},
                              {"north", "m8d0", "bb", "", "2", "0 1"}}));
  // Both the level count and the values follow the group. Item a has levels 0 and 2 in south,
  // which gives the count 2 and the texts "1" and "10".
  EXPECT_EQ(south.rows, (Rows{{"south", "m8d3", "a", "first", "2", "1 10"},
                              {"south", "m8d3", "c", "third", "2", "yy z"},
                              {"south", "m8d0", "bb", "", "2", "0 1"}}));
  // There are two groups, so no table may exist at index 2.
  EXPECT_EQ(f.find(u"ItemInfo", 2), nullptr);
}

TEST(ItemInfoTable, ValuesPastTheLimitAreCutAndEndInDots) {
  // Levels "v000", "v001", ... joined by blanks: n levels take 5n - 1 characters.
  for (int n : {204, 205, 300}) {
    std::vector<std::string> texts;
    std::string joined;
    for (int k = 0; k < n; ++k) {
      char text[16];
      std::snprintf(text, sizeof text, "v%03d", k);
      texts.push_back(text);
      joined += (k > 0 ? " " : "") + std::string(text);
    }
    std::string expected = joined;
    // A text of exactly 1024 characters is cut too. With 205 levels it ends in "v204", and the
    // dots replace the last three characters, giving "v...".
    if (expected.size() >= 1024) {
      expected.resize(1024);
      expected.replace(1021, 3, "...");
    }
    TableFixture f;
    f.set_items({{"many", GRADED, n}});
    f.set_level_texts({texts}, 6);
    ASSERT_EQ(build_item_info_table(&f.state), 0);
    const TableView t = f.table(u"ItemInfo");
    // The width counts one character more for each level than the text needs and stops at the
    // limit: 1020 for 204 levels, and 1024 for 205, where 5n would be 1025.
    EXPECT_EQ(t.columns[2].width, std::min(5 * n, 1024)) << n;
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0][2], expected) << n;
  }
}

// Five one-factor items of four models. Parameter numbers, free first:
//   p3 (3PL):    guessing 0, intercept 1, slope 2
//   g4 (graded): intercepts 3 4 5, slope 6
//   g2 (graded): intercept 7, slope 8
//   t2 (2PL):    intercept 9, slope 10, guessing held at 0.25 (17)
//   f4 (4PL):    ceiling 11, guessing 12, intercept 13, slope 14
// Held: ceiling 1.0 (15), guessing 0.0 (16).
void mixed_models(TableFixture &f) {
  f.set_items({{"p3", THREEP, 2}, {"g4", GRADED, 4}, {"g2", GRADED, 2}, {"t2", TWOP, 2}, {"f4", FOURP, 2}},
              {THREEP, GRADED, TWOP, FOURP});
  // One number per item, each an index into the parameter vector. The two graded items share the
  // held 0.0 at index 16, while t2 has its own held value at 17.
  f.set_numbers(KIND_GUESSING, {0, 16, 16, 17, 12});
  f.set_numbers(KIND_CEILING, {15, 15, 15, 15, 11});
  // An item takes as many slots as it has levels, and -1 fills the last. So p3 has {1, -1} and g4
  // has {3, 4, 5, -1}; a missing filler would shift the items that follow.
  f.set_numbers(KIND_INTERCEPT, {1, -1, 3, 4, 5, -1, 7, -1, 9, -1, 13, -1});
  f.set_numbers(KIND_SLOPE, {2, 6, 8, 10, 14});
  // Fifteen free values come first and the three held ones after them. The second and third lists
  // are the standard errors and the probabilities, which are missing for held parameters.
  f.set_vector(15,
               {1e-17, 0.75, 1.5, -2, 0, 2, 2, 0.1875, 0.75, -0.625, 1.25, 0.875, 0.125, 0.5, 0.25, 1, 0, 0.25},
               {0.125, 0.0625, 0.5, 0.1, 0.2, 0.3, 0.4, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, M, M, M},
               {0.5, 0.25, 0.001, 0.9, 0.8, 0.7, 0.6, 0.11, 0.12, 0.13, 0.14, 0.15, 0.16, 0.17, 0.18, M, M, M});
  // Thresholds after the fit: intercept over slope, with their own errors.
  f.set_item_work({{0.5, M}, {-1, 0, 1, M}, {0.25, M}, {-0.5, M}, {2, M}},
                  {{0.375, M}, {0.5, 0.625, 0.75, M}, {1.5, M}, {2.5, M}, {3.5, M}},
                  {{0.0625, M}, {0.03125, 0.5, 0.25, M}, {0.75, M}, {0.875, M}, {0.125, M}});
  // Static because the state keeps the pointer after this function returns. The values repeat the
  // slopes of the vector, at indexes 2, 6, 8, 10 and 14.
  static double slopes[5] = {1.5, 2, 0.75, 1.25, 0.25};
  f.state.planes.slopes = slopes;
}

TEST(ParameterEstimatesTable, OneFactorRowsOfEachModel) {
  TableFixture f;
  mixed_models(f);
  ASSERT_EQ(build_parameter_estimates_table(&f.state), 0);
  const TableView t = f.table(u"ParameterEstimates");
  EXPECT_EQ(t.title, "m80e");
  EXPECT_EQ(t.column_names(), (Names{"ResModel", "Item", "Parameter", "Estimate", "StdErr", "Probt"}));
  EXPECT_EQ(t.columns[2].width, 12);
  EXPECT_EQ(t.columns[2].header, "m843");
  EXPECT_EQ(t.columns[3].header, "m844");
  EXPECT_EQ(t.columns[4].header, "m846");
  EXPECT_EQ(t.columns[5].header, "m847");
  // An item's rows run ceiling, guessing, thresholds, slope. Thresholds are numbered when there
  // are several, so g4 has "m8c4 1" to "m8c4 3" and the two-level g2 has a plain m8c9. Doubles
  // print with 17 digits, which turns the error 0.4 into 0.40000000000000002.
  const Rows expected = {
      // A guessing estimate below 1e-16 shows as 0; the held ceiling at 1 has no row.
      {"m8d1", "p3", "m8c1", "0", "0.125", "0.5"},
      {"m8d1", "p3", "m8cd", "0.5", "0.375", "0.0625"},
      {"m8d1", "p3", "m8ce", "1.5", "0.5", "0.001"},
      {"m8d3", "g4", "m8c4 1", "-1", "0.5", "0.03125"},
      {"m8d3", "g4", "m8c4 2", "0", "0.625", "0.5"},
      {"m8d3", "g4", "m8c4 3", "1", "0.75", "0.25"},
      {"m8d3", "g4", "m8ce", "2", "0.40000000000000002", "0.59999999999999998"},
      {"m8d3", "g2", "m8c9", "0.25", "1.5", "0.75"},
      {"m8d3", "g2", "m8ce", "0.75", "0.02", "0.12"},
      // A guessing parameter held at 0.25 is shown, with no error.
      {"m8d0", "t2", "m8c1", "0.25", ".", "."},
      {"m8d0", "t2", "m8cd", "-0.5", "2.5", "0.875"},
      {"m8d0", "t2", "m8ce", "1.25", "0.040000000000000001", "0.14000000000000001"},
      {"m8d2", "f4", "m8c2", "0.875", "0.050000000000000003", "0.14999999999999999"},
      {"m8d2", "f4", "m8c1", "0.125", "0.059999999999999998", "0.16"},
      {"m8d2", "f4", "m8cd", "2", "3.5", "0.125"},
      {"m8d2", "f4", "m8ce", "0.25", "0.080000000000000002", "0.17999999999999999"},
  };
  EXPECT_EQ(t.rows, expected);
}

// Uses the same model as the test above, so the two lists of rows can be compared. The threshold
// of p3 is 0.75 / 1.5 = 0.5 here as well, but it is worked out from the vector and has no error
// columns.
TEST(ParameterEstimatesTable, StartingValuesOfEachModel) {
  TableFixture f;
  mixed_models(f);
  ASSERT_EQ(build_parameter_estimates_init_table(&f.state), 0);
  const TableView t = f.table(u"ParameterEstimatesInit");
  EXPECT_EQ(t.title, "m814");
  EXPECT_EQ(t.column_names(), (Names{"ResModel", "Item", "Parameter", "Estimate"}));
  // Thresholds are the intercepts over the slope; only free asymptotes have rows,
  // and every graded threshold is numbered.
  const Rows expected = {
      {"m8d1", "p3", "m8c1", "0"},      {"m8d1", "p3", "m8cd", "0.5"},    {"m8d1", "p3", "m8ce", "1.5"},
      {"m8d3", "g4", "m8c4 1", "-1"},   {"m8d3", "g4", "m8c4 2", "0"},    {"m8d3", "g4", "m8c4 3", "1"},
      {"m8d3", "g4", "m8ce", "2"},      {"m8d3", "g2", "m8c4 1", "0.25"}, {"m8d3", "g2", "m8ce", "0.75"},
      {"m8d0", "t2", "m8cd", "-0.5"},   {"m8d0", "t2", "m8ce", "1.25"},   {"m8d2", "f4", "m8c2", "0.875"},
      {"m8d2", "f4", "m8c1", "0.125"},  {"m8d2", "f4", "m8cd", "2"},      {"m8d2", "f4", "m8ce", "0.25"},
  };
  EXPECT_EQ(t.rows, expected);
}

TEST(ParameterEstimatesTable, HeldAsymptotesOffTheirDefaultsAreShownAfterTheFitOnly) {
  struct Case {
    double ceiling, guessing;
    Rows final_rows;
  };
  // A held ceiling of 1 and a held guessing of 0 have no effect on the model and get no row. Any
  // other held value, such as 0.875 or 0.25, is listed with missing errors.
  const Case cases[] = {
      {1.0, 0.0, {{"h", "m8cd", "0.5", ".", "."}, {"h", "m8ce", "1", ".", "."}}},
      {0.875, 0.0, {{"h", "m8c2", "0.875", ".", "."}, {"h", "m8cd", "0.5", ".", "."}, {"h", "m8ce", "1", ".", "."}}},
      {1.0, 0.25, {{"h", "m8c1", "0.25", ".", "."}, {"h", "m8cd", "0.5", ".", "."}, {"h", "m8ce", "1", ".", "."}}},
  };
  for (const Case &c : cases) {
    TableFixture f;
    f.set_items({{"h", FOURP, 2}});
    // Free: intercept 0, slope 1; held: ceiling 2, guessing 3.
    f.set_numbers(KIND_CEILING, {2});
    f.set_numbers(KIND_GUESSING, {3});
    f.set_numbers(KIND_INTERCEPT, {0, -1});
    f.set_numbers(KIND_SLOPE, {1});
    // No errors are passed, so the free slope also shows "." in both error columns.
    f.set_vector(2, {0.5, 1, c.ceiling, c.guessing});
    f.set_item_work({{0.5, M}}, {{M, M}}, {{M, M}});
    ASSERT_EQ(build_parameter_estimates_table(&f.state), 0);
    EXPECT_EQ(f.table(u"ParameterEstimates").rows, c.final_rows) << c.ceiling << " " << c.guessing;
    ASSERT_EQ(build_parameter_estimates_init_table(&f.state), 0);
    // The starting table is the same in all three cases, because a held ceiling or guessing
    // parameter has no row there whatever its value.
    EXPECT_EQ(f.table(u"ParameterEstimatesInit").rows, (Rows{{"h", "m8cd", "0.5"}, {"h", "m8ce", "1"}}));
  }
}

// The intercept is 0.5, so dividing by the slope would give infinity. The cell must be missing
// instead, and the slope itself is still listed as 0.
TEST(ParameterEstimatesTable, AZeroStartingSlopeGivesAMissingThreshold) {
  TableFixture f;
  f.set_items({{"z", TWOP, 2}});
  f.set_numbers(KIND_GUESSING, {3});
  f.set_numbers(KIND_CEILING, {2});
  f.set_numbers(KIND_INTERCEPT, {0, -1});
  f.set_numbers(KIND_SLOPE, {1});
  f.set_vector(2, {0.5, 0.0, 1.0, 0.0});
  // Set to zero like the slope at index 1 of the vector, so the two places that hold the slope
  // agree.
  static double slopes[1] = {0.0};
  f.state.planes.slopes = slopes;
  ASSERT_EQ(build_parameter_estimates_init_table(&f.state), 0);
  EXPECT_EQ(f.table(u"ParameterEstimatesInit").rows, (Rows{{"z", "m8cd", "."}, {"z", "m8ce", "0"}}));
}

// With two factors there is no single slope to divide by, so the intercept is shown with its sign
// changed: 0.5 becomes -0.5 and -1.25 becomes 1.25.
TEST(ParameterEstimatesTable, SeveralFactorsShowNegatedInterceptsAndNoSlopes) {
  TableFixture f;
  f.model.factor_count = 2;
  f.set_items({{"g3", GRADED, 3}, {"b", GRADED, 2}});
  // Free: g3 intercepts 0 1, slopes 2 3; b intercept 4, slopes 5 6. Held: 7 (1.0), 8 (0.0).
  f.set_numbers(KIND_GUESSING, {8, 8});
  f.set_numbers(KIND_CEILING, {7, 7});
  f.set_numbers(KIND_INTERCEPT, {0, 1, -1, 4, -1});
  // Each item has one slope number per factor, in item order: 2 and 3 for g3, then 5 and 6 for b.
  f.set_numbers(KIND_SLOPE, {2, 3, 5, 6});
  f.set_vector(7, {0.5, -1.25, 1, 0.5, 2, 0.75, 0.25, 1, 0}, {0.125, 0.25, 0.1, 0.1, 0.375, 0.1, 0.1, M, M},
               {0.5, 0.0625, 0.2, 0.2, 0.75, 0.2, 0.2, M, M});
  ASSERT_EQ(build_parameter_estimates_table(&f.state), 0);
  // The errors come straight from the vector at the intercept's own index, since changing the sign
  // does not change them. For b that is index 4, with 0.375 and 0.75.
  EXPECT_EQ(f.table(u"ParameterEstimates").rows, (Rows{{"g3", "m8c6 1", "-0.5", "0.125", "0.5"},
                                                       {"g3", "m8c6 2", "1.25", "0.25", "0.0625"},
                                                       {"b", "m8cb", "-2", "0.375", "0.75"}}));
  ASSERT_EQ(build_parameter_estimates_init_table(&f.state), 0);
  EXPECT_EQ(f.table(u"ParameterEstimatesInit").rows,
            (Rows{{"g3", "m8c6 1", "-0.5"}, {"g3", "m8c6 2", "1.25"}, {"b", "m8cb", "-2"}}));
}

TEST(ParameterEstimatesTable, PartialCreditStepsFollowTheFirstCategory) {
  TableFixture f;
  f.model.partial_credit_family = 1;
  f.set_items({{"p", GPC, 3}, {"q", GPC, 2}});
  // Free: p steps 0 1 (its first intercept is held at 0: 6), slope 2; q step 3, slope 4.
  // Held: 5 (1.0), 6 (0.0).
  f.set_numbers(KIND_GUESSING, {6, 6});
  f.set_numbers(KIND_CEILING, {5, 5});
  // Here the first slot of an item is the held one and no -1 closes the list, the reverse of the
  // graded layout. Both items point to the same held zero at index 6.
  f.set_numbers(KIND_INTERCEPT, {6, 0, 1, 6, 3});
  f.set_numbers(KIND_SLOPE, {2, 4});
  f.set_vector(5, {-0.5, 1, 0.5, 0.75, 1.5, 1, 0});
  // The first category has no step, so its slot is missing in all three lists and gives no row.
  f.set_item_work({{M, -1, 2}, {M, 0.5}}, {{M, 0.25, 0.5}, {M, 0.125}}, {{M, 0.5, 0.25}, {M, 0.75}});
  ASSERT_EQ(build_parameter_estimates_table(&f.state), 0);
  // Steps are numbered from the second category on, and the single step of q has the unnumbered
  // m8ca. The slopes show "." because set_vector was given no errors, while the steps have theirs
  // from the item records.
  EXPECT_EQ(f.table(u"ParameterEstimates").rows, (Rows{{"p", "m8c5 1", "-1", "0.25", "0.5"},
                                                       {"p", "m8c5 2", "2", "0.5", "0.25"},
                                                       {"p", "m8ce", "0.5", ".", "."},
                                                       {"q", "m8ca", "0.5", "0.125", "0.75"},
                                                       {"q", "m8ce", "1.5", ".", "."}}));
  // The starting steps are the free ones too, over the slope.
  ASSERT_EQ(build_parameter_estimates_init_table(&f.state), 0);
  // The steps are divided by the slope: -0.5 / 0.5 = -1 and 1 / 0.5 = 2 for p, then 0.75 / 1.5 =
  // 0.5 for q. In this table they carry the label m8cd without a number.
  EXPECT_EQ(f.table(u"ParameterEstimatesInit").rows,
            (Rows{{"p", "m8cd", "-1"}, {"p", "m8cd", "2"}, {"p", "m8ce", "0.5"}, {"q", "m8cd", "0.5"},
                  {"q", "m8ce", "1.5"}}));
}

// One 2PL item t in groups north and south sharing the slope: intercepts 0 and 2,
// slope 1; guessing and ceiling held (3 and 4).
struct TwoGroupNumbers {
  int32_t north_intercepts[2] = {0, -1}, south_intercepts[2] = {2, -1}, slope[1] = {1}, held[2] = {3, 4};
  // These pointers lead into the same object, so a copy of the struct would still point at the
  // original. Pass it by reference and keep it alive as long as a fixture uses it.
  int32_t *intercepts[2] = {north_intercepts, south_intercepts};
  int32_t *slopes[2] = {slope, slope};
};

void two_group_item(TableFixture &f, TwoGroupNumbers &numbers) {
  f.set_items({{"t", TWOP, 2}});
  f.set_level_texts({{"0", "1"}}, 1);
  f.set_groups({"north", "south"});
  f.set_group_categories(0, {{0, 1}});
  f.set_group_categories(1, {{0, 1}});
  for (int g = 0; g < 2; ++g) {
    // The group expects an array with one pointer per item. With a single item, the address of one
    // element serves as that array.
    f.groups[g].intercept_numbers = &numbers.intercepts[g];
    f.groups[g].slope_numbers = &numbers.slopes[g];
    f.groups[g].guessing_numbers = numbers.held;
    // The held numbers are adjacent: element 0 is the guessing parameter at index 3, and element 1
    // is the ceiling at index 4.
    f.groups[g].ceiling_numbers = numbers.held + 1;
  }
  // North's threshold is 0.5 / 0.25 = 2 and south's is -0.25 / 0.25 = -1. The different signs show
  // at once if a group reads the other's intercept.
  f.set_vector(3, {0.5, 0.25, -0.25, 0, 1});
}

TEST(ParameterEstimatesTable, EachGroupReadsItsOwnParameterNumbers) {
  TableFixture f;
  TwoGroupNumbers numbers;
  two_group_item(f, numbers);
  ASSERT_EQ(build_parameter_estimates_init_table(&f.state), 0);
  const TableView north = f.table(u"ParameterEstimatesInit", 0);
  const TableView south = f.table(u"ParameterEstimatesInit", 1);
  EXPECT_EQ(north.title, "m813 g=north");
  EXPECT_EQ(south.title, "m813 g=south");
  EXPECT_EQ(north.column_names(), (Names{"g", "Item", "Parameter", "Estimate"}));
  EXPECT_EQ(north.rows, (Rows{{"north", "t", "m8cd", "2"}, {"north", "t", "m8ce", "0.25"}}));
  // The slope row equals north's because both groups hold the number 1 for it.
  EXPECT_EQ(south.rows, (Rows{{"south", "t", "m8cd", "-1"}, {"south", "t", "m8ce", "0.25"}}));
  ASSERT_EQ(build_parameter_estimates_table(&f.state), 0);
  EXPECT_EQ(f.table(u"ParameterEstimates", 1).title, "m80d g=south");
}

TEST(ItemTables, AFailedColumnDiscardsOnlyThatGroupsTable) {
  // Declared outside the loops because each fixture keeps pointers into it.
  TwoGroupNumbers numbers;
  using Builder = int (*)(EngineState *);
  struct Case {
    const char16_t *name;
    Builder build;
    // Counts the group column, which is why ItemInfo has 4 here. The single unlabelled item adds
    // neither a model nor a label column.
    int columns;  // of one group's table
  };
  const Case cases[] = {{u"ItemInfo", build_item_info_table, 4},
                        {u"ParameterEstimates", build_parameter_estimates_table, 6},
                        {u"ParameterEstimatesInit", build_parameter_estimates_init_table, 4}};
  for (const Case &c : cases) {
    // Column calls are counted across both tables, so the numbers below c.columns fall in north
    // and the rest in south. For ItemInfo, 5 is the second column of south's table.
    for (int failing = 0; failing < 2 * c.columns; ++failing) {
      TableFixture f;
      two_group_item(f, numbers);
      f.fail_column = failing;
      EXPECT_EQ(c.build(&f.state), -1);
      const bool first_group_built = failing >= c.columns;
      // North's table stays when south's fails, although the builder returns -1. A caller cannot
      // take -1 to mean that nothing was built.
      EXPECT_EQ(f.find(c.name, 0) != nullptr, first_group_built) << failing;
      EXPECT_EQ(f.find(c.name, 1), nullptr) << failing;
      // No table is begun after the failure.
      EXPECT_EQ(f.created.size(), first_group_built ? 2u : 1u) << failing;
    }
  }
}

TEST(ItemTables, NoTablesWithoutItemRecordsOrATableSet) {
  TableFixture f;
  // The count alone must not lead the builders to read records that do not exist.
  f.model.item_count = 2;  // items counted but no records
  EXPECT_EQ(build_item_info_table(&f.state), -1);
  EXPECT_EQ(build_parameter_estimates_table(&f.state), -1);
  // Supplies the records, so that the missing table set is the reason for the failures below.
  three_items(f);
  f.state.table_set = nullptr;
  EXPECT_EQ(build_item_info_table(&f.state), -1);
  EXPECT_EQ(build_parameter_estimates_init_table(&f.state), -1);
  f.state.table_set = f.set();
}

}  // namespace
}  // namespace tabletest
