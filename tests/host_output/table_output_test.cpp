// A table built through the output objects as the procedure builds one (data
// object, columns bound to memory, template, rows, render), checked in the
// listing and the HTML report, with the failures a malformed call must give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/output/object_records.h"
#include "host/output/output_status.h"
#include "output_fixture.h"

namespace vekhost::output::testing {
namespace {

// Missing numbers are passed as NaN and appear as "." in the output.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

class TableOutput : public OutputFixture {
 protected:
  // Parameter estimates of three rows; the second has no standard error or p-value.
  void print_estimates(const char *title = "Item Parameter Estimates") {
    // These locals are the memory the columns are bound to. The data object holds their addresses,
    // so every append has to happen before this method returns.
    char item[8], parameter[10];
    double estimate = 0, stderr_value = 0, probt = 0;
    HostObject *data = new_data("ParameterEstimates", "Parameter Estimates");
    // This variable supplies the printed title; the label given to new_data, "Parameter
    // Estimates", does not appear in the expected listing.
    set_variable(data, "_title", title);
    add_text(data, "Item", item, sizeof item);
    add_text(data, "Parameter", parameter, sizeof parameter);
    add_double(data, "Estimate", &estimate);
    add_double(data, "StdErr", &stderr_value, "Standard Error");
    add_double(data, "Probt", &probt, "p-value");
    // Comes after the last column and before the first row: binding and appending both require the
    // column list to be ended, and no column can be added after that.
    HostObject *instance = bind(data, "Ordo.VEK.ParameterEstimates");
    struct Row {
      const char *item, *parameter;
      double estimate, stderr_value, probt;
    };
    const Row rows[] = {{"x1", "Threshold", 0.123456, 0.0456789, 0.00001},
                        {"x1", "Slope", 1.5, kMissing, kMissing},
                        {"a<b&c", "Slope", -0.25, 0.1, 0.0123}};
    for (const Row &row : rows) {
      // Fixed-width fields, blank-padded as the procedure fills them.
      std::memset(item, ' ', sizeof item);
      // Without the blanks, "Slope" written over "Threshold" would leave "Slopehold" in the field.
      // The copies below add no terminating NUL, so the field's length alone bounds the text.
      std::memset(parameter, ' ', sizeof parameter);
      std::memcpy(item, row.item, std::strlen(row.item));
      std::memcpy(parameter, row.parameter, std::strlen(row.parameter));
      estimate = row.estimate;
      stderr_value = row.stderr_value;
      probt = row.probt;
      // Reads the current contents of the bound memory as the next row, which is why the variables
      // are assigned first and reused for each row.
      append(data);
    }
    finish(data, instance);
  }
};

// Compares the listing as a whole, so spacing counts too. The table is 45 characters wide and the
// title 24, which leaves 21 blanks, 10 of them in front. A p-value of 0.00001 is below what four
// decimals can show and prints as "<.0001".
TEST_F(TableOutput, ListingShowsTitleHeadersAndFormattedCells) {
  print_estimates();
  // Estimates with 5 decimals, p-values with 4, "." for missing values; the long
  // header wraps at its blank.
  const std::string expected =
      "\n"
      "          Item Parameter Estimates\n"
      "\n"
      "                            Standard\n"
      "Item   Parameter  Estimate     Error  p-value\n"
      "x1     Threshold   0.12346   0.04568   <.0001\n"
      "x1     Slope       1.50000         .        .\n"
      "a<b&c  Slope      -0.25000   0.10000   0.0123\n";
  EXPECT_EQ(listing(), expected);
}

TEST_F(TableOutput, HtmlHoldsTheSameTableWithEscapedText) {
  print_estimates("Estimates <final> & \"rounded\"");
  const std::string page = html();
  EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);
  EXPECT_NE(page.find("<caption>Estimates &lt;final&gt; &amp; &quot;rounded&quot;</caption>"), std::string::npos);
  // The header stays on one line here; wrapping at the blank belongs to the listing.
  EXPECT_NE(page.find("<th scope=\"col\" class=\"num\">Standard Error</th>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"txt\">a&lt;b&amp;c</td>"), std::string::npos);
  // The three cells are searched as one string, which also fixes their order and that they stand
  // in the same row.
  EXPECT_NE(page.find("<td class=\"num\">-0.25000</td><td class=\"num\">0.10000</td><td class=\"num\">0.0123</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"num\">.</td>"), std::string::npos);
  // The unescaped text must not occur anywhere in the page, not even outside the table cell.
  EXPECT_EQ(page.find("a<b"), std::string::npos);
  EXPECT_NE(page.rfind("</html>"), std::string::npos);
}

// The table needs 45 characters and the page has 40. Up to the standard error it takes 36, so the
// p-value moves to a second panel, where the two key columns and the p-value take 25.
TEST_F(TableOutput, WideTableIsSplitIntoPanelsRepeatingKeyColumns) {
  // Replaces the fixture's report, so it must come before anything is printed. The arguments are
  // whether to write HTML and the page width.
  open_report(false, 40);
  print_estimates();
  const std::string text = listing();
  // Item and Parameter identify a row of this template and lead both panels.
  const std::string first_header = "Item   Parameter  Estimate     Error\n";
  const std::string second_header = "Item   Parameter  p-value\n";
  const std::size_t first = text.find(first_header);
  const std::size_t second = text.find(second_header);
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  // The search starts at the second header, so the row found belongs to the second panel and shows
  // that the key cells are repeated with their values, not just their headers.
  EXPECT_NE(text.find("a<b&c  Slope       0.0123\n", second), std::string::npos) << text;
}

TEST_F(TableOutput, ByHeadingIsPrintedWhenTheGroupChanges) {
  open_report(false, 40);
  // Starting a group sets the heading for the tables that follow; it has to come before the table
  // it describes.
  report_->begin_by_group("g=1");
  print_estimates("First");
  report_->begin_by_group("g=2");
  print_estimates("Second");
  const std::string text = listing();
  // The heading centred in a rule of the page width: 17 + 5 + 18 = 40.
  const std::string rule1 = "\n" + std::string(17, '-') + " g=1 " + std::string(18, '-') + "\n";
  const std::string rule2 = "\n" + std::string(17, '-') + " g=2 " + std::string(18, '-') + "\n";
  // The rules include the newlines round them, so a match means the heading stands on a line of
  // its own. The order wanted is heading, table, heading, table.
  const std::size_t h1 = text.find(rule1), t1 = text.find("First"), h2 = text.find(rule2), t2 = text.find("Second");
  ASSERT_NE(h1, std::string::npos) << text;
  ASSERT_NE(h2, std::string::npos) << text;
  EXPECT_LT(h1, t1);
  EXPECT_LT(t1, h2);
  EXPECT_LT(h2, t2);
  EXPECT_EQ(text.find("g=1", h1 + rule1.size()), std::string::npos) << "heading repeated";
}

TEST_F(TableOutput, TextLinesAndStatusDetailsReachTheReport) {
  report_->put_line("NOTE: <journal> line");
  // Entry 144 is the one that receives the new object and 138 is the name. A null name counts as a
  // missing argument, not as a bad one.
  ObjectArg bad[] = {object(144), str(138, nullptr)};
  const int32_t status = call(manager_, OBJ_CREATE_FOLDER, bad);
  EXPECT_EQ(status, OUTPUT_MISSING_ARGUMENT);
  // The detail text names the operation that failed, and it is tied to the status of that failure:
  // asking for a different status gives an empty string.
  EXPECT_NE(report_->status_detail(status).find("OBJ_CREATE_FOLDER"), std::string::npos);
  EXPECT_EQ(report_->status_detail(OUTPUT_BAD_ARGUMENT), "");
  // The failed call leaves no trace in the listing, which holds just the line put there directly.
  EXPECT_EQ(listing(), "NOTE: <journal> line\n");
  EXPECT_NE(html().find("<pre class=\"text\">NOTE: &lt;journal&gt; line</pre>"), std::string::npos);
}

// Proves the nesting by position: the chain of comparisons below puts each opening, table and
// closing tag in the one order that fits a folder inside a folder. The heading level follows the
// depth, h3 for the outer folder and h4 for the inner one.
TEST_F(TableOutput, FolderContentsNestInTheHtml) {
  HostObject *outer = open_folder("Optimization", "Optimization <Details>");
  HostObject *inner = open_folder("Group", "By Group");
  print_estimates("Inside");
  close_folder(inner);
  print_estimates("Outside");
  close_folder(outer);
  print_estimates("After");
  const std::string page = html();
  const std::size_t outer_open = page.find("<section class=\"folder\" data-name=\"Optimization\">\n<h3>Optimization &lt;Details&gt;</h3>");
  const std::size_t inner_open = page.find("<section class=\"folder\" data-name=\"Group\">\n<h4>By Group</h4>");
  const std::size_t inside = page.find("<caption>Inside</caption>");
  // The first closing tag after the inner table has to be the inner folder's. It must come before
  // the "Outside" table, which still belongs to the outer folder.
  const std::size_t inner_close = page.find("</section>", inside);
  const std::size_t outside = page.find("<caption>Outside</caption>");
  const std::size_t outer_close = page.find("</section>", outside);
  const std::size_t after = page.find("<caption>After</caption>");
  ASSERT_NE(outer_open, std::string::npos) << page;
  ASSERT_NE(inner_open, std::string::npos) << page;
  EXPECT_LT(outer_open, inner_open);
  EXPECT_LT(inner_open, inside);
  EXPECT_LT(inside, inner_close);
  EXPECT_LT(inner_close, outside);
  EXPECT_LT(outside, outer_close);
  EXPECT_LT(outer_close, after);
}

TEST_F(TableOutput, ClosingAFolderClosesTheFoldersLeftOpenInsideIt) {
  HostObject *outer = open_folder("Outer", "Outer");
  // The handle is dropped on purpose, since closing the outer folder has to close this one as
  // well.
  open_folder("Inner", "Inner");
  close_folder(outer);
  // A closed folder's object can still be read, and a second close reports a wrong state instead
  // of closing something else.
  HostClass *cls = outer->object_class;
  EXPECT_EQ(cls->close_object(outer, cls->close_object_bound, CLASS_OP_CLOSE, 0, nullptr), OUTPUT_WRONG_STATE);
  print_estimates("After");
  const std::string page = html();
  const std::size_t after = page.find("<caption>After</caption>");
  ASSERT_NE(after, std::string::npos);
  // Both sections end before the table.
  const std::size_t first_close = page.find("</section>");
  // If a section were left open, this search would give npos, the largest value of its type, and
  // the comparison below would fail too.
  const std::size_t second_close = page.find("</section>", first_close + 1);
  EXPECT_LT(second_close, after);
}

// Graphs are drawn in the HTML report; without one there are none.
TEST_F(TableOutput, GraphsAreAvailableOnlyWithAnHtmlReport) {
  struct Case {
    bool html;
    uint8_t expected;
  };
  // Each case opens its own report, so manager_ must be read again after open_report and not kept
  // from the round before.
  for (const Case &c : {Case{true, 1}, Case{false, 0}}) {
    open_report(c.html, 60);
    // Starts at 7, which is neither expected answer, so the test would notice a query that leaves
    // the entry untouched.
    ObjectArg query[] = {flag(1334, 7)};
    HostClass *cls = manager_->object_class;
    EXPECT_EQ(cls->query_properties(manager_, cls->query_properties_bound, CLASS_OP_QUERY_PROPERTIES, 1, query), 0);
    EXPECT_EQ(query[0].value.flag.value, c.expected) << "html " << c.html;
  }
}

// Covers four kinds of bound memory in one table: int32_t, double, a fixed text field and a
// HostString. Each is appended twice, once with an ordinary value and once with an awkward one
// such as a missing number or a null string.
TEST_F(TableOutput, CellsOfEachColumnTypeAreReadFromTheirAddresses) {
  int32_t count = 0;
  double share = 0;
  char name[6];
  HostString reason = nullptr;
  HostObject *data = new_data("Counts", "Counts");
  // The type in entry 103 must match the memory behind the address in 285: 3 goes with int32_t
  // here, 5 with double and 66 with HostString. The address is untyped, so a wrong pairing would
  // read the wrong bytes.
  ObjectArg int_column[] = {integer(103, 3), address(285, &count), integer(272, 8), str(340, "BEST"), str(138, "N")};
  ASSERT_EQ(call(data, OBJ_ADD_COLUMN, int_column), 0);
  ObjectArg fixed_column[] = {integer(103, 5), address(285, &share), integer(270, 2), integer(272, 6), str(138, "Share")};
  ASSERT_EQ(call(data, OBJ_ADD_COLUMN, fixed_column), 0);
  add_text(data, "Name", name, sizeof name);
  ObjectArg string_column[] = {integer(103, 66), address(285, &reason), str(138, "Reason")};
  ASSERT_EQ(call(data, OBJ_ADD_COLUMN, string_column), 0);
  HostObject *instance = bind(data, "Ordo.VEK.ConvergenceStatus");
  // Assigned after the columns are registered and bound, which shows that values are read when a
  // row is appended and not earlier.
  count = 12;
  share = 0.256;
  std::memcpy(name, "ab\0xyz", sizeof name);  // a NUL ends a text field early
  reason = string_arena().make("converged");
  append(data);
  count = -3;
  share = kMissing;
  // All six characters are used and no NUL follows, so reading must stop at the field's length.
  std::memcpy(name, "abcdef", sizeof name);
  // A null string gives an empty cell, and the line then ends after the previous column with no
  // trailing blanks.
  reason = nullptr;
  append(data);
  finish(data, instance);
  const std::string expected =
      "\n"
      "           Counts\n"
      "\n"
      " N  Share  Name    Reason\n"
      "12   0.26  ab      converged\n"
      "-3      .  abcdef\n";
  EXPECT_EQ(listing(), expected);
}

TEST_F(TableOutput, TemplateGivesFormatsSubheadersAndFootnotes) {
  char group[2], item[4];
  double mean = 0, low = 0, alpha = 0;
  HostObject *data = new_data("ItemStat", "Item Statistics");
  set_variable(data, "_title", "Item Statistics");
  // This variable is printed as a footnote under the table, separated from it by an empty line.
  set_variable(data, "_calpha", "Cronbach's alpha 0.71 (N=10)");
  add_text(data, "grp", group, sizeof group, nullptr, true);
  add_text(data, "Item", item, sizeof item);
  // Entry 296 is the header shown, while 138 is the name by which the template knows the column.
  // No format is passed, so the four decimals of 0.5000 come from the template.
  ObjectArg mean_column[] = {integer(103, 5), integer(272, 10), address(285, &mean), str(296, "Mean"),
                             str(138, "ItemMean")};
  ASSERT_EQ(call(data, OBJ_ADD_COLUMN, mean_column), 0);
  // The partition's second header line is a template variable of the column.
  ObjectArg low_column[] = {integer(103, 5), integer(272, 10), address(285, &low), str(296, "Low"),
                            str(311, "_GH1"), str(287, "N=4"), str(138, "I1")};
  ASSERT_EQ(call(data, OBJ_ADD_COLUMN, low_column), 0);
  // Brings its own format in entry 340, so 0.71234 prints as 0.7123.
  ObjectArg alpha_column[] = {integer(103, 5), address(285, &alpha), str(296, "Alpha"), str(340, "6.4"),
                              str(138, "CronbachAlpha")};
  ASSERT_EQ(call(data, OBJ_ADD_COLUMN, alpha_column), 0);
  HostObject *instance = bind(data, "Ordo.VEK.ItemStat");
  // The text fields are filled to their full size with no NUL, padded with blanks where the value
  // is shorter.
  std::memcpy(group, "g1", 2);
  std::memcpy(item, "x1  ", 4);
  mean = 0.5;
  low = 0.25;
  alpha = 0.71234;
  append(data);
  std::memcpy(item, "x2  ", 4);
  mean = 0.75;
  // The group and alpha are not assigned again, so the second row repeats g1 and 0.7123 from the
  // same memory.
  low = kMissing;
  append(data);
  finish(data, instance);
  const std::string expected =
      "\n"
      "         Item Statistics\n"
      "\n"
      "                      Low\n"
      "grp  Item    Mean     N=4   Alpha\n"
      "g1   x1    0.5000  0.2500  0.7123\n"
      "g1   x2    0.7500       .  0.7123\n"
      "\n"
      "Cronbach's alpha 0.71 (N=10)\n";
  EXPECT_EQ(listing(), expected);
  // HTML puts both header lines into one cell, joined by a line break.
  EXPECT_NE(html().find("<th scope=\"col\" class=\"num\">Low<br>N=4</th>"), std::string::npos);
}

TEST_F(TableOutput, UnknownTemplateFailsAndGivesNoInstance) {
  double value = 1;
  HostObject *data = new_data("T", "T");
  add_double(data, "V", &value);
  // The columns are ended first so that the call can fail for its template name alone; otherwise
  // it would return OUTPUT_WRONG_STATE.
  ASSERT_EQ(call(data, OBJ_END_COLUMNS), 0);
  // The first entry receives the instance, the second passes the data object and 339 names the
  // template. After the failure the first must hold null, so a caller cannot go on with a stale
  // instance.
  ObjectArg args[] = {object(0), object(0, data), str(339, "Ordo.VEK.NoSuchTable")};
  EXPECT_EQ(call(manager_, OBJ_BIND_TEMPLATE, args), OUTPUT_UNKNOWN_TEMPLATE);
  EXPECT_EQ(args[0].value.object, nullptr);
  EXPECT_NE(report_->objects().last_error().find("Ordo.VEK.NoSuchTable"), std::string::npos);
}

TEST_F(TableOutput, MalformedCreateCallsFailWithoutMakingAnObject) {
  struct Case {
    const char *what;
    std::vector<ObjectArg> args;
    int32_t status;
  };
  // An absent entry and a wrong one give different statuses: no class at all is a missing
  // argument, while the class "graph" or a name sent as a number is a bad one.
  const Case cases[] = {
      {"no class", {text(143, "zdx"), object(144), str(138, "T")}, OUTPUT_MISSING_ARGUMENT},
      {"no receiving entry", {text(143, "zdx"), text(146, "data"), str(138, "T")}, OUTPUT_MISSING_ARGUMENT},
      {"name given as a number", {text(146, "data"), object(144), integer(138, 5)}, OUTPUT_BAD_ARGUMENT},
      {"class given as an object", {object(146), object(144)}, OUTPUT_BAD_ARGUMENT},
      {"unknown class", {text(146, "graph"), object(144)}, OUTPUT_BAD_ARGUMENT},
  };
  for (const Case &c : cases) {
    // Works on a copy because a call can write into its entries and the cases are const.
    std::vector<ObjectArg> args = c.args;
    EXPECT_EQ(call(manager_, nullptr, OBJ_CREATE, static_cast<int>(args.size()), args.data()), c.status) << c.what;
    for (const ObjectArg &arg : args) {
      // Not every case has a receiving entry, so the check applies where one is found: a failed
      // create must leave it null.
      if (arg.property == 144) {
        EXPECT_EQ(arg.value.object, nullptr) << c.what;
      }
    }
  }
}

// All the bad columns go to the same data object, one after another, so anything a failed call
// left behind would show up in the column count at the end.
TEST_F(TableOutput, MalformedColumnsAreRejectedAndTheTableKeepsItsGoodColumns) {
  double value = 2.5;
  HostObject *data = new_data("T", "T");
  struct Case {
    const char *what;
    std::vector<ObjectArg> args;
    int32_t status;
  };
  // Types are not converted: the column type sent as the double 5 is refused although the integer
  // 5 is valid. A text column needs its length besides the address, and a variable's value in 287
  // needs a name to go with it.
  const Case cases[] = {
      {"no value address", {integer(103, 5), str(138, "A")}, OUTPUT_MISSING_ARGUMENT},
      {"no column type", {address(285, &value), str(138, "B")}, OUTPUT_MISSING_ARGUMENT},
      {"type given as a double", {real(103, 5), address(285, &value)}, OUTPUT_BAD_ARGUMENT},
      {"unknown column type", {integer(103, 4), address(285, &value)}, OUTPUT_BAD_ARGUMENT},
      {"text without its length", {integer(103, 6), address(285, "abc")}, OUTPUT_MISSING_ARGUMENT},
      {"unknown format", {integer(103, 5), address(285, &value), str(340, "NOPE9")}, OUTPUT_BAD_ARGUMENT},
      {"variable value without a name", {integer(103, 5), address(285, &value), integer(287, 1)}, OUTPUT_BAD_ARGUMENT},
  };
  for (const Case &c : cases) {
    std::vector<ObjectArg> args = c.args;
    EXPECT_EQ(call(data, nullptr, OBJ_ADD_COLUMN, static_cast<int>(args.size()), args.data()), c.status) << c.what;
  }
  add_double(data, "Good", &value);
  // The procedure's handle is looked up to reach the record behind it, which is where the stored
  // columns can be inspected.
  auto *record = static_cast<DataObject *>(report_->objects().lookup(data));
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->columns.size(), 1u);
  EXPECT_EQ(record->columns[0].name, "Good");
}

