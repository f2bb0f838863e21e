// Errors in statements: syntax errors with line, column, the token found and what
// was expected; range errors naming the option and its range; recovery at the next
// statement, so that one parse reports every error and keeps the sound statements.
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

// Each test hands statement text to parse() and then checks some of the returned tree, status_ and
// the messages in log(). The tree starts with the node of the PROC statement and links the
// statements that succeeded through next; second() gives the node after the first. A fault in a
// later statement costs that statement its node, while a fault in the PROC statement costs the
// whole tree. Tests that search the log after several parses call clear_log() in between, so that
// an earlier message cannot satisfy a later search.
class StatementErrors : public ParserTest {};

TEST_F(StatementErrors, SyntaxErrorNamesPlaceTokenAndExpectation) {
  // The second line starts with two blanks, so VAR stands at column 3, a1 at 7 and the slash at
  // 10: columns count from 1 and blanks count too.
  const ParseTree *t = parse("vek data=items;\n  var a1 / b;");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->next, nullptr);
  EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
  const std::string text = log();
  EXPECT_NE(text.find("ERROR: Syntax error at line 2, column 10: found \"/\", expected "), std::string::npos) << text;
  // The expected tokens are looked for one by one, so the test does not depend on their order or
  // on what else the list holds.
  EXPECT_NE(text.find("a name"), std::string::npos) << text;
  EXPECT_NE(text.find("\"_ALL_\""), std::string::npos) << text;
  EXPECT_NE(text.find("\";\""), std::string::npos) << text;
}

TEST_F(StatementErrors, ExpectedListsTheKeywordsOfThePlace) {
  parse("vek data=items link=cloglog;");
  // The closing period is part of the search, so the list must end after these four keywords.
  EXPECT_NE(log().find("found \"cloglog\", expected \"LOGISTIC\", \"LOGIT\", \"PROB\", \"PROBIT\"."),
            std::string::npos)
      << log();
  clear_log();
  // A fraction given to an integer option is a syntax error, not a value outside the range.
  parse("vek data=items qfac=2.5;");
  EXPECT_NE(log().find("found \"2.5\", expected an integer."), std::string::npos) << log();
  clear_log();
  parse("vek data=items; var a1");
  EXPECT_NE(log().find("found the end of the statements"), std::string::npos) << log();
}

TEST_F(StatementErrors, EveryErrorOfARunIsReportedAndSoundStatementsKept) {
  const ParseTree *t = parse(
      "vek data=items;\n"
      "var a1 a2;\n"
      "freq ;\n"
      "weight w;\n"
      "model a1 / resfunc=;\n"
      "id zz;\n"
      "group grp;\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
  // Three of the six statements after PROC survive, in source order. The numbers are positions in
  // WORK.ITEMS counted from 1: a1 and a2 are 2 and 3, w is 13 and grp is 12.
  EXPECT_EQ(dump(t), "VEK\n  8: data WORK.ITEMS\nVAR\n  1: vars 2 3\nWEIGHT\n  1: vars 13\nGROUP\n  1: vars 12\n");
  const std::string text = log();
  EXPECT_NE(text.find("line 3, column 6: found \";\""), std::string::npos) << text;
  // The value missing after the equals sign in column 19 is noticed at the next token, the
  // semicolon in column 20.
  EXPECT_NE(text.find("line 5, column 20: found \";\""), std::string::npos) << text;
  EXPECT_NE(text.find("Line 6, column 4: variable zz is not in data set WORK.ITEMS"), std::string::npos) << text;
}

TEST_F(StatementErrors, NumbersOutsideTheRangeNameTheOptionAndRange) {
  struct Case {
    // Placed inside the PROC statement, so a refused value leaves no tree at all.
    const char *option;
    const char *message;
  } const cases[] = {
      {"qfac=0", "the value 0 of QFAC= is outside the range 1 to 99"},
      {"qpoints=100", "the value 100 of QPOINTS= is outside the range 1 to 99"},
      {"nfactor=10000", "the value 10000 of NFACTOR= is outside the range 1 to 9999"},
      {"riter=-1", "the value -1 of RITER= is outside the range 0 to 9999"},
      {"qtol=-0.5", "the value -0.5 of QTOL= is below its minimum 0"},
      {"maxiter=-3", "the value -3 of MAXITER= is outside the range 0 to 2147483647"},
      {"plots=polychoric(fuzz=1.5)", "the value 1.5 of FUZZ= is outside the range 0 to 1"},
      {"itemstat(npartition=6)", "the value 6 of NPARTITION= is outside the range 2 to 5"},
      {"guessprior=(1.5, 2)", "the value 1.5 of GUESSPRIOR= is outside the range 0 to 1"},
      {"ceilprior=(0.5, -2)", "the value -2 of CEILPRIOR= is below its minimum 0"},
      // integer options hold no more than an int, whatever their lower bound
      {"maxcycle=99999999999999999999", "the value 1e+20 of MAXCYCLE= is outside the range 0 to 2147483647"},
      {"maxiter=99999999999", "the value 99999999999 of MAXITER= is outside the range 0 to 2147483647"},
      {"maxfunc=2147483648", "the value 2147483648 of MAXFUNC= is outside the range 0 to 2147483647"},
  };
  // Both ends of the ranges are tried: 0 and 100 each miss 1 to 99 by one, and 2147483648 is one
  // more than an int can hold. An option without an upper limit is reported as below its minimum
  // instead of outside a range.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    clear_log();
    const ParseTree *t = parse(std::string("vek data=items ") + c.option + ";");
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
  }
}

