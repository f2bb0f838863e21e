// EQUALITY statements and the model checks of a BY group: identifier matrices of
// every shortcut, qualifier and PARM= kind worked out by hand, the classes the
// model itself adds, the refusals that leave no constraint behind, and the checks
// of the factor count.
#include "front/model/model_checks.h"
#include "front/model/model_messages.h"
#include "front/model/parameter_numbering.h"
#include "host/kernel/kernel.h"
#include "host/kernel/pools.h"
#include "tests/model_structure/model_test_support.h"

namespace model_test {
namespace {

enum { ONEP = 1, TWOP = 2, THREEP = 3, FOURP = 4, GRADED = 5, RASCH = 6, NOMINAL = 7 };
enum { BETWEEN = 1, WITHIN = 2 };
// Shortcut codes of an entry. The tests further down pass others as plain numbers: 2 and 4 to 8
// select GRADED, TWOP, THREEP, FOURP, RASCH and NOMINAL items, 11 selects all items and factors,
// and 13 selects the items of model 8.
enum { SEL_ITEMS = 1, SEL_ONEP = 3, SEL_NAMED = 9, SEL_FACTORS = 10 };
// Kind 4, passed as a plain number further down, ties the ceiling parameters.
enum { P_SLOPE = 1, P_INTERCEPT = 2, P_GUESS = 3 };
using Names = std::vector<std::string>;

class EqualityTest : public ModelTest {
 protected:
  // Returns a copy of one identifier matrix. Cells with the same non-zero number are tied and 0
  // means not tied.
  std::vector<int> ids(int matrix) const {
    const ModelStructure &m = state_->structure;
    const int G = m.layout.group_count, N = m.layout.item_count, F = state_->factor_count;
    // The list is indexed by the matrix constant, so its order must follow those constants. Slopes
    // run by group, then factor, then item. Covariances keep the lower triangle of each group row
    // by row: three factors take 6 cells, with the variances at 0, 2 and 5.
    const int sizes[] = {G * F * N, G * N, G * N, G * N, G * F * (F + 1) / 2, G * F};
    // A matrix that was not built gives an empty vector, which differs from a matrix of zeros.
    if (m.identifiers[matrix] == nullptr) return {};
    return std::vector<int>(m.identifiers[matrix], m.identifiers[matrix] + sizes[matrix]);
  }
};

// One model with its EQUALITY entries, the messages it must give and the four matrices expected
// afterwards. Every case here is accepted, so its messages are notes.
struct Case {
  const char *name;
  std::vector<Item> items;
  std::vector<std::string> groups;  // empty: one group
  std::vector<std::string> statements;
  std::vector<EqualityEntry> entries;
  std::vector<int> messages;
  std::vector<int> slopes, intercepts, covs, means;
};

const std::vector<Item> kTwoTwop = {{"i1", TWOP, 2}, {"i2", TWOP, 2}};
const std::vector<Item> kThreeTwop = {{"i1", TWOP, 2}, {"i2", TWOP, 2}, {"i3", TWOP, 2}};

// Within an entry the intercepts get their class before the slopes, so two tied items have
// intercepts 1 and slopes 2. Without a qualifier an entry ties items within the only group, but
// with several groups it ties each item across them: _ALLITEM_ over two groups gives the
// intercepts 1, 2, 1, 2 and the slopes 3, 4, 3, 4.
TEST_F(EqualityTest, IdentifierMatricesOfEveryShortcutAndQualifier) {
  // Classes that share a cell merge, so i1 i2 and i2 i3 end as one. A class of one cell ties
  // nothing: it is cleared with a message and the numbers close up, so i2 and i3 have 1 and 2.
  // Group texts match in either case, as "C" finds group c. For _ALLFACTOR_ over two groups the
  // order is mean 1 and variance 2 of F1, mean 3 and variance 4 of F2, then covariance 5.
  const Case cases[] = {
      {"two items within the one group",
       kThreeTwop,
       {},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"})},
       {},
       {2, 2, 0},
       {1, 1, 0},
       {0},
       {0}},
      {"_ALLITEM_ over two groups ties each item across them",
       kTwoTwop,
       {"1", "2"},
       {},
       {EqualityEntry(SEL_ITEMS)},
       {},
       {3, 4, 3, 4},
       {1, 2, 1, 2},
       {0, 0},
       {0, 0}},
      {"_ALLITEM_ BUT i2, one group",
       kThreeTwop,
       {},
       {},
       {EqualityEntry(SEL_ITEMS, Names{"i2"})},
       {},
       {2, 0, 2},
       {1, 0, 1},
       {0},
       {0}},
      {"two entries sharing an item merge",
       kThreeTwop,
       {},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"}), EqualityEntry(SEL_NAMED, Names{"i2", "i3"})},
       {},
       {2, 2, 2},
       {1, 1, 1},
       {0},
       {0}},
      {"a class of one cell is cleared and the rest renumbered",
       kThreeTwop,
       {},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i1"}), EqualityEntry(SEL_NAMED, Names{"i2", "i3"})},
       {MSG_EQ_WITHIN_ONE_ITEM},
       {0, 2, 2},
       {0, 1, 1},
       {0},
       {0}},
      {"PARM=(SLOPE INTERCEPT) on a THREEP and a TWOP item",
       {{"i1", THREEP, 2}, {"i2", TWOP, 2}},
       {},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).kinds({P_SLOPE, P_INTERCEPT})},
       {},
       {2, 2},
       {1, 1},
       {0},
       {0}},
      {"PARM=(INTERCEPT) alone",
       kTwoTwop,
       {},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).kinds({P_INTERCEPT})},
       {},
       {0, 0},
       {1, 1},
       {0},
       {0}},
      {"NOMINAL items tie nothing",
       {{"i1", NOMINAL, 3}, {"i2", NOMINAL, 3}},
       {},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"})},
       {},
       {0, 0},
       {0, 0},
       {0},
       {0}},
      {"_ALLONEP_ without ONEP items",
       kTwoTwop,
       {},
       {},
       {EqualityEntry(SEL_ONEP)},
       {MSG_EQ_SELECTS_NOTHING},
       {0, 0},
       {0, 0},
       {0},
       {0}},
      {"BETWEEN=(2) names the group whose value reads 2",
       kTwoTwop,
       {"1", "2"},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i1"}).qualify({BETWEEN}).between_values({2})},
       {MSG_EQ_BETWEEN_ONE_GROUP},
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       {0, 0},
       {0, 0}},
      {"BETWEEN=(b) by group value text, two of three groups",
       kTwoTwop,
       {"a", "b", "c"},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i2"}).qualify({BETWEEN}).between_texts({"C", "b"})},
       {},
       {0, 0, 0, 2, 0, 2},
       {0, 0, 0, 1, 0, 1},
       {0, 0, 0},
       {0, 0, 0}},
      {"WITHIN=(2) in two groups ties only that group",
       kTwoTwop,
       {"1", "2"},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).qualify({WITHIN}).within_values({2})},
       {},
       {0, 0, 2, 2},
       {0, 0, 1, 1},
       {0, 0},
       {0, 0}},
      {"BETWEEN in a BY group of one group ties nothing across",
       kTwoTwop,
       {},
       {},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).qualify({BETWEEN})},
       {MSG_EQ_BETWEEN_SINGLE_GROUP},
       {0, 0},
       {0, 0},
       {0},
       {0}},
      {"_ALLFACTOR_ over two groups: each factor and the pair across groups",
       kTwoTwop,
       {"1", "2"},
       {"FACTOR F1 -> i1, F2 -> i2;"},
       {EqualityEntry(SEL_FACTORS)},
       {},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0},
       {2, 5, 4, 2, 5, 4},
       {1, 3, 1, 3}},
      {"_ALLFACTOR_ in one group: one class per latent kind",
       kThreeTwop,
       {},
       {"FACTOR F1 -> i1, F2 -> i2, F3 -> i3;"},
       {EqualityEntry(SEL_FACTORS)},
       {},
       {0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0},
       {2, 3, 2, 3, 3, 2},
       {1, 1, 1}},
      {"SLOPE(F2) ties the slopes on that factor only",
       kTwoTwop,
       {},
       {"FACTOR F1 -> i1 i2, F2 -> i1 i2;"},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).kinds({P_SLOPE}).slopes_on({"F2"})},
       {},
       {0, 0, 1, 1},
       {0, 0},
       {0, 0, 0},
       {0, 0}},
  };
  for (const Case &c : cases) {
    reset();
    set_items(c.items);
    // Without group names the model keeps the single group it has after set_items.
    if (!c.groups.empty()) {
      // One row per group with the category count of each item. Here every group has all the
      // categories, so no intercept tie fails on them.
      std::vector<std::vector<int>> present(c.groups.size());
      for (auto &p : present)
        for (const Item &item : c.items) p.push_back(item.categories);
      set_groups(c.groups, present);
    }
    // Items, groups and statements are all in place before build_structure(), and the check runs
    // on what it built.
    for (const std::string &s : c.statements) add_statement(s);
    add_equality(c.entries);
    build_structure();
    // An assertion, because the matrices mean nothing when the check has failed. The messages are
    // printed to show why it did.
    ASSERT_EQ(check_model_and_constraints(state_), 0) << c.name << ::testing::PrintToString(numbers());
    EXPECT_EQ(numbers(), c.messages) << c.name;
    EXPECT_EQ(ids(IDS_SLOPES), c.slopes) << c.name;
    EXPECT_EQ(ids(IDS_INTERCEPTS), c.intercepts) << c.name;
    EXPECT_EQ(ids(IDS_LATENT_COV), c.covs) << c.name;
    EXPECT_EQ(ids(IDS_LATENT_MEANS), c.means) << c.name;
  }
}

