// Item fit from the scores in the stored rows, against the statistics recomputed
// from their definition on observations expanded one per frequency unit: score
// groups, observed and expected proportions, chi-squares, degrees of freedom and
// probabilities, with FREQ and WEIGHT; and the conditions under which item fit is
// refused, each with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/item_fit/item_fit.h"
#include "include/missing_values.h"
#include "tests/item_fit/item_fit_fixture.h"

namespace itemfittest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr uint32_t MSG_NOT_ALL_BINARY = 0x863ff8e4u;
constexpr uint32_t MSG_FEWER_THAN_ITEMS = 0x863ff8e5u;
// The first pair is expected when there are 0 or 1 usable observations, the second when there are
// more but still too few. The forms for a group also name the group variable and its value.
constexpr uint32_t MSG_TOO_FEW_ONE = 0x863ff8f5u;
constexpr uint32_t MSG_TOO_FEW_ONE_IN_GROUP = 0x863ff8f6u;
constexpr uint32_t MSG_TOO_FEW = 0x863ff8f7u;
constexpr uint32_t MSG_TOO_FEW_IN_GROUP = 0x863ff8f8u;
constexpr uint32_t MSG_STATISTIC_MISSING = 0x863ff92au;
constexpr int SEVERITY_WARNING = 3, SEVERITY_ERROR = 4;

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Responses drawn from the items at theta; the score is theta itself, so every
// row has a score of its own.
std::vector<RowSpec> simulated_rows(const std::vector<ItemSpec> &items, int count, unsigned seed, bool frequencies,
                                    bool weights) {
  // A fixed seed repeats the same rows from run to run, but the standard leaves the distributions'
  // algorithms to the library. Tests should compare with the reference on the same rows and not
  // with numbers copied from one run.
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::vector<RowSpec> rows;
  for (int r = 0; r < count; ++r) {
    RowSpec row;
    row.score = normal(random);
    for (const ItemSpec &item : items) {
      const double z = item.a * row.score - item.tau;
      const double p = item.c + (item.d - item.c) * (item.link == 1 ? 0.5 * std::erfc(-z / std::sqrt(2.0)) : logistic(z));
      // Responses are drawn as 0 or 1 whatever the item's number of levels, so a test with a
      // graded item has to replace them.
      row.x.push_back(uniform(random) < p ? 1 : 0);
    }
    // The draw lies in [0, 1), so frequencies run from 1 to 4: 0.6 gives 1 + 2 = 3. This draw and
    // the one for the weight advance the generator, so switching either on also changes the rows
    // that follow.
    if (frequencies) row.frequency = 1 + static_cast<int>(uniform(random) * 4);
    if (weights) row.weight = 0.5 + 2.0 * uniform(random);
    rows.push_back(row);
  }
  return rows;
}

// Compares one group's results with the reference for the same group and K. K must be the number
// of score groups the engine used, since it bounds the reads from its arrays.
void expect_group_matches(const ItemFitGroup &fit, const GroupReference &ref, int K) {
  EXPECT_EQ(fit.usable_count, ref.N);
  for (int p = 0; p < K; ++p) {
    EXPECT_EQ(fit.sizes[p], ref.sizes[p]) << "score group " << p;
    // Sizes are whole numbers and must be equal, but weights are sums of fractions that may be
    // added in another order, so they get a relative tolerance.
    EXPECT_NEAR(fit.weights[p], ref.weights[p], 1e-12 * ref.weights[p]) << "score group " << p;
  }
  for (size_t i = 0; i < ref.items.size(); ++i) {
    const ItemReference &item = ref.items[i];
    SCOPED_TRACE("item " + std::to_string(i + 1));
    EXPECT_EQ(fit.df[i], item.binary ? item.df : 0);
    // Missing results are compared by bit pattern, so no other value passes for the standard
    // missing one.
    if (!item.binary || item.pearson_missing)
      EXPECT_EQ(missing_bits_of(fit.pearson[i]), MISSING_STANDARD_BITS);
    else
      EXPECT_NEAR(fit.pearson[i], item.pearson, 1e-9 * item.pearson);
    if (!item.binary || item.lr_missing)
      EXPECT_EQ(missing_bits_of(fit.likelihood_ratio[i]), MISSING_STANDARD_BITS);
    else
      EXPECT_NEAR(fit.likelihood_ratio[i], item.lr, 1e-9 * item.lr);
  }
}

