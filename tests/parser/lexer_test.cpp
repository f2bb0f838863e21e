// The lexer's token classes and modes, token by token.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/parser/grammar_view.h"
#include "host/parser/lexer.h"
#include "include/missing_values.h"
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

using vekhost::parser::GrammarView;
using vekhost::parser::Lexer;
using vekhost::parser::Token;

// One token in a form that is easy to compare. A symbol of -1 marks a lexical error, and value
// matters only for tokens that carry a number.
struct Lexed {
  int symbol;
  std::string text;
  double value;
};

// Tokens of the text up to its end, after switching to the given modes.
std::vector<Lexed> lex(const std::string &text, std::vector<int> modes = {}) {
  static GrammarView grammar(statement_grammar_template);
  Lexer lexer(grammar, text, 1);
  // Modes are applied in the order given, before the first token is read, so a later one can undo
  // an earlier one.
  for (int m : modes) lexer.set_mode(m);
  std::vector<Lexed> out;
  // The cap ends the loop if the lexer stops advancing; no text in these tests comes near 50
  // tokens.
  for (int guard = 0; guard < 50; ++guard) {
    Token t = lexer.next();
    // An error ends the list, so it can only be the last element.
    if (t.error) {
      out.push_back({-1, t.text, 0});
      break;
    }
    if (t.symbol == TOKEN_END) break;
    // A closing parenthesis that carries collected data-set options is shown by those options in
    // place of its own text.
    out.push_back({t.symbol, t.symbol == *grammar.keyword_for_word(")") && !t.options.empty() ? t.options : t.text,
                   t.value});
  }
  return out;
}

// Only for words that are in the keyword table, since the lookup result is dereferenced unchecked.
int punct(const char *text) { return *GrammarView(statement_grammar_template).keyword_for_word(text); }

TEST(Lexer, TokenClasses) {
  struct Case {
    const char *text;
    int symbol;
    const char *token_text;
    double value;
  } const cases[] = {
      {"Item_1", TOKEN_NAMEX, "Item_1", 0},
      {"12", TOKEN_INT, "12", 12},
      {"1.5e-2", TOKEN_NBR, "1.5e-2", 0.015},
      {".5", TOKEN_NBR, ".5", 0.5},
      {"2.", TOKEN_NBR, "2.", 2},
      {"1e3", TOKEN_NBR, "1e3", 1000},
      {"'a b'", TOKEN_QS, "a b", 0},
      {"\"it''s\"", TOKEN_QS, "it''s", 0},
      {"'it''s'", TOKEN_QS, "it's", 0},
      {"'odd name'n", TOKEN_VLITERAL, "odd name", 0},
      {"'01jan1960'd", TOKEN_DATE, "01jan1960", 0},
      {"'15MAR61'D", TOKEN_DATE, "15MAR61", 439},
      {"'12:00't", TOKEN_TIME, "12:00", 43200},
      {"'01jan1960:00:01:30.5'dt", TOKEN_DATETIME, "01jan1960:00:01:30.5", 90.5},
      {";", TOKEN_ENDJB, ";", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Lexed> got = lex(c.text);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].symbol, c.symbol);
    // A doubled quote shrinks to one only when it matches the enclosing quote: 'it''s' becomes
    // it's, but the same pair inside double quotes stays.
    EXPECT_EQ(got[0].text, c.token_text);
    // Dates count days from 1 January 1960: 15 March 1961 is 366 + 31 + 28 + 14 = 439. Times count
    // seconds, so 12:00 is 43200, and a datetime counts seconds from the same start.
    EXPECT_DOUBLE_EQ(got[0].value, c.value);
  }
}

TEST(Lexer, MissingValues) {
  std::vector<Lexed> got = lex(". .A ._ ... .b");
  // The three dots in a row are three separate missing values, which makes seven in all and puts
  // .b at index 6. Its lower case letter must give the bits of B.
  ASSERT_EQ(got.size(), 7u);
  for (const Lexed &t : got) EXPECT_EQ(t.symbol, TOKEN_MISSING);
  EXPECT_EQ(missing_bits_of(got[0].value), MISSING_STANDARD_BITS);
  EXPECT_EQ(missing_bits_of(got[1].value), missing_letter_bits('A'));
  EXPECT_EQ(missing_bits_of(got[2].value), MISSING_UNDERSCORE_BITS);
  EXPECT_EQ(missing_bits_of(got[6].value), missing_letter_bits('B'));
}

TEST(Lexer, SignsBelongToNumbersOnlyInModelStatements) {
  std::vector<Lexed> plain = lex("a1-3");
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[1].symbol, punct("-"));
  std::vector<Lexed> model = lex("1 -0.5 +2 a-b ->", {114});
  // The eight tokens are 1, -0.5, 2, a, -, b, - and >. A sign joins only a number that follows it
  // directly, so those in a-b and -> stay apart.
  ASSERT_EQ(model.size(), 8u);
  EXPECT_EQ(model[1].symbol, TOKEN_NBR);
  EXPECT_DOUBLE_EQ(model[1].value, -0.5);
  EXPECT_EQ(model[2].symbol, TOKEN_INT);
  EXPECT_DOUBLE_EQ(model[2].value, 2);
  EXPECT_EQ(model[4].symbol, punct("-"));
  EXPECT_EQ(model[6].symbol, punct("-"));
  EXPECT_EQ(model[7].symbol, punct(">"));
  // Mode 14 cancels 114, and the minus is a token of its own again.
  std::vector<Lexed> off = lex("-1", {114, 14});
  EXPECT_EQ(off[0].symbol, punct("-"));
}

TEST(Lexer, DataSetNames) {
  struct Case {
    const char *text;
    int symbol;
    const char *token_text;
  } const cases[] = {{"lib.member", TOKEN_COMPOUND, "lib.member"}, {"fmt12.", TOKEN_FMT, "fmt12."},
                     {"plain", TOKEN_NAMEX, "plain"}, {"'/tmp/x.csv'", TOKEN_QS, "/tmp/x.csv"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Lexed> got = lex(c.text, {208, 108});
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].symbol, c.symbol);
    EXPECT_EQ(got[0].text, c.token_text);
  }
  // Only the token after the mode switch is a data-set name.
  std::vector<Lexed> got = lex("a.b c.d", {208});
  EXPECT_EQ(got[0].symbol, TOKEN_COMPOUND);
  EXPECT_EQ(got[1].symbol, TOKEN_NAMEX);
}

TEST(Lexer, DataSetOptionsAreTakenWhole) {
  // Everything up to the parenthesis that balances the one already read becomes a single token,
  // with inner pairs skipped and outer blanks trimmed. Normal lexing then resumes at next.
  std::vector<Lexed> got = lex(" where=(x > 1) rename=(a=b) ) next", {18});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].symbol, punct(")"));
  EXPECT_EQ(got[0].text, "where=(x > 1) rename=(a=b)");
  EXPECT_EQ(got[1].text, "next");
  // The inner parenthesis is never closed, so the options run into the end of the text.
  EXPECT_EQ(lex(" keep=(a b", {18})[0].symbol, -1);
}

TEST(Lexer, Errors) {
  // In order: a stray character, an open quote, a day that February lacks, minutes above 59, and
  // an unclosed comment.
  for (const char *text : {"@", "'open", "'30feb2001'd", "'1:75't", "/* open"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(lex(text).back().symbol, -1);
  }
}

}  // namespace
}  // namespace parser_test