// An entry without PARM= asks for every kind its items have, so a THREEP item tied to a TWOP item
// fails on guessing. The unknown name follows a good entry to show that one refusal drops the
// constraints of both.
TEST_F(EqualityTest, RefusedEntriesLeaveNoConstraintAndTheGroupIsNotFitted) {
  struct Refusal {
    const char *name;
    std::vector<Item> items;
    std::vector<EqualityEntry> entries;
    int message;
    std::string mentions;
  } cases[] = {
      {"guessing tied on a TWOP item",
       {{"i1", THREEP, 2}, {"i2", TWOP, 2}},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"})},
       MSG_EQ_KIND_MISSING,
       "guessing parameters"},
      {"PARM=(GUESS) on TWOP items",
       kTwoTwop,
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).kinds({P_GUESS})},
       MSG_EQ_KIND_MISSING,
       "guessing parameters"},
      {"slopes tied on a ONEP item",
       {{"i1", ONEP, 2}, {"i2", TWOP, 2}},
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"})},
       MSG_EQ_KIND_MISSING,
       "slopes"},
      {"an unknown name after a good entry",
       kTwoTwop,
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"}), EqualityEntry(SEL_NAMED, Names{"i1", "zz"})},
       MSG_EQ_NOT_ITEM_OR_FACTOR,
       "zz"},
      {"a group value without a GROUP variable",
       kTwoTwop,
       {EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).qualify({BETWEEN}).between_values({1})},
       MSG_EQ_GROUP_WITHOUT_GROUP_VARIABLE,
       "names the group 1, but there is no GROUP variable"},
  };
  for (const Refusal &c : cases) {
    reset();
    set_items(c.items);
    add_equality(c.entries);
    build_structure();
    EXPECT_EQ(check_model_and_constraints(state_), 1) << c.name;
    // The reason comes first, then the message that the constraints are dropped.
    EXPECT_EQ(numbers(), (std::vector<int>{c.message, MSG_EQ_CONSTRAINTS_DROPPED})) << c.name;
    // The check above does not stop the test, so an empty list must not be indexed.
    if (!messages().empty()) {
      EXPECT_NE(messages()[0].text.find(c.mentions), std::string::npos) << messages()[0].text;
    }
    // The count goes back to 0 even where an earlier entry was accepted.
    EXPECT_EQ(state_->structure.constraint_count, 0) << c.name;
    EXPECT_GE(state_->return_code, 2000) << c.name;
  }
}