// Five items: two logistic 2PL, a probit 2PL, a 3PL with free guessing and a
// Rasch-like item whose slope is held.
std::vector<ItemSpec> five_items() {
  std::vector<ItemSpec> items(5);
  items[0].tau = -0.5, items[0].a = 1.2;
  items[1].tau = 0.3, items[1].a = 0.8;
  items[2].tau = 0.1, items[2].a = 0.9, items[2].link = 1;
  items[3].tau = 0.6, items[3].a = 1.5, items[3].c = 0.2, items[3].free_c = true, items[3].model = 3;
  // This item keeps model code 2, so in the table it is listed with the 2PL items and ahead of the
  // 3PL item before it.
  items[4].tau = -0.2, items[4].a = 1.0, items[4].free_slope = false;
  return items;
}

struct StatisticsCase {
  const char *name;
  bool frequencies, weights;
};

class ItemFitStatistics : public ::testing::TestWithParam<StatisticsCase> {};

// Runs the engine on the stored rows, compares its arrays with the reference, then builds the
// table from the same state and checks degrees of freedom and probabilities there.
TEST_P(ItemFitStatistics, MatchTheirDefinitionOverTheExpandedObservations) {
  const StatisticsCase c = GetParam();
  ItemFitFixture f;
  f.set_model(five_items(), c.weights);
  // 37 rows do not divide evenly by 10: without frequencies, seven score groups get 4 observations
  // and three get 3.
  std::vector<RowSpec> rows = simulated_rows(f.items, 37, 11, c.frequencies, c.weights);
  // Missing responses: their rows still count for the other items.
  rows[3].x[1] = -1;
  rows[20].x[1] = -1;
  rows[8].x[4] = -1;
  // Rows that take no part: no score, left out of the fit (a weight the fit
  // refused), a frequency of 0.
  RowSpec unscored = rows[0];
  unscored.score = kNone;
  rows.push_back(unscored);
  RowSpec refused = rows[1];
  // In the cases without weights the negative weight is never stored, so this flag is what keeps
  // the row out. The score of 0.05 lies in the middle of the others, where counting the row by
  // mistake would shift the cuts.
  refused.used = false;
  refused.weight = -1.0;
  refused.score = 0.05;
  rows.push_back(refused);
  RowSpec no_frequency = rows[2];
  no_frequency.frequency = 0.0;
  // Again a central score, so a row that wrongly took part would show in the score groups.
  no_frequency.score = -0.05;
  rows.push_back(no_frequency);
  f.set_rows(rows);

  ASSERT_EQ(item_fit_from_scores(&f.state), 0);
  ASSERT_EQ(f.state.item_fit_score_groups, 10);
  const GroupReference ref = reference(f, rows, 0, 10);
  expect_group_matches(f.state.item_fit, ref, 10);
  // 2PL: 10 - 2; 3PL with free guessing: 10 - 3; held slope: 10 - 1.
  EXPECT_EQ(f.state.item_fit.df[0], 8);
  EXPECT_EQ(f.state.item_fit.df[3], 7);
  EXPECT_EQ(f.state.item_fit.df[4], 9);
  EXPECT_TRUE(f.messages.empty());

  ASSERT_EQ(build_item_fit_tables(&f.state), 0);
  const tabletest::TableView t = f.tables.table(u"ItemFit");
  ASSERT_EQ(t.rows.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const ItemReference &item = ref.items[i];
    // The 3PL item lists after the 2PL ones.
    const size_t listed = i < 3 ? i : (i == 3 ? 4 : 3);
    const std::vector<std::string> &cells = t.rows[listed];
    SCOPED_TRACE(cells[1]);
    // Without a group column, cell 2 is the degrees of freedom, cells 3 and 5 are the two
    // statistics, and cells 4 and 6 their probabilities.
    EXPECT_EQ(std::stod(cells[2]), item.df);
    EXPECT_NEAR(std::stod(cells[4]), chi_square_upper(item.pearson, item.df), 1e-9);
    EXPECT_NEAR(std::stod(cells[6]), chi_square_upper(item.lr, item.df), 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(CaseWeights, ItemFitStatistics,
                         ::testing::Values(StatisticsCase{"Rows", false, false},
                                           StatisticsCase{"Frequencies", true, false},
                                           StatisticsCase{"Weights", false, true},
                                           StatisticsCase{"FrequenciesAndWeights", true, true}),
                         [](const ::testing::TestParamInfo<StatisticsCase> &p) { return p.param.name; });

TEST(ItemFitScoreGroups, AreCutByFrequencyIntoNearlyEqualSizes) {
  struct Case {
    const char *name;
    std::vector<double> frequencies;
    std::vector<double> sizes;
  };
  // There are ten score groups, or as many as there are observations if that is fewer. The third
  // case expects the same sizes as the first, because cuts may fall inside a row: of the 5
  // observations in its first row, 3 go to the first group and 2 to the second.
  const Case cases[] = {
      {"23 rows", std::vector<double>(23, 1.0), {3, 3, 3, 2, 2, 2, 2, 2, 2, 2}},
      {"7 rows", std::vector<double>(7, 1.0), {1, 1, 1, 1, 1, 1, 1}},
      {"23 observations in 5 rows", {5, 5, 5, 4, 4}, {3, 3, 3, 2, 2, 2, 2, 2, 2, 2}},
      {"7 observations in 2 rows", {3, 4}, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ItemFitFixture f;
    f.set_model({ItemSpec{}, ItemSpec{}}, false);
    std::vector<RowSpec> rows;
    for (size_t r = 0; r < c.frequencies.size(); ++r) {
      RowSpec row;
      row.x = {static_cast<int>(r % 2), static_cast<int>((r / 2) % 2)};
      // Scores rise with the row number, so the rows are already in sorted order and the sizes can
      // be worked out by hand.
      row.score = 0.1 * static_cast<double>(r) - 1.0;
      row.frequency = c.frequencies[r];
      rows.push_back(row);
    }
    f.set_rows(rows);
    ASSERT_EQ(item_fit_from_scores(&f.state), 0);
    const int K = static_cast<int>(c.sizes.size());
    ASSERT_EQ(f.state.item_fit_score_groups, K);
    EXPECT_EQ(std::vector<double>(f.state.item_fit.sizes, f.state.item_fit.sizes + K), c.sizes);
    expect_group_matches(f.state.item_fit, reference(f, rows, 0, K), K);
  }
}

TEST(ItemFitRefusal, TooFewObservationsForTheGroupsOrTheItems) {
  struct Case {
    const char *name;
    int items;
    std::vector<double> frequencies;  // one row each
    uint32_t id;
    std::string text;
  };
  // N counts frequencies, not rows, so a single row of frequency 3 is reported as 3. The last case
  // meets the minimum of 4 and is refused by the other rule, fewer observations than items.
  const Case cases[] = {
      {"none", 2, {}, MSG_TOO_FEW_ONE, "min 4 N 0"},
      {"one", 2, {1}, MSG_TOO_FEW_ONE, "min 4 N 1"},
      {"two", 2, {1, 1}, MSG_TOO_FEW, "min 4 N 2"},
      {"three in one row", 2, {3}, MSG_TOO_FEW, "min 4 N 3"},
      {"three, a fourth with frequency 0", 2, {1, 1, 1, 0}, MSG_TOO_FEW, "min 4 N 3"},
      {"four for five items", 5, {2, 2}, MSG_FEWER_THAN_ITEMS, "m8e5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ItemFitFixture f;
    f.set_model(std::vector<ItemSpec>(static_cast<size_t>(c.items)), false);
    std::vector<RowSpec> rows;
    for (double frequency : c.frequencies) {
      RowSpec row;
      row.x.assign(static_cast<size_t>(c.items), 1);
      row.score = 0.1 * static_cast<double>(rows.size());
      row.frequency = frequency;
      rows.push_back(row);
    }
    f.set_rows(rows);
    EXPECT_EQ(item_fit_from_scores(&f.state), 1);
    // Exactly one message is expected, so a refusal must not go on to report a second reason.
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].id, c.id);
    EXPECT_EQ(f.messages[0].severity, SEVERITY_ERROR);
    EXPECT_EQ(f.messages[0].text, c.text);
  }
}

TEST(ItemFitRefusal, AGroupWithTooFewObservationsIsNamed) {
  ItemFitFixture f;
  f.set_model({ItemSpec{}, ItemSpec{}}, false);
  // Groups have to be set before the rows, because set_rows lays out a group column only if the
  // model has one by then.
  f.set_groups({"A", "B"}, {{{0, 1}, {0, 1}}, {{0, 1}, {0, 1}}});
  std::vector<RowSpec> rows;
  for (int r = 0; r < 8; ++r) {
    RowSpec row;
    row.x = {r % 2, 1};
    row.score = 0.1 * r;
    // Group A gets six observations, which is enough, and B gets two, so the refusal must come
    // from looking at the groups one by one and not at the total of 8.
    row.group = r < 6 ? 0 : 1;
    rows.push_back(row);
  }
  f.set_rows(rows);
  EXPECT_EQ(item_fit_from_scores(&f.state), 1);
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0].id, MSG_TOO_FEW_IN_GROUP);
  EXPECT_EQ(f.messages[0].text, "min 4 N 2 g=B");
  // Moving one row to A leaves B with a single observation, which calls for the other message.
  rows[6].group = 0;
  // The fixture collects messages across calls, so the first refusal has to be cleared before
  // counting again.
  f.messages.clear();
  f.set_rows(rows);
  EXPECT_EQ(item_fit_from_scores(&f.state), 1);
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0].id, MSG_TOO_FEW_ONE_IN_GROUP);
  EXPECT_EQ(f.messages[0].text, "min 4 N 1 g=B");
}