TEST_F(StatementErrors, SlopePriorLocationHasNoRange) {
  const ParseTree *t = parse("vek data=items slopeprior=(-12, 3);");
  ASSERT_NE(t, nullptr) << log();
  // The location is the first value of the pair and lands in slot 82. The first value of
  // GUESSPRIOR=, in contrast, must lie between 0 and 1.
  EXPECT_EQ(t->block[82].u.value, -12);
}

TEST_F(StatementErrors, ProcWithAnErrorLeavesNoTreeAndLaterStatementsAreCheckedOnly) {
  // The missing data set fails the PROC statement. The unknown zz then passes unnoticed, but the
  // slash in column 8 of the third line is still a syntax error.
  const ParseTree *t = parse("vek data=nothere;\nvar zz;\nvar a1 /;\n");
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
  const std::string text = log();
  EXPECT_NE(text.find("Data set WORK.NOTHERE does not exist"), std::string::npos) << text;
  EXPECT_NE(text.find("checked for syntax only"), std::string::npos) << text;
  EXPECT_EQ(text.find("zz"), std::string::npos) << text;  // no lookup without DATA=
  // A null tree caused by errors must not be taken for empty input, which has a message of its
  // own.
  EXPECT_EQ(text.find("no statements"), std::string::npos) << text;
  EXPECT_NE(text.find("line 3, column 8"), std::string::npos) << text;
}

// An output data set replaces its target when the step ends, so a statement that
// failed must not have made one.
TEST_F(StatementErrors, StatementWithAnErrorCreatesNoOutput) {
  // OUT= comes before the bad value, so the data set must not be made as soon as the option is
  // read.
  parse("vek data=items out=fresh qfac=0;");
  EXPECT_EQ(data_.find("WORK.FRESH"), nullptr);
  parse("vek data=items; score out=fresh2 smethod=;");
  EXPECT_EQ(data_.find("WORK.FRESH2"), nullptr);
  // The same kind of statement without a fault does create its data set; without this check the
  // two above would also pass if OUT= never worked.
  parse("vek data=items; score out=fresh3;");
  EXPECT_NE(data_.find("WORK.FRESH3"), nullptr);
}

TEST_F(StatementErrors, StatementBeforeTheProcStatement) {
  // The early VAR is reported and dropped, and the PROC statement after it still gives a sound
  // tree with one node.
  const ParseTree *t = parse("var a1; vek data=items;");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->next, nullptr);
  EXPECT_NE(log().find("Line 1, column 1: the VAR statement must follow the PROC statement"), std::string::npos)
      << log();
}

TEST_F(StatementErrors, SecondProcStatementIsRefused) {
  const ParseTree *t = parse("vek data=items; var a1; vek data=numbers;");
  ASSERT_NE(t, nullptr);
  // The refused statement changes nothing in the first one: slot 8 still holds WORK.ITEMS, not
  // WORK.NUMBERS.
  EXPECT_EQ(dump(t), "VEK\n  8: data WORK.ITEMS\nVAR\n  1: vars 2\n");
  EXPECT_NE(log().find("Line 1, column 25: a step has one PROC statement"), std::string::npos) << log();
}