TEST_F(EqualityTest, AGroupValueThatNamesNoGroupIsRefusedWithTheGroupVariable) {
  set_items(kTwoTwop);
  set_groups({"1", "2"}, {{2, 2}, {2, 2}});
  // The groups read 1 and 2, so the value 3 matches neither. Unlike the case without a GROUP
  // variable, the message can name the variable.
  add_equality({EqualityEntry(SEL_NAMED, Names{"i1"}).qualify({BETWEEN}).between_values({3})});
  build_structure();
  EXPECT_EQ(check_model_and_constraints(state_), 1);
  ASSERT_EQ(numbers(), (std::vector<int>{MSG_EQ_NO_SUCH_GROUP, MSG_EQ_CONSTRAINTS_DROPPED}));
  EXPECT_EQ(messages()[0].text,
            "The GROUP variable grp has no group 3, which BETWEEN= or WITHIN= of an EQUALITY entry names.");
}

TEST_F(EqualityTest, ATieOnOneGroupNamesThatGroupByItsValue) {
  // The group is named once by number and once by text, and the message must show it as the entry
  // did.
  for (const bool numbers_given : {false, true}) {
    reset();
    set_items(kTwoTwop);
    set_groups(numbers_given ? std::vector<std::string>{"1", "2"} : std::vector<std::string>{"boys", "girls"},
               {{2, 2}, {2, 2}});
    EqualityEntry entry = EqualityEntry(SEL_NAMED, Names{"i1"}).qualify({BETWEEN});
    add_equality({numbers_given ? entry.between_values({2}) : entry.between_texts({"girls"})});
    build_structure();
    // A tie on a single group is only noted: the result is 0 and the group is still fitted.
    EXPECT_EQ(check_model_and_constraints(state_), 0);
    ASSERT_EQ(numbers(), (std::vector<int>{MSG_EQ_BETWEEN_ONE_GROUP}));
    EXPECT_EQ(messages()[0].text,
              std::string("An EQUALITY entry ties parameters between groups on the single group ") +
                  (numbers_given ? "2" : "girls") + ", which ties nothing.");
  }
}