TEST(ItemFitRefusal, TwoFactorsOrNoItemFitBuildNothingAndSayNothing) {
  for (const bool two_factors : {true, false}) {
    ItemFitFixture f;
    f.set_model({ItemSpec{}, ItemSpec{}}, false, two_factors ? 2 : 1);
    // Each pass breaks one condition alone: two factors with item fit requested, then one factor
    // with item fit turned off.
    f.model.item_fit = two_factors ? 1 : 0;
    f.set_rows(simulated_rows(f.items, 20, 3, false, false));
    // Leaving item fit out is a normal result, so 0 is returned and not the 1 of a refusal.
    EXPECT_EQ(build_item_fit(&f.instance), 0);
    EXPECT_EQ(f.tables.find(u"ItemFit"), nullptr);
    EXPECT_TRUE(f.messages.empty());
  }
}

TEST(ItemFitItems, AnItemWithMoreCategoriesGetsMissingStatisticsAndAWarning) {
  ItemFitFixture f;
  std::vector<ItemSpec> items = five_items();
  items[1].levels = 3;
  items[1].model = 5;
  f.set_model(items, false);
  std::vector<RowSpec> rows = simulated_rows(items, 30, 5, false, false);
  // The simulated responses are only 0 and 1, so the graded item's are overwritten with 0, 1, 2 in
  // turn. This happens before set_rows, so the engine and the reference see the same data.
  for (size_t r = 0; r < rows.size(); ++r) rows[r].x[1] = static_cast<int>(r % 3);
  f.set_rows(rows);
  ASSERT_EQ(item_fit_from_scores(&f.state), 0);
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0].id, MSG_NOT_ALL_BINARY);
  EXPECT_EQ(f.messages[0].severity, SEVERITY_WARNING);
  expect_group_matches(f.state.item_fit, reference(f, rows, 0, 10), 10);

  ASSERT_EQ(build_item_fit_tables(&f.state), 0);
  const tabletest::TableView t = f.tables.table(u"ItemFit");
  // The graded item lists with its model: after the 2PL and before the 3PL items.
  ASSERT_EQ(t.rows.size(), 5u);
  // The row is looked up by item name, so this check does not depend on where the graded item is
  // listed.
  const std::vector<std::string> *graded = nullptr;
  for (const auto &row : t.rows)
    if (row[1] == "i2") graded = &row;
  ASSERT_NE(graded, nullptr);
  // The item keeps its row, with 0 degrees of freedom and a dot in place of both statistics and
  // both probabilities.
  EXPECT_EQ(*graded, (std::vector<std::string>{"m8d3", "i2", "0", ".", ".", ".", "."}));
}

