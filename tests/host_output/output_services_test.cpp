// The output services as the procedure reaches them through the service tables:
// string handles of texts, catalogue messages and one-int formats, their life
// until the end of the step, and the output root.
#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <sstream>

#include "host/messages/messages.h"
#include "host/output/output_services.h"
#include "host/output/output_status.h"
#include "host/output/report.h"
#include "host/output/string_handles.h"
#include "object_calls.h"

namespace vekhost::output::testing {
namespace {

// Fetches services by table and routine number, casts them to their function types and checks what
// comes back. Each fixture test starts with freshly filled service tables, but the string arena
// and the message catalogue are reached through global functions and are not part of the fixture.
// Handles are checked by reading their text. Tests that need the end of a step or an open report
// build a Report of their own, whose lifetime decides what the services may do.
class OutputServices : public ::testing::Test {
 protected:
  void SetUp() override { install_output_services(tables_); }

  template <class F>
  F service(int table, int routine) {
    // The tables hold untyped entries, so nothing checks the cast: F must be the type belonging to
    // this pair of numbers.
    return reinterpret_cast<F>(tables_.get(table, routine));
  }
  // host_message_string_args takes its substitution arguments as a va_list.
  HostString message_with_args(int catalogue, int number, ...) {
    // A va_list can be made only inside a variadic function, so this wrapper turns the test's
    // plain arguments into one. number is the last named parameter, and va_end must follow the
    // call that uses the list.
    va_list args;
    va_start(args, number);
    HostString handle = service<host_message_string_args_fn>(host_message_string_args_table,
                                                              host_message_string_args_routine)(catalogue, number, args);
    va_end(args);
    return handle;
  }

  ServiceTables tables_;
};

TEST_F(OutputServices, MakesHandlesOfTexts) {
  auto make = service<host_make_string_fn>(host_make_string_table, host_make_string_routine);
  EXPECT_EQ(string_text(make("Ordo.VEK.ItemFit", 16)), "Ordo.VEK.ItemFit");
  // The length decides, not the terminator: 3 takes abc out of abcdef. A null address with length
  // 0 gives an empty text.
  EXPECT_EQ(string_text(make("abcdef", 3)), "abc");
  EXPECT_EQ(string_text(make(nullptr, 0)), "");
}

TEST_F(OutputServices, FormatsWithOneInteger) {
  auto format = service<host_format_string_fn>(host_format_string_table, host_format_string_routine);
  struct Case {
    const char *format;
    int value;
    const char *expected;
  };
  // In the third case 26 is used by both conversions: %04d gives 0026 and %-3x gives 1a with a
  // blank to fill three places. %% takes no argument and becomes one percent sign.
  const Case cases[] = {
      {"Ordo.VEK.Graphics.ScreePlot%d", 2, "Ordo.VEK.Graphics.ScreePlot2"},
      {"ItemCharCurveDataI%d", 0, "ItemCharCurveDataI0"},
      {"[%04d|%-3x|%%]", 26, "[0026|1a |%]"},
      // Conversions that would read a missing argument are copied as written.
      {"%s and %d and %f", 7, "%s and 7 and %f"},
  };
  for (const Case &c : cases) {
    // The format goes in with its length, as the texts do in host_make_string.
    HostString handle = format(c.format, static_cast<int>(std::strlen(c.format)), c.value);
    EXPECT_EQ(string_text(handle), c.expected) << c.format;
  }
}

TEST_F(OutputServices, MakesHandlesOfCatalogueMessages) {
  std::string error;
  ASSERT_TRUE(catalogue().load_text("catalogue 978\n"
                                    "64001 TEXT Item Information\n"
                                    "64002 TEXT Item Information for %S = %s\n",
                                    "output_services_test", &error))
      << error;
  auto plain = service<host_message_string_fn>(host_message_string_table, host_message_string_routine);
  EXPECT_EQ(string_text(plain(978, 64001)), "Item Information");
  // Substitutions are passed as a length followed by a text. The 8 characters of "group   " lose
  // their trailing blanks for %S, so the result reads group = g1.
  EXPECT_EQ(string_text(message_with_args(978, 64002, 8, "group   ", 2, "g1")), "Item Information for group = g1");
}

TEST_F(OutputServices, HandlesLiveUntilTheEndOfTheStep) {
  std::ostringstream listing;
  ReportOptions options;
  options.listing = &listing;
  Report report(options);
  report.begin_step();
  auto make = service<host_make_string_fn>(host_make_string_table, host_make_string_routine);
  HostString first = make("kept", 4);
  // A thousand further handles make the arena grow, and the first one must still be readable
  // afterwards.
  for (int i = 0; i < 1000; ++i) make("more", 4);
  EXPECT_EQ(string_text(first), "kept");
  report.end_step();
  // Ending the step empties the arena, so first is dead from here on and must not be read again.
  EXPECT_EQ(string_arena().size(), 0u);
}

TEST(ReportFiles, ListingAndHtmlGoToTheirFiles) {
  const std::string listing_path = ::testing::TempDir() + "report_files.lst";
  const std::string html_path = ::testing::TempDir() + "report_files.html";
  {
    // The inner block destroys the report before the files are read, so that both are finished,
    // including the closing HTML tag.
    ReportOptions options;
    options.listing_path = listing_path;
    options.html_path = html_path;
    Report report(options);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_TRUE(report.writes_html());
    report.begin_step("The Step");
    report.put_line("line one");
    report.end_step();
  }
  auto read = [](const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_NE(read(listing_path).find("line one"), std::string::npos);
  const std::string page = read(html_path);
  EXPECT_NE(page.find("<h1>The Step</h1>"), std::string::npos);
  EXPECT_NE(page.find("</html>"), std::string::npos);

  ReportOptions unwritable;
  // The listing path can be written, so the failure comes from the HTML path alone. The
  // constructor reports it through ok() and error() and does not throw, and the message has to
  // name the path.
  unwritable.listing_path = listing_path;
  unwritable.html_path = "/nonexistent-directory/report.html";
  Report failed(unwritable);
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("/nonexistent-directory/report.html"), std::string::npos);
  EXPECT_FALSE(failed.writes_html());
}

TEST_F(OutputServices, OutputRootGoesIntoTheContextsFirstWord) {
  auto init_root = service<host_init_output_root_fn>(host_init_output_root_table, host_init_output_root_routine);
  // Three words, all null at first, so that a write beyond the first one can be noticed.
  HostObject *context[3] = {nullptr, nullptr, nullptr};
  {
    std::ostringstream listing;
    ReportOptions options;
    options.listing = &listing;
    // This report lives until the end of the block; while it is open, init_root has somewhere to
    // take a root from.
    Report report(options);
    report.begin_step();
    ASSERT_EQ(init_root(context, 0), 0);
    ASSERT_NE(context[0], nullptr);
    ObjectArg args[] = {text(143, "zdx"), text(146, "manager"), object(144), integer(383, 978)};
    // Creating a manager shows that the root is a working object and not just a non-null pointer.
    EXPECT_EQ(call(context[0], OBJ_CREATE, args), 0);
    EXPECT_NE(args[2].value.object, nullptr);
    EXPECT_EQ(context[1], nullptr);
  }
  // With no report open there is no root.
  EXPECT_EQ(init_root(context, 0), OUTPUT_NO_REPORT);
  // context[0] still held the root of the destroyed report before this call. The failing call must
  // clear it, so that the caller is not left with a dangling handle.
  EXPECT_EQ(context[0], nullptr);
}

}  // namespace
}  // namespace vekhost::output::testing