TEST_F(EqualityTest, SlopeFactorsThatAreNotFactorsAreRefused) {
  set_items(kTwoTwop);
  add_statement("FACTOR F1 -> i1 i2;");
  // The FACTOR statement makes F1 the only factor, so G is refused. Without such a statement the
  // names would be ignored, as the next test shows.
  add_equality({EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).kinds({P_SLOPE}).slopes_on({"G"})});
  build_structure();
  EXPECT_EQ(check_model_and_constraints(state_), 1);
  EXPECT_EQ(numbers(), (std::vector<int>{MSG_EQ_SLOPE_NOT_FACTOR, MSG_EQ_CONSTRAINTS_DROPPED}));
}

TEST_F(EqualityTest, SlopeFactorNamesOfAnExploratoryModelAreIgnoredWithOneNotePerGroup) {
  for (bool two_groups : {false, true}) {
    reset();
    set_items(kTwoTwop);
    if (two_groups) set_groups({"1", "2"}, {{2, 2}, {2, 2}});
    // F9 names no factor, but without a FACTOR statement there are no factor names to compare it
    // with. The tie is kept as if no factor were named.
    const EqualityEntry entry = EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).kinds({P_SLOPE}).slopes_on({"F9"});
    // The entry is given twice, yet one message is expected, with a text of its own when there are
    // several groups.
    add_equality({entry, entry});
    build_structure();
    EXPECT_EQ(check_model_and_constraints(state_), 0);
    EXPECT_EQ(numbers(), std::vector<int>{two_groups ? MSG_EQ_SLOPE_NAMES_IGNORED_GROUPS : MSG_EQ_SLOPE_NAMES_IGNORED});
    // With PARM=SLOPE alone no intercept class comes first, so the slopes start at 1. The repeated
    // entry adds no further class.
    EXPECT_EQ(ids(IDS_SLOPES), two_groups ? (std::vector<int>{1, 2, 1, 2}) : (std::vector<int>{1, 1}));
  }
}

TEST_F(EqualityTest, AnExploratoryModelOfTwoFactorsReadsNoEqualityStatement) {
  set_items(kThreeTwop);
  // Two factors without a FACTOR statement make the model exploratory, and then the statement is
  // passed over with a note instead of being refused.
  state_->options.nfactor = 2;
  add_equality({EqualityEntry(SEL_ITEMS)}, "EQCON");
  build_structure();
  EXPECT_EQ(check_model_and_constraints(state_), 0);
  EXPECT_EQ(numbers(), std::vector<int>{MSG_EQ_EXPLORATORY_IGNORED});
  // The matrices are not built at all, so the pointers are null.
  for (int k = 0; k < IDS_MATRIX_COUNT; ++k) EXPECT_EQ(state_->structure.identifiers[k], nullptr);
}

TEST_F(EqualityTest, NewClassesStartAboveEveryIdentifierInUse) {
  // EQUALITY F1 F2 gives the means class 1 and the variances class 2; the two
  // covariances named c must become a class of their own, not join the variances.
  set_items(kThreeTwop);
  add_statement("FACTOR F1 -> i1, F2 -> i2, F3 -> i3;");
  add_statement("VARIANCE F1 F2 = v1 v2;");
  add_statement("COV F1 F3 = c, F2 F3 = c;");
  add_equality({EqualityEntry(SEL_NAMED, Names{"F1", "F2"})});
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  EXPECT_EQ(ids(IDS_LATENT_MEANS), (std::vector<int>{1, 1, 0}));
  // In the triangle, cells 0 and 2 are the variances of F1 and F2, and cells 3 and 4 are the
  // covariances of F3 with F1 and with F2. If the new class also took number 2, all four would
  // become one parameter.
  EXPECT_EQ(ids(IDS_LATENT_COV), (std::vector<int>{2, 0, 2, 3, 3, 0}));
  // Intercept and slope of each item: 0..5; then the variances (6) and the covariances (7).
  const int32_t *cov = group(0).numbers[KIND_LATENT_COV];
  // The names v1 and v2 differ, but the EQUALITY entry ties the two variances, so they share
  // number 6.
  EXPECT_EQ(cov[0], 6);
  EXPECT_EQ(cov[2], 6);
  EXPECT_EQ(cov[3], 7);
  EXPECT_EQ(cov[4], 7);
  // Six item parameters, one variance and one covariance. The means have class 1 but add no free
  // parameter.
  EXPECT_EQ(state_->model_block.free_parameter_count, 8);
}