TEST(ItemFitItems, APredictedProportionOfOneLeavesThePearsonStatisticMissing) {
  ItemFitFixture f;
  std::vector<ItemSpec> items(3);
  items[1].a = 50.0;  // P(upper) rounds to exactly 1 from a score of 1 up
  f.set_model(items, false);
  // Scores 1.5 to 2.4 put P(upper) of the second item at exactly 1; the others
  // stay below 0.2, where it is well away from 1.
  std::vector<RowSpec> rows = simulated_rows(items, 20, 9, false, false);
  // Twenty rows in ten score groups make pairs, so the four rows with high scores fill the last
  // two groups and nothing else falls there.
  for (size_t r = 0; r < rows.size(); ++r) {
    rows[r].score = r < 4 ? 1.5 + 0.3 * static_cast<double>(r) : -1.5 + 0.1 * static_cast<double>(r);
    // The observed proportion in those two groups becomes 1 like the predicted one. Their
    // likelihood ratio terms are then 0, and that statistic stays defined while Pearson's does
    // not.
    if (r < 4) rows[r].x[1] = 1;
  }
  f.set_rows(rows);
  ASSERT_EQ(item_fit_from_scores(&f.state), 0);
  const GroupReference ref = reference(f, rows, 0, 10);
  ASSERT_TRUE(ref.items[1].pearson_missing);
  EXPECT_FALSE(ref.items[1].lr_missing);
  expect_group_matches(f.state.item_fit, ref, 10);
  const auto warnings = f.messages_with(MSG_STATISTIC_MISSING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].severity, SEVERITY_WARNING);
  EXPECT_EQ(warnings[0].text, "item i2");

  ASSERT_EQ(build_item_fit_tables(&f.state), 0);
  const Rows cells = f.tables.table(u"ItemFit").rows;
  // This row starts with the item name and has no model label, so cell 4 is the likelihood ratio
  // and cell 5 its probability. Both are compared with themselves, which leaves the other cells to
  // be checked; the next line makes sure the statistic is there.
  EXPECT_EQ(cells[1], (std::vector<std::string>{"i2", "8", ".", ".", cells[1][4], cells[1][5]}));
  EXPECT_NE(cells[1][4], ".");
}

