// The grammar record as generated: the keyword table (every keyword and alias with
// its class, in pool order) and the semantic actions with the parameter counts of
// their kinds, checked against the language's own lists.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/parser/grammar_view.h"
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

using vekhost::parser::GrammarView;

TEST(GrammarTables, RecordIsUsable) {
  GrammarView g(statement_grammar_template);
  std::string why;
  EXPECT_TRUE(g.check(&why)) << why;
  EXPECT_EQ(statement_grammar_template.table_format, 1);
  EXPECT_EQ(statement_grammar_template.terminal_count, 334);
  EXPECT_EQ(statement_grammar_template.keyword_count, 333);
  EXPECT_EQ(statement_grammar_template.token_class_count, 19);
  EXPECT_EQ(statement_grammar_template.routine_a_handle, nullptr);
  EXPECT_EQ(statement_grammar_template.parser_context, nullptr);
}

TEST(GrammarTables, KeywordPoolAndClasses) {
  GrammarView g(statement_grammar_template);
  // 333 length bytes plus the texts as stored, trailing "$" included.
  EXPECT_EQ(statement_grammar_template.table_lengths[8], 3011);
  const char *const kClasses[] = {"ENDJB", "NAMEX", "QS", "INT", "NBR", "COMPOUND", "FMT", "DATE", "TIME", "DATETIME",
                                  "MISSING", "VLITERAL", "CATNAME", "ZULDS", "RESERVED1", "RESERVED2", "RESERVED3",
                                  "RESERVED4", "RESERVED5"};
  for (int t = 1; t <= 19; ++t) EXPECT_EQ(g.keyword_text(t), kClasses[t - 1]);
  const std::set<std::string> lexical = {"NAMEX", "QS", "INT", "NBR", "COMPOUND", "FMT", "DATE", "TIME", "DATETIME",
                                         "MISSING"};
  std::set<std::string> typed;
  for (int t = 1; t <= 333; ++t) {
    const std::string text(g.keyword_text(t));
    SCOPED_TRACE(text);
    int expected = lexical.count(text) ? 50 : text == "$$$" ? 127 : 10;
    EXPECT_EQ(g.keyword_class(t), expected);
    EXPECT_TRUE(typed.insert(g.typed_text(t)).second);
  }
  EXPECT_EQ(g.keyword_text(20), "(");
  EXPECT_EQ(g.keyword_text(333), "$$$");
  EXPECT_EQ(g.keyword_text(102), "VEK$");
  EXPECT_EQ(g.typed_text(102), "VEK");
  EXPECT_EQ(g.keyword_for_word("VEK"), 102);
  EXPECT_EQ(g.keyword_for_word("VEK$"), std::nullopt);  // the marker is not typed
  EXPECT_EQ(g.keyword_for_word("NAMEX"), std::nullopt);  // token classes are not words
}

TEST(GrammarTables, ActionsCarryTheirKindsParameters) {
  GrammarView g(statement_grammar_template);
  // Parameter counts by kind; 20 takes a low bound or a range.
  struct Kind {
    int kind;
    std::set<size_t> counts;
  } const kinds[] = {{1, {0}},  {2, {0}},  {3, {1}},  {4, {0}},  {5, {1}},  {6, {2}},    {7, {4}},  {8, {2}},
                     {9, {0}},  {10, {1}}, {15, {0}}, {16, {2}}, {17, {7}}, {18, {7}},   {19, {1}}, {20, {1, 2}},
                     {22, {1}}, {25, {1}}, {26, {1}}, {29, {1}}, {30, {1}}, {31, {2}},   {33, {2}}, {36, {1}}};
  std::set<int> seen;
  for (int a = 1; a <= statement_grammar_template.action_count; ++a) {
    const int kind = g.action_kind(a);
    seen.insert(kind);
    const Kind *k = nullptr;
    for (const Kind &candidate : kinds)
      if (candidate.kind == kind) k = &candidate;
    ASSERT_NE(k, nullptr) << "action " << a << " has kind " << kind;
    EXPECT_TRUE(k->counts.count(g.action_params(a).size())) << "action " << a << " of kind " << kind;
  }
  EXPECT_EQ(seen.size(), std::size(kinds));
}

}  // namespace
}  // namespace parser_test