// Walks one data object through its states in order: columns open, columns ended, closed. Each
// operation is tried where it is refused as well as where it is accepted, so the order of the
// calls matters.
TEST_F(TableOutput, RowsNeedEndedColumnsAndAnOpenDataObject) {
  double value = 1;
  HostObject *data = new_data("T", "T");
  add_double(data, "V", &value);
  EXPECT_EQ(call(data, OBJ_APPEND_ROW), OUTPUT_WRONG_STATE);
  ObjectArg bind_args[] = {object(0), object(0, data), str(339, "Ordo.VEK.ItemInfo")};
  // Uses a valid template name, so the refusal comes from the columns still being open.
  EXPECT_EQ(call(manager_, OBJ_BIND_TEMPLATE, bind_args), OUTPUT_WRONG_STATE);
  EXPECT_EQ(call(data, OBJ_END_COLUMNS), 0);
  ObjectArg late_column[] = {integer(103, 5), address(285, &value)};
  EXPECT_EQ(call(data, OBJ_ADD_COLUMN, late_column), OUTPUT_WRONG_STATE);
  // No template was bound, as the attempt above failed, yet the row is accepted: appending depends
  // on the state of the data object alone.
  EXPECT_EQ(call(data, OBJ_APPEND_ROW), 0);
  EXPECT_EQ(call(data, OBJ_CLOSE), 0);
  EXPECT_EQ(call(data, OBJ_APPEND_ROW), OUTPUT_WRONG_STATE);
}

TEST_F(TableOutput, PropertiesOfUnfixedTypeAreKeptAndFixedOnesTypeChecked) {
  // The manager's property call leaves its first entry unfilled.
  ObjectArg good[] = {blank(0, 0), integer(440, 1), flag(2558, 1), integer(148, -1), integer(9999, 4),
                      real(442, 1.5)};
  EXPECT_EQ(call(manager_, OBJ_SET_PROPERTY, good), 0);
  // The valid 577 stands before the faulty 148, so the whole list has to be checked before the
  // first value is stored.
  ObjectArg bad[] = {blank(0, 0), integer(577, 1), real(148, -1)};
  EXPECT_EQ(call(manager_, OBJ_SET_PROPERTY, bad), OUTPUT_BAD_ARGUMENT);
  auto *record = report_->objects().lookup(manager_);
  EXPECT_EQ(record->properties.count(577), 0u) << "a failing call sets nothing";
  // Reading it as a double also checks the stored kind, since std::get throws for any other. The
  // earlier values survive the failed call.
  EXPECT_EQ(std::get<double>(record->properties.at(442)), 1.5);
  EXPECT_EQ(record->properties.count(440), 1u);
}

}  // namespace
}  // namespace vekhost::output::testing