TEST(ItemFitItems, AStatisticWithoutDegreesOfFreedomHasNoProbability) {
  // Four observations make four score groups, as many as a 4PL item has free
  // parameters.
  ItemFitFixture f;
  std::vector<ItemSpec> items(2);
  // Intercept, slope, c and d are all free, so the degrees of freedom are 4 - 4 = 0.
  items[0].c = 0.1, items[0].d = 0.9, items[0].free_c = items[0].free_d = true, items[0].model = 4;
  f.set_model(items, false);
  std::vector<RowSpec> rows;
  for (int r = 0; r < 4; ++r) {
    RowSpec row;
    row.x = {r % 2, r / 2};
    row.score = 0.5 * r - 0.75;
    rows.push_back(row);
  }
  f.set_rows(rows);
  ASSERT_EQ(item_fit_from_scores(&f.state), 0);
  const GroupReference ref = reference(f, rows, 0, 4);
  expect_group_matches(f.state.item_fit, ref, 4);
  ASSERT_EQ(build_item_fit_tables(&f.state), 0);
  const Rows cells = f.tables.table(u"ItemFit").rows;
  // The two statistics are compared with themselves here, because their values were already
  // checked against the reference. What counts is the dot after each of them.
  EXPECT_EQ(cells[0], (std::vector<std::string>{"m8d2", "i1", "0", cells[0][3], ".", cells[0][5], "."}));
  EXPECT_NE(cells[0][3], ".");
  // The 2PL item's two degrees of freedom give probabilities.
  EXPECT_EQ(cells[1][1], "i2");
  EXPECT_EQ(cells[1][2], "2");
  // The second item has two free parameters, which leaves 4 - 2 = 2.
  EXPECT_NEAR(std::stod(cells[1][4]), chi_square_upper(ref.items[1].pearson, 2), 1e-12);
}