TEST_F(EqualityTest, OnepSlopesAndSameNamedMeansShareOneParameter) {
  set_items({{"i1", ONEP, 2}, {"i2", ONEP, 2}, {"i3", TWOP, 2}});
  add_statement("FACTOR F1 -> i1 i2 i3;");
  add_statement("MEAN F1 = m;");
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // No EQUALITY statement is given: the model itself ties the ONEP slopes, and the TWOP slope
  // stays out of the class.
  EXPECT_EQ(ids(IDS_SLOPES), (std::vector<int>{1, 1, 0}));
  const int32_t *slopes = group(0).numbers[KIND_SLOPE];
  EXPECT_EQ(slopes[0], slopes[1]);
  EXPECT_NE(slopes[2], slopes[0]);

  reset();
  set_items(kTwoTwop);
  add_statement("FACTOR F1 -> i1, F2 -> i2;");
  add_statement("MEAN F1 F2 = m m;");
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // The shared name m ties the two means, again without an EQUALITY statement.
  EXPECT_EQ(ids(IDS_LATENT_MEANS), (std::vector<int>{1, 1}));
  const int32_t *means = group(0).numbers[KIND_LATENT_MEAN];
  EXPECT_EQ(means[0], means[1]);
  // Parameter numbers start at 0, so one below the count belongs to a free parameter.
  EXPECT_LT(means[0], state_->model_block.free_parameter_count);
  // Two cells, but one parameter to estimate.
  EXPECT_EQ(state_->model_block.free_latent_means, 1);
}

TEST_F(EqualityTest, TiedInterceptsNeedMatchingCategories) {
  // Items with different category counts have different numbers of intercepts, which cannot be
  // tied one to one. present holds the categories found per group and item: in the second case i1
  // has 4 in group 1 and 3 in group 2, so the tie across groups fails although the item itself has
  // 4.
  struct Mismatch {
    const char *name;
    std::vector<Item> items;
    std::vector<std::string> groups;
    std::vector<std::vector<int>> present;
    EqualityEntry entry;
    int message;
  } cases[] = {
      {"one group",
       {{"i1", GRADED, 3}, {"i2", GRADED, 4}},
       {},
       {},
       EqualityEntry(SEL_NAMED, Names{"i1", "i2"}),
       MSG_EQ_INTERCEPT_CATEGORIES},
      {"an item across groups",
       {{"i1", GRADED, 4}, {"i2", GRADED, 4}},
       {"1", "2"},
       {{4, 4}, {3, 4}},
       EqualityEntry(SEL_NAMED, Names{"i1"}),
       MSG_EQ_INTERCEPT_GROUP_CATEGORIES},
      {"two items within a group",
       {{"i1", GRADED, 3}, {"i2", GRADED, 4}},
       {"1", "2"},
       {{3, 4}, {3, 4}},
       EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).qualify({WITHIN}),
       MSG_EQ_INTERCEPT_CATEGORIES_IN_GROUP},
  };
  for (const Mismatch &c : cases) {
    reset();
    set_items(c.items);
    if (!c.groups.empty()) set_groups(c.groups, c.present);
    add_equality({c.entry});
    build_structure();
    EXPECT_EQ(check_model_and_constraints(state_), 1) << c.name;
    // Only the last message is compared, so others may come before it.
    EXPECT_EQ(numbers().back(), c.message) << c.name;
  }
}

