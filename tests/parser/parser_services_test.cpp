// The parser's small services: the fixed-width name list item, decimals that fit
// a width, and routine registration.
#include <gtest/gtest.h>

#include "host/kernel/service_tables.h"
#include "host/parser/parser_services.h"
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

class ParserServices : public ParserTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because it opens the log and attaches the data source that
    // parsing needs; the services then go into a table owned by this test.
    ParserTest::SetUp();
    vekhost::install_parser_services(tables_);
  }
  template <typename Fn>
  Fn service(int table, int routine) { return reinterpret_cast<Fn>(tables_.get(table, routine)); }
  vekhost::ServiceTables tables_;
};

TEST_F(ParserServices, NameListItemReadsTheFactorNames) {
  const ParseTree *t = parse("vek data=items; factor General -> a1, 'two words'n -> a2, g3 -> b;");
  ASSERT_NE(second(t), nullptr) << log();
  const auto *list = static_cast<const HostParseList *>(second(t)->block[8].u.list);
  auto item = service<host_name_list_item_fn>(31, 243);
  int length = -1;
  // Items count from 0, so index 1 is the second name, written as a quoted literal.
  const char *text = item(list, 1, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 9);
  // The text is blank-padded to 32 bytes, here 9 + 23, while the reported length leaves the
  // padding out.
  EXPECT_EQ(std::string(text, 32), "two words" + std::string(23, ' '));
  text = item(list, 0, &length);
  EXPECT_EQ(std::string(text, size_t(length)), "General");
  // A plain name is marked 1 and a quoted 'n literal 0.
  EXPECT_EQ(list->name_token[0], 1);
  EXPECT_EQ(list->name_token[1], 0);
  // Three names have indexes 0 to 2, so 3 is the first one past the end; it gives null and a zero
  // length.
  EXPECT_EQ(item(list, 3, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(item(list, -1, &length), nullptr);
}

TEST_F(ParserServices, FitDecimals) {
  auto fit = service<host_fit_decimals_fn>(31, 299);
  struct Case {
    double value;
    int width, decimals;
  } const cases[] = {
      {1.23, 10, 8},      // "1.23000000"
      {123.456, 6, 2},    // "123.46"
      {-0.5, 5, 2},       // "-0.50"
      {-0.5, 4, 1},       // "-0.5"
      {12345678.0, 8, 0}, // no room for a decimal point
      {123456789.0, 8, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // The result is what is left after sign, whole digits and point: 123.456 in width 6 spends
    // four on "123." and keeps 2. It stops at 0, even when the whole digits alone overflow the
    // width.
    EXPECT_EQ(fit(c.value, c.width), c.decimals);
  }
}

TEST_F(ParserServices, RegisterRoutineGivesDistinctHandles) {
  auto reg = service<host_register_routine_fn>(0, 76);
  void *first = nullptr, *again = nullptr;
  int routine = 0;
  EXPECT_EQ(reg(&routine, &first, nullptr, nullptr), 0);
  EXPECT_EQ(reg(&routine, &again, nullptr, nullptr), 0);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, again);
  EXPECT_NE(reg(nullptr, &first, nullptr, nullptr), 0);
  EXPECT_NE(reg(&routine, nullptr, nullptr, nullptr), 0);
}

TEST_F(ParserServices, ParseServiceFillsTheContext) {
  auto parse_service = service<host_parse_statements_fn>(31, 249);
  vekhost::parser::set_statement_source("vek data=items noprint;");
  StatementContext context{};
  StatementGrammar grammar = statement_grammar_template;
  EXPECT_EQ(parse_service(&grammar, &context, 0, nullptr, 0, 0), 0);
  ASSERT_NE(context.root, nullptr);
  // Flags count from the high bit of each byte, so flag 1 is 0x80 >> 1 = 0x40.
  EXPECT_EQ(context.root->proc_flags[0], 0x40);  // flag 1
  EXPECT_EQ(parse_service(nullptr, &context, 0, nullptr, 0, 0), PARSE_STATUS_ERRORS);
  // The grammar is a local copy, so spoiling it leaves the shared template alone. The refused call
  // must also clear the root that the first parse left in the same context.
  grammar.table_format = 2;
  EXPECT_EQ(parse_service(&grammar, &context, 0, nullptr, 0, 0), PARSE_STATUS_ERRORS);
  EXPECT_EQ(context.root, nullptr);
  EXPECT_NE(log().find("unusable grammar"), std::string::npos);
}

}  // namespace
}  // namespace parser_test