TEST(ItemFitGroups, EachGroupHasItsTableWithTheCategoriesItSees) {
  ItemFitFixture f;
  std::vector<ItemSpec> items(3);
  items[0].tau = -0.3;
  items[1].a = 1.4;
  items[2].levels = 3;
  items[2].model = 5;
  items[2].tau = 0.4;
  f.set_model(items, false);
  // Group B sees the third item's levels 0 and 2 only: a two-category item there.
  f.set_groups({"A", "B"}, {{{0, 1}, {0, 1}, {0, 1, 2}}, {{0, 1}, {0, 1}, {0, 2}}});
  std::mt19937 random(4);
  std::uniform_real_distribution<double> uniform;
  std::vector<RowSpec> rows;
  for (int r = 0; r < 26; ++r) {
    RowSpec row;
    row.group = r < 18 ? 0 : 1;
    row.score = uniform(random) * 4.0 - 2.0;
    for (const ItemSpec &item : items)
      row.x.push_back(uniform(random) < logistic(item.a * row.score - item.tau) ? 1 : 0);
    // Group A runs through all three levels of the third item. In B a drawn 1 becomes 2, so the
    // responses there stay within the categories declared for it while still depending on the
    // score.
    if (row.group == 0)
      row.x[2] = r % 3;
    else if (row.x[2] == 1)
      row.x[2] = 2;
    row.frequency = r == 25 ? 2 : 1;  // group B: 9 observations in 8 rows
    rows.push_back(row);
  }
  f.set_rows(rows);
  ASSERT_EQ(item_fit_from_scores(&f.state), 0);
  // The smallest group decides K.
  ASSERT_EQ(f.state.item_fit_score_groups, 9);
  expect_group_matches(f.state.groups[0].item_fit, reference(f, rows, 0, 9), 9);
  expect_group_matches(f.state.groups[1].item_fit, reference(f, rows, 1, 9), 9);
  EXPECT_EQ(f.state.groups[0].item_fit.df[2], 0);
  // Seen as two categories, the item is fitted in B with a free intercept and slope: 9 - 2 = 7. In
  // A it has three categories and gets 0.
  EXPECT_EQ(f.state.groups[1].item_fit.df[2], 7);
  EXPECT_EQ(f.messages_with(MSG_NOT_ALL_BINARY).size(), 1u);  // group A only

  ASSERT_EQ(build_item_fit_tables(&f.state), 0);
  // The last argument picks between tables of the same name, here one for each group in group
  // order.
  const tabletest::TableView a = f.tables.table(u"ItemFit", 0);
  const tabletest::TableView b = f.tables.table(u"ItemFit", 1);
  EXPECT_EQ(a.title, "m81c g=A");
  EXPECT_EQ(b.title, "m81c g=B");
  EXPECT_EQ(a.column_names(), (std::vector<std::string>{"g", "ResModel", "Item", "df", "PChiSq", "ProbX2",
                                                        "LRChiSq", "ProbG2"}));
  // The group value comes first in these tables and moves the other cells one to the right, so the
  // degrees of freedom are in cell 3.
  EXPECT_EQ(a.rows[2], (std::vector<std::string>{"A", "m8d3", "i3", "0", ".", ".", ".", "."}));
  EXPECT_EQ(b.rows[2][0], "B");
  EXPECT_EQ(b.rows[2][3], "7");
}

TEST(ItemFitTable, ColumnsAndTheWorkArraysReleased) {
  ItemFitFixture f;
  f.set_model(five_items(), false);
  f.set_rows(simulated_rows(f.items, 40, 21, false, false));
  // Counted after the model and rows are in place, so the difference covers only what item fit
  // itself allocates and keeps.
  const long long before = f.live_blocks();
  ASSERT_EQ(item_fit_from_scores(&f.state), 0);
  // What stays: the group's sizes, cumulative sizes, weights, two statistics and df.
  EXPECT_EQ(f.live_blocks() - before, 6);
  // A second run on the same state must replace the arrays of the first. If it kept both sets, the
  // difference would grow past 6.
  ASSERT_EQ(item_fit_from_scores(&f.state), 0);
  EXPECT_EQ(f.live_blocks() - before, 6);
  EXPECT_EQ(f.state.item_fit.usable_count, 40);  // not added up over calls

  ASSERT_EQ(build_item_fit_tables(&f.state), 0);
  const tabletest::TableView t = f.tables.table(u"ItemFit");
  EXPECT_EQ(t.title, "m81b");
  EXPECT_EQ(f.tables.created.back().layout_flag, 0);
  EXPECT_EQ(t.column_names(),
            (std::vector<std::string>{"ResModel", "Item", "df", "PChiSq", "ProbX2", "LRChiSq", "ProbG2"}));
  // Both probability columns have the header m847, so they can be told apart only by their names,
  // ProbX2 and ProbG2.
  const std::vector<std::string> headers = {"m84b", "m83e", "m86d", "m854", "m847", "m855", "m847"};
  for (size_t c = 0; c < headers.size(); ++c) {
    EXPECT_EQ(t.columns[c].header, headers[c]);
    // From the third column on, the columns hold numbers. The two before them are the model and
    // item labels.
    if (c >= 2) {
      EXPECT_EQ(t.columns[c].kind, COLUMN_DOUBLE);
      EXPECT_EQ(t.columns[c].width, 8);
    }
  }
  EXPECT_EQ(t.column(1), (std::vector<std::string>{"i1", "i2", "i3", "i5", "i4"}));
}

}  // namespace
}  // namespace itemfittest
