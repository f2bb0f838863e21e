// Statement nodes: the keyword each statement and alias leaves (cut to eight
// characters, no trailing "$"), the one-variable roles, and the MODEL and SCORE
// statements' slots.
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

// Each test parses a PROC statement with others after it and compares the nodes that come back,
// mostly through dump(), which writes a node's keyword and then its filled slots by number.
// Variables appear as positions in WORK.ITEMS counted from 1. Where one slot holds the lists of
// several entries, another slot gives the running count at which each entry ends.
class StatementNodes : public ParserTest {};

TEST_F(StatementNodes, KeywordsOfStatementsAndAliases) {
  struct Case {
    // Written without its semicolon, which the loop adds.
    const char *statement;
    const char *keyword;  // 8 bytes, blank-padded
  } const cases[] = {
      {"var a1", "VAR     "},          {"variable a1", "VARIABLE"},     {"VARIABLES a1", "VARIABLE"},
      {"freq f", "FREQ    "},          {"frequency f", "FREQUENC"},     {"weight w", "WEIGHT  "},
      {"Weights w", "WEIGHTS "},       {"id id", "ID      "},          {"group grp", "GROUP   "},
      {"model a1", "MODEL   "},        {"score", "SCORE   "},          {"factor f1 -> a1", "FACTOR  "},
      {"mean f1", "MEAN    "},         {"variance f1", "VARIANCE"},     {"cov f1 f2", "COV     "},
      {"cov", "COV     "},             {"equality _all_", "EQUALITY"},  {"eqcon _all_", "EQCON   "},
      {"equalityconstraint _all_", "EQUALITY"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statement);
    const ParseTree *t = parse(std::string("vek data=items; ") + c.statement + ";");
    ASSERT_NE(second(t), nullptr) << log();
    // Compared by length, because a keyword such as VARIABLE fills all eight bytes. An alias keeps
    // its own spelling, so readers of the tree must know FREQUENC as well as FREQ.
    EXPECT_EQ(std::string(second(t)->keyword, 8), c.keyword);
    EXPECT_EQ(std::string(t->keyword, 8), "VEK     ");
  }
}

TEST_F(StatementNodes, StatementsKeepTheirOrderAndLine) {
  const ParseTree *t = parse("vek data=items;\nid id;\n\nvar a1;\nfreq f;");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(dump(t), "VEK\n  8: data WORK.ITEMS\nID\n  1: vars 1\nVAR\n  1: vars 2\nFREQ\n  1: vars 14\n");
  EXPECT_EQ(t->next->line, 2);
  EXPECT_EQ(t->next->next->line, 4);
  EXPECT_EQ(t->next->next->column, 1);
}

TEST_F(StatementNodes, RoleStatementsTakingOneVariableRefuseTwo) {
  // The last case writes one element, but the range a1-a3 stands for three variables and is
  // refused too. The VAR statement added after each case shows that parsing goes on.
  for (const char *statement : {"freq w f", "weight w f", "group grp sex", "freq a1-a3"}) {
    SCOPED_TRACE(statement);
    const ParseTree *t = parse(std::string("vek data=items; ") + statement + "; var b;");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
    ASSERT_NE(second(t), nullptr);
    EXPECT_EQ(std::string(second(t)->keyword, 8), "VAR     ");  // the bad statement left no node
    EXPECT_NE(log().find("Syntax error"), std::string::npos);
    clear_log();
  }
}

TEST_F(StatementNodes, ModelEntriesKeepVariablesAndCodesWithRunEnds) {
  const ParseTree *t = parse(
      "vek data=items; model a1 a2 / resfunc=twop, b / response=gr, q08-q10 / resfunction=rasch, e;");
  ASSERT_NE(t, nullptr) << log();
  // Slot 2 holds where each entry's variables end: 2 after a1 a2, 3 after b, 6 after q08-q10 and 7
  // after e. Slot 3 has one code per entry, and e, which names no response model, gets 99. Slot 4
  // ends the codes in the same way.
  EXPECT_EQ(dump(t),
            "VEK\n  8: data WORK.ITEMS\n"
            "MODEL\n  1: vars 2 3 5 7 8 9 16\n  2: runs 2 3 6 7\n  3: codes 2 5 6 99\n  4: runs 1 2 3 4\n");
}

TEST_F(StatementNodes, ModelCodesOfEveryResponseModel) {
  struct Case {
    const char *model;
    int code;
  } const cases[] = {{"GRADED", 5}, {"GR", 5}, {"RASCH", 6}, {"ONEP", 1}, {"TWOP", 2},
                     {"THREEP", 3}, {"FOURP", 4}, {"GPC", 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    const ParseTree *t = parse(std::string("vek data=items; model a1 / resfunc=") + c.model + ";");
    ASSERT_NE(second(t), nullptr) << log();
    const OptionSlot &codes = second(t)->block[3];
    ASSERT_EQ(codes.count, 1);
    // Codes are 32-bit integers, unlike the doubles of number lists, so the cast differs by slot.
    EXPECT_EQ(static_cast<const int32_t *>(codes.u.list)[0], c.code);
  }
  // NOMINAL is a PROC-wide response model only.
  EXPECT_EQ(second(parse("vek data=items; model a1 / resfunc=nominal;")), nullptr);
  // The word is refused as a syntax error and quoted as it was typed, in lower case.
  EXPECT_NE(log().find("found \"nominal\""), std::string::npos) << log();
}

TEST_F(StatementNodes, ScoreStatementSlots) {
  const ParseTree *t = parse("vek data=items; score data=numbers out=new sm=map; score smethod=ml;");
  ASSERT_NE(t, nullptr) << log();
  // SM= and SMETHOD= fill the same slot 3, with 2 for MAP and 1 for ML. The second SCORE statement
  // gets its own node and inherits no data sets from the first.
  EXPECT_EQ(dump(t),
            "VEK\n  8: data WORK.ITEMS\n"
            "SCORE\n  1: data WORK.NUMBERS\n  2: data WORK.NEW\n  3: value 2\n"
            "SCORE\n  3: value 1\n");
}

// A word is a keyword only where the grammar takes one; elsewhere it is a name.
TEST_F(StatementNodes, KeywordWordsServeAsVariableNames) {
  const ParseTree *t = parse("vek data=items; var data e; model e / resfunc=onep;");
  ASSERT_NE(t, nullptr) << log();
  EXPECT_EQ(dump(t), "VEK\n  8: data WORK.ITEMS\nVAR\n  1: vars 15 16\nMODEL\n  1: vars 16\n  2: runs 1\n"
                     "  3: codes 1\n  4: runs 1\n");
}

TEST_F(StatementNodes, CommentsAndCommentStatementsAreSkipped) {
  // The statement that opens with an asterisk is skipped up to its semicolon, so a1 is absent and
  // b, number 5, is the one variable left.
  const ParseTree *t = parse("/* lead */ vek data=items /* inside */; * var a1 comment;\n var /* x */ b;");
  ASSERT_NE(t, nullptr) << log();
  EXPECT_EQ(dump(t), "VEK\n  8: data WORK.ITEMS\nVAR\n  1: vars 5\n");
}

TEST_F(StatementNodes, LeadingProcWordIsTheHostsAndIsSkipped) {
  const ParseTree *t = parse("proc vek data=items;");
  ASSERT_NE(t, nullptr) << log();
  // A status of 0 shows that the extra word is accepted without an error.
  EXPECT_EQ(status_, 0);
}

}  // namespace
}  // namespace parser_test
