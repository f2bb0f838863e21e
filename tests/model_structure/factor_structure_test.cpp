// The factor structure read from FACTOR, VARIANCE, COV and MEAN statements: factors
// in order of first appearance, loadings with their factors, the pairs of COV, the
// generated factors of an exploratory model, and the message of every refused
// statement.
#include "front/model/model_messages.h"
#include "tests/model_structure/model_test_support.h"

namespace model_test {
namespace {

// Each entry gives name, response model code and category count. The position is the item index
// the tests expect as a row, so a is 0 and d is 3.
const std::vector<Item> kFourItems = {{"a", 2, 2}, {"b", 2, 2}, {"c", 2, 2}, {"d", 2, 2}};

class FactorStructureTest : public ModelTest {};

TEST_F(FactorStructureTest, FactorsInOrderOfFirstAppearanceAndLoadingsTakeTheirEntrysFactor) {
  set_items(kFourItems);
  // F1 heads two entries, so three entries must give two factors, and d must load on F1 again
  // instead of on a third factor.
  add_statement("FACTOR F1 -> a b, F2 -> c, F1 -> d;");
  build_structure();
  ASSERT_EQ(state_->return_code, 0) << ::testing::PrintToString(numbers());
  EXPECT_EQ(state_->exploratory, 0);
  ASSERT_EQ(fs().factor_count, 2);
  EXPECT_EQ(text(fs().factors[0].text, fs().factors[0].length), "F1");
  EXPECT_EQ(text(fs().factors[1].text, fs().factors[1].length), "F2");
  EXPECT_EQ(state_->factor_count, 2);
  // Free links stand newest first: d, c, b, a; row item, column factor.
  ASSERT_EQ(fs().loading_links.count, 4);
  // The third entry belongs to F1, so d is row 3 with column 0. The second belongs to F2, so c is
  // row 2 with column 1.
  const int expected[4][2] = {{3, 0}, {2, 1}, {1, 0}, {0, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(fs().loading_links.links[k].row, expected[k][0]) << k;
    EXPECT_EQ(fs().loading_links.links[k].column, expected[k][1]) << k;
    EXPECT_EQ(fs().loading_links.links[k].fixed, 0) << k;
  }
  // Index fields after the collection: items 0..N-1, factors N..N+F-1.
  EXPECT_EQ(fs().factors[1].code, 5);
}

// Without a star, each factor is paired with those after it, so three names give 3 pairs. With a
// star, each left name is crossed with each right name, the left one varying slowest, so 2 by 2
// names give 4 pairs.
TEST_F(FactorStructureTest, CovPairsFollowTheListOrder) {
  struct Case {
    const char *statement;
    std::vector<std::pair<std::string, std::string>> pairs;
  } cases[] = {
      {"COV F1 F2 F3;", {{"F1", "F2"}, {"F1", "F3"}, {"F2", "F3"}}},
      {"COV F1 F2 * F3 F4;", {{"F1", "F3"}, {"F1", "F4"}, {"F2", "F3"}, {"F2", "F4"}}},
  };
  for (const Case &c : cases) {
    // Each row needs its own state: reset() runs TearDown and SetUp, which also empties the
    // message list. The items are lost with the old state and must be set again.
    reset();
    set_items(kFourItems);
    add_statement("FACTOR F1 -> a, F2 -> b, F3 -> c, F4 -> d;");
    add_statement(c.statement);
    build_structure();
    EXPECT_EQ(state_->return_code, 0) << c.statement;
    // The count is asserted before the pairs are indexed, so a short list is never read past its
    // end. A failed ASSERT leaves the whole test, so later rows do not run then.
    ASSERT_EQ(fs().covariance_count, int(c.pairs.size())) << c.statement;
    for (size_t k = 0; k < c.pairs.size(); ++k) {
      const NameEntry &a = fs().covariances.names[k], &b = fs().covariances.second_names[k];
      EXPECT_EQ(text(a.text, a.length), c.pairs[k].first) << c.statement << " pair " << k;
      EXPECT_EQ(text(b.text, b.length), c.pairs[k].second) << c.statement << " pair " << k;
    }
  }
}

TEST_F(FactorStructureTest, ExploratoryFactorsAreGeneratedWithoutTrailingBlanks) {
  set_items(kFourItems);
  // With no FACTOR statement, the twelve factors come from this option. Twelve reaches two-digit
  // numbers: "_Factor9" has 8 characters and leaves one byte of its field over, which must not
  // show up in the length, while "_Factor12" fills all 9.
  state_->options.nfactor = 12;
  add_statement("MEAN F1;");
  add_statement("VARIANCE F1;");
  add_statement("COV F1 F2;");
  build_structure();
  EXPECT_EQ(state_->exploratory, 1);
  ASSERT_EQ(fs().factor_count, 12);
  EXPECT_EQ(text(fs().factors[0].text, fs().factors[0].length), "_Factor1");
  EXPECT_EQ(text(fs().factors[8].text, fs().factors[8].length), "_Factor9");
  EXPECT_EQ(text(fs().factors[11].text, fs().factors[11].length), "_Factor12");
  // The names share fields of 9 bytes.
  EXPECT_EQ(fs().factors[1].text - fs().factors[0].text, 9);
  // The whole list is compared, so each of the three statements must give exactly one message and
  // nothing else may be issued.
  EXPECT_EQ(numbers(), (std::vector<int>{MSG_MODEL_STATEMENT_EXPLORATORY, MSG_MODEL_STATEMENT_EXPLORATORY,
                                         MSG_MODEL_STATEMENT_EXPLORATORY}));
  EXPECT_EQ(state_->return_code, 0);
  // The statements are passed over in an exploratory model, so no mean, variance or pair is
  // collected from them, and the return code stays 0.
  EXPECT_EQ(fs().mean_count + fs().variance_count + fs().covariance_count, 0);
}

TEST_F(FactorStructureTest, EveryRefusedStatementNamesWhatWasWrong) {
  // For surplus specifications the expected text is the last one that still had a place. "F1 -> a
  // b = 1 2 3" has two items, so the message shows fixed value 2; "F1 -> a = 1 2" has one item, so
  // it shows fixed value 1.
  struct Case {
    std::vector<std::string> statements;
    int message;
    std::string mentions;  // a text the message must show
  } cases[] = {
      {{"FACTOR F1 -> a;", "FACTOR F2 -> b;"}, MSG_MODEL_STATEMENT_TWICE, "FACTOR"},
      {{"FACTOR F1 -> a;", "VARIANCE F1;", "VARIANCE F1;"}, MSG_MODEL_STATEMENT_TWICE, "VARIANCE"},
      {{"FACTOR a -> b c;"}, MSG_MODEL_FACTOR_IS_ITEM, "a"},
      {{"FACTOR F1 -> a a;"}, MSG_MODEL_ITEM_TWICE, "F1 ===> a"},
      {{"FACTOR F1 -> a z;"}, MSG_MODEL_ITEM_NOT_ANALYSIS, "z"},
      {{"FACTOR F1 -> a;", "VARIANCE G;"}, MSG_MODEL_VARIANCE_UNKNOWN, "G"},
      {{"FACTOR F1 -> a;", "VARIANCE F1 F1;"}, MSG_MODEL_VARIANCE_TWICE, "F1"},
      {{"FACTOR F1 -> a, F2 -> b;", "COV F1 G;"}, MSG_MODEL_COV_UNKNOWN, "G"},
      {{"FACTOR F1 -> a;", "COV F1 F1;"}, MSG_MODEL_COV_SAME_FACTOR, "F1"},
      {{"FACTOR F1 -> a, F2 -> b;", "COV F1 F2, F2 F1;"}, MSG_MODEL_COV_PAIR_TWICE, "F2 and F1"},
      {{"FACTOR F1 -> a, F2 -> b;", "COV F1;"}, MSG_MODEL_COV_ONE_FACTOR, "F1"},
      {{"FACTOR F1 -> a;", "COV;"}, MSG_MODEL_COV_NO_PAIR, "COV"},
      {{"FACTOR F1 -> a;", "MEAN G;"}, MSG_MODEL_MEAN_UNKNOWN, "G"},
      {{"FACTOR F1 -> a;", "MEAN F1 F1;"}, MSG_MODEL_MEAN_TWICE, "F1"},
      {{"FACTOR F1 -> a;", "VARIANCE F1 = .;"}, MSG_MODEL_FIXED_MISSING, "variance of the factor F1"},
      {{"FACTOR F1 -> a;", "MEAN F1 = .;"}, MSG_MODEL_FIXED_MISSING, "mean of the factor F1"},
      {{"FACTOR F1 -> a b = 1 .;"}, MSG_MODEL_LOADING_FIXED_MISSING, "item b"},
      {{"FACTOR F1 -> a, F2 -> b;", "COV F1 F2 = .;"}, MSG_MODEL_COV_FIXED_MISSING, "F1 and F2"},
      {{"FACTOR F1 -> a = w1 (0.5 0.7);"}, MSG_MODEL_TOO_MANY_NAMED_VALUES, "w1"},
      {{"FACTOR F1 -> a b = 1 2 3;"}, MSG_MODEL_TOO_MANY_SPECIFICATIONS, "fixed value 2"},
      {{"FACTOR F1 -> a b = w1 w2 w3;"}, MSG_MODEL_TOO_MANY_SPECIFICATIONS, "name w2"},
      {{"FACTOR F1 -> a = 1 2, F2 -> b c;"}, MSG_MODEL_TOO_MANY_SPECIFICATIONS, "fixed value 1"},
      {{"FACTOR F1 -> a b = (1 2 3);"}, MSG_MODEL_TOO_MANY_INITIAL, "b"},
      {{"FACTOR F1 -> a, F2 -> b;", "COV F1 F2 = (1 2);"}, MSG_MODEL_COV_TOO_MANY_INITIAL, "F1 and F2"},
      {{"FACTOR F1 -> a;", "VARIANCE F1 = v;", "MEAN F1 = v;"}, MSG_MODEL_NAME_TWO_KINDS, "latent mean"},
  };
  for (const Case &c : cases) {
    reset();
    set_items(kFourItems);
    // Statements join the tree in the order listed, which matters for rows where a later statement
    // repeats or contradicts an earlier one.
    for (const std::string &s : c.statements) add_statement(s);
    build_structure();
    const std::string program = ::testing::PrintToString(c.statements);
    EXPECT_GE(state_->return_code, 2000) << program;
    // Entries past the refusal were never filled and are not collected.
    EXPECT_FALSE(issued(MSG_MODEL_NAME_LOOKUP_FAILED)) << program;
    // This must come before the loop below, which checks the text of matching messages and would
    // pass without a word if there were none.
    ASSERT_TRUE(issued(c.message)) << program << " gave " << ::testing::PrintToString(numbers());
    for (const Message &m : messages()) {
      if (m.number == c.message) {
        EXPECT_NE(m.text.find(c.mentions), std::string::npos) << program << ": " << m.text;
      }
    }
  }
}

TEST_F(FactorStructureTest, AFactorNamedLikeADataVariableIsRefusedEvenWhenNotFirst) {
  set_items(kFourItems);
  // The items are listed as data variables too, and the exact message list below expects no
  // complaint about them. F1 is absent, so a check that stopped at the first factor would miss G2.
  set_data_variables({"a", "b", "c", "d", "G2"});
  add_statement("FACTOR F1 -> a, G2 -> b;");
  build_structure();
  ASSERT_EQ(numbers(), std::vector<int>{MSG_MODEL_FACTOR_IN_DATA});
  EXPECT_NE(messages()[0].text.find("G2"), std::string::npos);
  EXPECT_GE(state_->return_code, 2000);
}

TEST_F(FactorStructureTest, FewerSpecificationsThanEntriesIsANoteAndTheRestAreFree) {
  // The note names the last entry that got a specification. In "VARIANCE F1 F2 = 1" the value goes
  // to F1 and F2 is left over. The COV row makes three pairs, and its single initial value goes to
  // F1 and F2, the first of them.
  struct Case {
    std::vector<std::string> statements;
    int note;
    std::string mentions;
  } cases[] = {
      {{"FACTOR F1 -> a, F2 -> b;", "VARIANCE F1 F2 = 1;"}, MSG_MODEL_LATENT_REST_DEFAULT, "After the factor F1"},
      {{"FACTOR F1 -> a, F2 -> b, F3 -> c;", "COV F1 F2 F3 = (0.1);"},
       MSG_MODEL_COV_REST_DEFAULT,
       "After the pair F1 and F2"},
  };
  for (const Case &c : cases) {
    reset();
    set_items(kFourItems);
    for (const std::string &s : c.statements) add_statement(s);
    build_structure();
    // A note must leave the return code at 0, unlike the refusals, which raise it to 2000 or more.
    EXPECT_EQ(state_->return_code, 0);
    ASSERT_EQ(numbers(), std::vector<int>{c.note});
    EXPECT_NE(messages()[0].text.find(c.mentions), std::string::npos) << messages()[0].text;
  }
}

TEST_F(FactorStructureTest, FewerSpecificationsThanItemsIsANoteAndTheRestAreFree) {
  set_items(kFourItems);
  // The names go to the items in order, s1 to a and s2 to b, so c is left without one.
  add_statement("FACTOR F1 -> a b c = s1 s2;");
  build_structure();
  EXPECT_EQ(state_->return_code, 0);
  ASSERT_EQ(numbers(), std::vector<int>{MSG_MODEL_FACTOR_REST_DEFAULT});
  EXPECT_NE(messages()[0].text.find("after the item b"), std::string::npos) << messages()[0].text;
  // Parameters stand in statement order here, unlike the free links, so index 2 is c. Its
  // generated name ends in 1 because it is the first one generated, whatever its position in the
  // list.
  const ParamEntry &third = fs().loadings.parameters[2];
  EXPECT_EQ(text(third.text, third.length), "_Parm1");
}

}  // namespace
}  // namespace model_test