TEST_F(StatementErrors, LexicalErrors) {
  // An unclosed quote is placed at its opening mark, column 21, but an unclosed comment at column
  // 24, one past the 23 characters of the text. SLOPEPRIOR= has no range for its location, yet
  // -2e308 fails because no double can hold it.
  struct Case {
    const char *statements;
    const char *message;
  } const cases[] = {
      {"vek data=items; var a1 @ b;", "Line 1, column 24: the character @ is not valid"},
      {"vek data=items; var 'a1;", "Line 1, column 21: a quoted text or comment is not closed"},
      {"vek data=items; /* open", "Line 1, column 24: a quoted text or comment is not closed"},
      {"vek data=items qtol='31feb2020'd;", "31feb2020 is not a valid date, time or datetime constant"},
      {"vek data=items qtol='25:61't;", "25:61 is not a valid date, time or datetime constant"},
      // a literal beyond the largest double, which would stand as an infinity
      {"vek data=items gconv=1e400;", "Line 1, column 22: the number 1e400 is too large"},
      {"vek data=items slopeprior=(-2e308, 1);", "the number -2e308 is too large"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statements);
    clear_log();
    parse(c.statements);
    EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
  }
}

TEST_F(StatementErrors, IntegerLimitsLeaveNumberOptionsAlone) {
  // 2147483647 is the highest value an integer option takes. GCONV= is not an integer option, so
  // its twenty nines pass and round to 1e20, the nearest double.
  const ParseTree *t = parse("vek data=items maxiter=2147483647 gconv=99999999999999999999;");
  ASSERT_NE(t, nullptr) << log();
  EXPECT_EQ(t->block[43].u.value, 2147483647.0);
  EXPECT_EQ(t->block[47].u.value, 1e20);
}

// A bound outside its range is reported and the range it would give never formed:
// "1 TO 2147483647" once grew without end.
TEST_F(StatementErrors, RangeWithABoundOutOfRangeIsNotExpanded) {
  // The cases break the upper bound twice, then the step, then the lower bound. A step of 0 gets
  // the same message as a bad bound, since it is held to 1 to 9999 as well.
  for (const char *qualifier : {"between=(1 to 2147483647)", "between=(1 to 99999999999999999999)",
                                "within=(1 to 5 by 0)", "between=(0 to 3)"}) {
    SCOPED_TRACE(qualifier);
    clear_log();
    EXPECT_EQ(second(parse(std::string("vek data=items; equality _all_ / ") + qualifier + ";")), nullptr);
    EXPECT_NE(log().find("is outside the range 1 to 9999"), std::string::npos) << log();
  }
  // The end of the range belongs to it: steps of 3 from 9990 reach 9999 exactly, the highest
  // number allowed.
  const ParseTree *t = parse("vek data=items; equality _all_ / between=(9990 to 9999 by 3);");
  ASSERT_NE(second(t), nullptr) << log();
  const OptionSlot &numbers = second(t)->block[3];
  // Number lists are stored as doubles behind an untyped pointer, so the cast must match the slot
  // and count is the only sign of its length.
  const double *v = static_cast<const double *>(numbers.u.list);
  EXPECT_EQ(std::vector<double>(v, v + numbers.count), (std::vector<double>{9990, 9993, 9996, 9999}));
}

TEST_F(StatementErrors, NumberListRangesRunForwardOnly) {
  const ParseTree *t = parse("vek data=items; equality _all_ / between=(1 to 7 by 3, 2);");
  EXPECT_EQ(second(t), nullptr);  // "," ends the entry; "2)" is not a qualifier
  // Without the comma a single number may follow a range in the same list: 1 to 7 by 3 gives 1, 4
  // and 7, then 9 is added.
  t = parse("vek data=items; equality _all_ / between=(1 to 7 by 3 9);");
  ASSERT_NE(second(t), nullptr) << log();
  const OptionSlot &numbers = second(t)->block[3];
  // Asserted, not just expected, because the comparison below reads four values.
  ASSERT_EQ(numbers.count, 4);
  const double *v = static_cast<const double *>(numbers.u.list);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1, 4, 7, 9}));
  clear_log();
  // Both bounds lie within 1 to 9999, so the direction alone is at fault.
  EXPECT_EQ(second(parse("vek data=items; equality _all_ / within=(5 to 2);")), nullptr);
  EXPECT_NE(log().find("the number range 5 TO 2 runs backwards"), std::string::npos) << log();
  clear_log();
  EXPECT_EQ(second(parse("vek data=items; equality _all_ / between=(0);")), nullptr);
  EXPECT_NE(log().find("the value 0 of BETWEEN= is outside the range 1 to 9999"), std::string::npos) << log();
}

TEST_F(StatementErrors, EmptyStatementsTextIsAnError) {
  // A text of blanks and a comment counts as empty, and this is an error even though no token is
  // wrong.
  EXPECT_EQ(parse("  /* nothing */ "), nullptr);
  EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
  EXPECT_NE(log().find("There are no statements to parse"), std::string::npos);
}

}  // namespace
}  // namespace parser_test