TEST_F(EqualityTest, ModelChecksOfTheFactorCount) {
  // One set of options and the outcome of the check. In these cases the rotation method ends as 10
  // with a FACTOR statement and as 2 without one. Messages that come with result 0 are notes: the
  // option is set aside and the group is still fitted.
  struct Check {
    const char *name;
    std::vector<Item> items;
    std::vector<std::string> statements;
    int nfactor;
    bool rotation_given, nfactor_given, outmodel, item_fit, rasch;
    int result;
    std::vector<int> messages;
    int rotation;  // method afterwards
  } cases[] = {
      {"ROTATE= with one factor", kTwoTwop, {}, 1, true, false, false, false, false, 0, {MSG_ROTATE_ONE_FACTOR}, 2},
      {"ROTATE= with a FACTOR statement of one factor",
       kTwoTwop,
       {"FACTOR F -> i1 i2;"},
       1,
       true,
       false,
       false,
       false,
       false,
       0,
       {MSG_ROTATE_ONE_FACTOR, MSG_ROTATE_CONFIRMATORY},
       10},
      {"more factors than items",
       kTwoTwop,
       {},
       3,
       false,
       false,
       false,
       false,
       false,
       1,
       {MSG_MORE_FACTORS_THAN_ITEMS},
       2},
      {"NFACTOR= with a FACTOR statement",
       kTwoTwop,
       {"FACTOR F -> i1 i2;"},
       1,
       false,
       true,
       false,
       false,
       false,
       0,
       {MSG_NFACTOR_CONFIRMATORY},
       10},
      {"OUTMODEL= of an exploratory two-factor model",
       kThreeTwop,
       {},
       2,
       false,
       false,
       true,
       false,
       false,
       0,
       {MSG_OUTMODEL_EXPLORATORY},
       2},
      {"ONEP with two factors",
       {{"i1", ONEP, 2}, {"i2", TWOP, 2}},
       {},
       2,
       false,
       false,
       false,
       false,
       false,
       1,
       {MSG_ONEP_FACTORS},
       2},
      {"RASCH with two factors",
       {{"i1", RASCH, 2}, {"i2", RASCH, 2}},
       {},
       2,
       false,
       false,
       false,
       false,
       false,
       1,
       {MSG_RASCH_FACTORS},
       2},
      {"ITEMFIT with two factors", kThreeTwop, {}, 2, false, false, false, true, false, 1, {MSG_ITEMFIT_FACTORS}, 2},
      {"RASCH items with a FACTOR statement",
       {{"i1", RASCH, 2}, {"i2", RASCH, 2}},
       {"FACTOR F -> i1 i2;"},
       1,
       false,
       false,
       false,
       false,
       true,
       1,
       {MSG_RASCH_CONFIRMATORY},
       10},
  };
  for (const Check &c : cases) {
    reset();
    set_items(c.items);
    for (const std::string &s : c.statements) add_statement(s);
    state_->options.nfactor = c.nfactor;
    state_->options.nfactor_given = c.nfactor_given;
    state_->model_block.rotation_given = c.rotation_given;
    // rotate starts at 1 in every case, so the 0 expected below for a given ROTATE= must come from
    // the check.
    state_->model_block.rotate = 1;
    state_->model_block.item_fit = c.item_fit;
    state_->model_block.rasch = c.rasch;
    // The check needs a pointer that is not null. There is no data set behind this one, so nothing
    // may be read through it.
    if (c.outmodel) state_->options.outmodel = reinterpret_cast<HostDataSet *>(state_);
    build_structure();
    EXPECT_EQ(check_model_and_constraints(state_), c.result) << c.name;
    EXPECT_EQ(numbers(), c.messages) << c.name;
    EXPECT_EQ(state_->model_block.rotation_method, c.rotation) << c.name;
    if (c.rotation_given) {
      EXPECT_EQ(state_->model_block.rotate, 0) << c.name;
    }
  }
}

// A pool that fails from its n-th allocation on.
struct FailingPool {
  // Must stay the first member: the callbacks receive a HostPool pointer and cast it back to
  // FailingPool, which works only while both have the same address.
  HostPool head;
  HostPool *real;
  // Allocations that still succeed. With 6, the seventh and all later ones return null.
  int left;
  static void *alloc(HostPool *pool, size_t bytes, unsigned flags) {
    auto *self = reinterpret_cast<FailingPool *>(pool);
    if (self->left-- <= 0) return nullptr;
    return self->real->pool_alloc(self->real, bytes, flags);
  }
  // Blocks came from the real pool, so they go back to it.
  static void free_block(HostPool *pool, void *block) {
    auto *self = reinterpret_cast<FailingPool *>(pool);
    self->real->pool_free(self->real, block);
  }
  // Does nothing, because the real pool belongs to the fixture and is used again after the test.
  static void destroy(HostPool *) {}
};

TEST_F(EqualityTest, WithoutMemoryForTheMatricesTheGroupEndsWithItsMessage) {
  set_items(kTwoTwop);
  // The structure is built with the real pool, so the allocations counted below are those of the
  // check alone. If the layout takes a different number of blocks, the 6 must change with it.
  build_structure();
  // The layout takes six blocks; the identifier matrices are the next.
  FailingPool pool{{&FailingPool::alloc, &FailingPool::free_block, &FailingPool::destroy}, state_->by_pool, 6};
  HostPool *real = state_->by_pool;
  state_->by_pool = &pool.head;
  EXPECT_EQ(check_model_and_constraints(state_), 1);
  // The real pool is put back before anything else, since pool is a local and must not be left in
  // the state.
  state_->by_pool = real;
  EXPECT_EQ(numbers(), std::vector<int>{MSG_MODEL_OUT_OF_MEMORY});
  EXPECT_GE(state_->return_code, 1016);
}

