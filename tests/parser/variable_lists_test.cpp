// Variable lists resolved against WORK.ITEMS while parsing: every element form,
// BY lists with DESCENDING and NOTSORTED, and the errors that name the variable
// and the data set.
#include "front/host_calls/name_helpers.h"
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

class VariableLists : public ParserTest {
 protected:
  // Variable numbers of "VAR <list>;", or the log when the statement failed.
  std::string numbers(const std::string &list) {
    const ParseTree *t = parse("vek data=items; var " + list + ";");
    if (second(t) == nullptr) return "failed: " + log();
    const OptionSlot &s = second(t)->block[1];
    std::string out;
    for (int i = 0; i < s.count; ++i)
      out += (i ? " " : "") + std::to_string(static_cast<const int32_t *>(s.u.list)[i]);
    return out;
  }
};

// WORK.ITEMS: id(C) a1 a2 a3 b name(C) q08 q09 q10 q11 sex(C) grp w f data e.
TEST_F(VariableLists, EveryElementForm) {
  struct Case {
    const char *list;
    const char *numbers;
  } const cases[] = {
      {"a1", "2"},
      {"A1 B", "2 5"},
      {"'q08'n", "7"},
      {"a1-a3", "2 3 4"},
      {"q08-q11", "7 8 9 10"},
      {"q8-q10", "failed"},  // q8 does not exist: the numbers keep no leading zero
      {"a2--name", "3 4 5 6"},
      {"a1-numeric-q08", "2 3 4 5 7"},
      {"id-character-sex", "1 6 11"},
      {"id-char-name", "1 6"},
      {"a:", "2 3 4"},
      {"Q:", "7 8 9 10"},
      {"_numeric_", "2 3 4 5 7 8 9 10 12 13 14 15 16"},
      {"_character_", "1 6 11"},
      {"_char_", "1 6 11"},
      {"_all_", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"},
      {"b a1 b", "5 2 5"},  // duplicates are the role readers' to report
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    std::string got = numbers(c.list);
    if (std::string(c.numbers) == "failed") {
      EXPECT_EQ(got.rfind("failed", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.numbers);
    }
  }
}

TEST_F(VariableLists, ErrorsNameTheVariableAndTheDataSet) {
  struct Case {
    const char *list;
    const char *message;
  } const cases[] = {
      {"zz", "variable zz is not in data set WORK.ITEMS"},
      {"a1 zz a2", "variable zz is not in data set WORK.ITEMS"},
      {"a1-a5", "variable a4 is not in data set WORK.ITEMS"},
      {"a1-b", "a1 and b do not form a numbered range"},
      {"a1-q11", "a1 and q11 do not form a numbered range"},
      {"a3-a1", "the numbered range a3-a1 starts above its end"},
      {"a3--a1", "in data set WORK.ITEMS, a3 comes after a1"},
      {"zz--a1", "variable zz is not in data set WORK.ITEMS"},
      {"a1--zz", "variable zz is not in data set WORK.ITEMS"},
      {"a1-character-a3", "the range a1 to a3 holds no character variables"},
      {"id-numeric-id", "the range id to id holds no numeric variables"},
      {"zz:", "no variable of data set WORK.ITEMS begins with zz"},
      {"abcdefghijklmnopqrstuvwxyz0123456", "is longer than 32 characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    std::string got = numbers(c.list);
    EXPECT_NE(got.find(c.message), std::string::npos) << got;
    EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
  }
}

TEST_F(VariableLists, NoCharacterVariablesIsAnError) {
  const ParseTree *t = parse("vek data=numbers; var _character_;");
  EXPECT_EQ(second(t), nullptr);
  EXPECT_NE(log().find("data set WORK.NUMBERS has no character variables"), std::string::npos) << log();
}

TEST_F(VariableLists, ByListGoesToSlotZeroOfTheProcNode) {
  const ParseTree *t = parse("vek data=items; by sex descending grp a1-a2 notsorted;");
  ASSERT_NE(t, nullptr) << log();
  EXPECT_EQ(t->next, nullptr);  // BY leaves no node of its own
  EXPECT_EQ(dump(t), "VEK by a d a a notsorted\n  0: vars 11 12 2 3\n  8: data WORK.ITEMS\n");
  const FakeDataSet &items = *data_.find("WORK.ITEMS");
  EXPECT_EQ(items.by, (std::vector<int>{11, 12, 2, 3}));
  EXPECT_EQ(items.descending, (std::vector<bool>{false, true, false, false}));
  EXPECT_TRUE(items.notsorted);
}

TEST_F(VariableLists, ByStatementWithAnErrorLeavesSlotZeroAlone) {
  const ParseTree *t = parse("vek data=items; by sex; by zz;");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(dump(t), "VEK by a\n  0: vars 11\n  8: data WORK.ITEMS\n");
  EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
  data_.refuse_by = true;
  t = parse("vek data=items; by grp;");
  EXPECT_EQ(t->block[0].given, 0);
  EXPECT_NE(log().find("the BY variables could not be set"), std::string::npos);
}

// Name lists of the model statements are not looked up in the data set; their
// numbered ranges expand to names.
TEST_F(VariableLists, NameListsExpandNumberedRanges) {
  const ParseTree *t = parse("vek data=items; factor f1 -> x1-x3 q08-q10 'odd name'n;");
  ASSERT_NE(second(t), nullptr) << log();
  EXPECT_EQ(dump(t), "VEK\n  8: data WORK.ITEMS\nFACTOR\n  1: names x1 x2 x3 q08 q09 q10 odd name\n"
                     "  2: runs 7\n  5: runs 0\n  6: runs 1\n  7: codes -7\n  8: fixed32 f1\n  9: runs 7\n");
  t = parse("vek data=items; factor f1 -> x3-x1;");
  EXPECT_EQ(second(t), nullptr);
  EXPECT_NE(log().find("the numbered range x3-x1 starts above its end"), std::string::npos);
}

TEST_F(VariableLists, NameChunksHoldSixteenEntriesEach) {
  std::string items;
  for (int k = 1; k <= 40; ++k) items += " n" + std::to_string(k);
  const ParseTree *t = parse("vek data=items; factor f ->" + items + ";");
  ASSERT_NE(second(t), nullptr) << log();
  const OptionSlot &names = second(t)->block[1];
  EXPECT_EQ(names.count, 40);
  const NameChunk *c = static_cast<const NameChunk *>(names.u.list);
  std::vector<int> last;
  for (; c != nullptr; c = c->next) last.push_back(c->last_index);
  EXPECT_EQ(last, (std::vector<int>{15, 31, 39}));
  // The procedure's reader finds entries across chunks.
  const char *text = nullptr;
  int length = 0;
  ASSERT_EQ(chunked_list_item(static_cast<const NameChunk *>(names.u.list), 20, &text, &length), 0);
  EXPECT_EQ(std::string(text, size_t(length)), "n21");
  ASSERT_EQ(chunked_list_item(static_cast<const NameChunk *>(names.u.list), 39, &text, &length), 0);
  EXPECT_EQ(std::string(text, size_t(length)), "n40");
  EXPECT_EQ(chunked_list_item(static_cast<const NameChunk *>(names.u.list), 40, &text, &length), 1);
}

}  // namespace
}  // namespace parser_test