TEST_F(EqualityTest, NineThousandNineHundredNinetyNineGroupsEndTheGroup) {
  set_items(kTwoTwop);
  build_structure();
  // The count is changed after the structure is built, and there are no group records behind it.
  // The check must therefore end before it reads a group.
  state_->group_model.group_count = 9999;
  state_->group_model.groups = nullptr;
  EXPECT_EQ(check_model_and_constraints(state_), 1);
}

TEST_F(EqualityTest, GroupRecordsLiveInTheByPool) {
  set_items(kThreeTwop);
  set_groups({"1", "2"}, {{2, 2, 2}, {2, 2, 2}});
  add_statement("FACTOR F -> i1 i2 i3;");
  add_equality({EqualityEntry(SEL_ITEMS)});
  build_structure();
  HostKernel *kernel = vekhost::host_kernel();
  static const int attributes[3] = {1, 0, 0};
  // The fixture's own pool is destroyed first, so that the baseline counts no block of a BY pool.
  state_->by_pool->pool_destroy(state_->by_pool);
  const size_t baseline = vekhost::live_pool_blocks();
  // Three rounds show that nothing piles up and that no round depends on pointers left by the one
  // before.
  for (int group = 0; group < 3; ++group) {
    state_->by_pool = kernel->create_pool(kernel, attributes, nullptr, "VEK BY POOL");
    ASSERT_EQ(prepare_group(), 0) << group;
    state_->by_pool->pool_destroy(state_->by_pool);
    // Destroying the pool frees the records but leaves the pointers to them in the state. This
    // call sets them to null, so the next group cannot reach freed memory.
    clear_model_structure_group_records(state_);
    EXPECT_EQ(vekhost::live_pool_blocks(), baseline) << group;
    EXPECT_EQ(state_->structure.constraints, nullptr);
    EXPECT_EQ(state_->model_block.parameter_arrays[KIND_SLOPE], nullptr);
  }
  // Leaves the fixture with a live pool in place of the destroyed one.
  state_->by_pool = kernel->create_pool(kernel, attributes, nullptr, "VEK BY POOL");
}

}  // namespace
}  // namespace model_test

namespace model_test {
namespace {

TEST_F(EqualityTest, EachShortcutSelectsTheItemsOfItsModel) {
  const std::vector<Item> mixed = {{"gr", GRADED, 3}, {"on", ONEP, 2},  {"tw", TWOP, 2},    {"th", THREEP, 2},
                                   {"fo", FOURP, 2},  {"ra", RASCH, 2}, {"no", NOMINAL, 3}, {"gp", 8, 3}};
  struct Shortcut {
    int code;
    std::vector<int> items;  // selected, increasing
  } cases[] = {{2, {0}}, {3, {1}}, {4, {2}}, {5, {3}}, {6, {4}}, {7, {5}}, {8, {6}}, {13, {7}}};
  for (const Shortcut &c : cases) {
    reset();
    set_items(mixed);
    // Two of the model each, so that a class has two cells.
    std::vector<Item> doubled = mixed;
    // The second items are appended in the same order, so the partner of item k is item k + 8.
    for (const Item &item : mixed) doubled.push_back({item.name + "2", item.model, item.categories});
    set_items(doubled);
    add_equality({EqualityEntry(c.code)});
    build_structure();
    ASSERT_EQ(check_model_and_constraints(state_), 0) << c.code << ::testing::PrintToString(numbers());
    // The shortcut is resolved into item indexes in the constraint, in increasing order.
    const EqualityConstraint &e = state_->structure.constraints[0];
    ASSERT_EQ(e.item_count, 2) << c.code;
    EXPECT_EQ(e.items[0], c.items[0]) << c.code;
    EXPECT_EQ(e.items[1], c.items[0] + 8) << c.code;
    EXPECT_EQ(e.all_factors, 0) << c.code;
    // Intercepts are tied for every model but NOMINAL.
    const std::vector<int> intercepts = ids(IDS_INTERCEPTS);
    // This 8 is the shortcut code for NOMINAL. The item gp has model 8, but its shortcut is 13.
    const bool tied = c.code != 8;
    EXPECT_EQ(intercepts[size_t(c.items[0])] != 0, tied) << c.code;
    // Holds for NOMINAL too, where both cells are 0.
    EXPECT_EQ(intercepts[size_t(c.items[0])], intercepts[size_t(c.items[0] + 8)]) << c.code;
  }
}

TEST_F(EqualityTest, AllSelectsEveryItemAndFactor) {
  set_items(kTwoTwop);
  add_statement("FACTOR F1 -> i1, F2 -> i2;");
  add_equality({EqualityEntry(11)});
  build_structure();
  ASSERT_EQ(check_model_and_constraints(state_), 0) << ::testing::PrintToString(numbers());
  const EqualityConstraint &e = state_->structure.constraints[0];
  EXPECT_EQ(e.all_items, 1);
  EXPECT_EQ(e.all_factors, 1);
  // Intercepts 1, slopes per factor 2 and 3, means 4, variances 5; the one
  // covariance is a class of one cell and is cleared.
  EXPECT_EQ(ids(IDS_INTERCEPTS), (std::vector<int>{1, 1}));
  // Each factor has a slope class over both items, including the pairs that the FACTOR statement
  // does not list, such as i2 on F1.
  EXPECT_EQ(ids(IDS_SLOPES), (std::vector<int>{2, 2, 3, 3}));
  EXPECT_EQ(ids(IDS_LATENT_MEANS), (std::vector<int>{4, 4}));
  EXPECT_EQ(ids(IDS_LATENT_COV), (std::vector<int>{5, 0, 5}));
}

TEST_F(EqualityTest, WithinAndBetweenTogetherMakeOneClassOverItemsAndGroups) {
  set_items(kTwoTwop);
  set_groups({"1", "2"}, {{2, 2}, {2, 2}});
  add_equality({EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).qualify({WITHIN, BETWEEN}).kinds({P_INTERCEPT})});
  build_structure();
  ASSERT_EQ(check_model_and_constraints(state_), 0) << ::testing::PrintToString(numbers());
  // All four cells are one class. Tied only across groups, each item would have a class of its
  // own: 1, 2, 1, 2.
  EXPECT_EQ(ids(IDS_INTERCEPTS), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(ids(IDS_SLOPES), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(EqualityTest, GuessingAndCeilingMatricesExistForTheModelsThatHaveThem) {
  set_items({{"i1", FOURP, 2}, {"i2", FOURP, 2}, {"i3", THREEP, 2}});
  // Item i2 is in both entries, but the kinds differ, so the entries do not merge.
  add_equality({EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).kinds({4}),
                EqualityEntry(SEL_NAMED, Names{"i2", "i3"}).kinds({P_GUESS})});
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // The THREEP item i3 has no ceiling to tie, so its cell stays 0.
  EXPECT_EQ(ids(IDS_CEILING), (std::vector<int>{1, 1, 0}));
  // Numbers run on over all matrices: the ceilings took class 1, so guessing starts at 2.
  EXPECT_EQ(ids(IDS_GUESSING), (std::vector<int>{0, 2, 2}));
  const int32_t *ceiling = group(0).numbers[KIND_CEILING];
  const int32_t *guessing = group(0).numbers[KIND_GUESSING];
  EXPECT_EQ(ceiling[0], ceiling[1]);
  EXPECT_EQ(guessing[1], guessing[2]);
  // i1 is not in the guessing entry and keeps a parameter of its own.
  EXPECT_NE(guessing[0], guessing[1]);

  reset();
  set_items(kTwoTwop);
  add_equality({EqualityEntry(SEL_ITEMS)});
  build_structure();
  ASSERT_EQ(check_model_and_constraints(state_), 0);
  // TWOP items have neither parameter, so these two matrices are not built, whereas the accepted
  // model above has both.
  EXPECT_EQ(state_->structure.identifiers[IDS_GUESSING], nullptr);
  EXPECT_EQ(state_->structure.identifiers[IDS_CEILING], nullptr);
}

TEST_F(EqualityTest, DifferentItemsOfDifferentGroupsWithTiedInterceptsNeedAsManyCategories) {
  set_items({{"i1", GRADED, 4}, {"i2", GRADED, 4}});
  // Only i2 in group 2 has 3 categories. The first entry ties i1 and i2 in group 1, with 4 each,
  // and the second ties i2 across the groups, so i1 of group 1 shares a class with i2 of group 2:
  // 4 against 3.
  set_groups({"1", "2"}, {{4, 4}, {4, 3}});
  // i1 within group 1 and i2 within group 2 share a class through the second entry.
  add_equality({EqualityEntry(SEL_NAMED, Names{"i1", "i2"}).qualify({WITHIN}).within_values({1}),
                EqualityEntry(SEL_NAMED, Names{"i2"}).qualify({BETWEEN})});
  build_structure();
  EXPECT_EQ(check_model_and_constraints(state_), 1);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().number, MSG_EQ_INTERCEPT_CATEGORIES_ACROSS) << ::testing::PrintToString(numbers());
}

}  // namespace
}  // namespace model_test
