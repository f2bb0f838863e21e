// Test fixture: a Report writing its listing to a string and its HTML to a
// temporary file, an output manager made the way the procedure makes it, and the
// call sequences the procedure's table helpers use.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/output/report.h"
#include "object_calls.h"

namespace vekhost::output::testing {

// Gives each test an open report with a step begun and a manager ready, and wraps the usual calls
// in helpers. A table goes through them in a set order: new_data, the columns, bind, one append
// per row, then finish. Columns hold addresses of the test's variables, so the test changes those
// between appends. The helpers that return handles use EXPECT, because ASSERT needs a void
// function.
class OutputFixture : public ::testing::Test {
 protected:
  void SetUp() override { open_report(true, 60); }

  // Can be called again within a test for other options. The new report comes with a new manager,
  // and handles from the former one must no longer be used.
  void open_report(bool with_html, int page_width) {
    // The old report goes first, since it holds a pointer to listing_. Clearing the stream before
    // that could let its last output into the new listing.
    report_.reset();
    listing_.str("");
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name go into the file name, so tests do not overwrite one another's HTML.
    html_path_ = with_html ? ::testing::TempDir() + info->test_suite_name() + "_" + info->name() + ".html" : "";
    ReportOptions options;
    options.listing = &listing_;
    options.html_path = html_path_;
    options.page_width = page_width;
    report_ = std::make_unique<Report>(options);
    ASSERT_TRUE(report_->ok()) << report_->error();
    // The step has to be open before the root and the manager are made.
    report_->begin_step();
    manager_ = make_manager();
  }

  HostObject *make_manager() {
    HostObject *context[2] = {nullptr, nullptr};  // the output context's first word receives the root
    EXPECT_EQ(report_->init_output_root(context), 0);
    ObjectArg args[] = {text(143, "zdx"), text(146, "manager"), object(144), integer(383, 978)};
    EXPECT_EQ(call(context[0], OBJ_CREATE, args), 0);
    // The manager comes back in the third argument, the one passed without a value.
    return args[2].value.object;
  }

  HostObject *new_data(const char *name, const char *label) {
    ObjectArg args[] = {text(143, "zdx"), text(146, "data"), object(144), integer(148, -1), str(138, name),
                        str(296, label)};
    EXPECT_EQ(call(manager_, OBJ_CREATE, args), 0);
    return args[2].value.object;
  }
  void set_variable(HostObject *target, const char *name, const char *value) {
    ObjectArg args[] = {str(311, name), str(287, value)};
    EXPECT_EQ(call(target, OBJ_SET_DYNAMIC, args), 0);
  }
  // value must stay valid until the last append, as its address is what the column gets. A header
  // left null is passed as a null handle.
  void add_double(HostObject *data, const char *name, const double *value, const char *header = nullptr) {
    ObjectArg args[] = {integer(103, 5), address(285, value), str(296, header), str(138, name)};
    EXPECT_EQ(call(data, OBJ_ADD_COLUMN, args), 0);
  }
  void add_text(HostObject *data, const char *name, const char *value, int width, const char *header = nullptr,
                bool group = false) {
    // Without group the argument is still passed, but with a null handle, so the list has the same
    // length either way.
    ObjectArg args[] = {integer(103, 6), integer(289, width), address(285, value), str(296, header),
                        str(339, group ? "Group" : nullptr), str(138, name)};
    EXPECT_EQ(call(data, OBJ_ADD_COLUMN, args), 0);
  }
  HostObject *bind(HostObject *data, const char *path) {
    // The columns are ended here, so they must all have been added before bind is called.
    EXPECT_EQ(call(data, OBJ_END_COLUMNS), 0);
    ObjectArg args[] = {object(0), object(0, data), str(339, path)};
    EXPECT_EQ(call(manager_, OBJ_BIND_TEMPLATE, args), 0);
    return args[0].value.object;
  }
  void append(HostObject *data) { EXPECT_EQ(call(data, OBJ_APPEND_ROW), 0); }
  void finish(HostObject *data, HostObject *instance) {
    // Closing comes before rendering: the data has to be complete when the instance is printed.
    EXPECT_EQ(call(data, OBJ_CLOSE), 0);
    ObjectArg args[] = {object(0, instance)};
    EXPECT_EQ(call(manager_, OBJ_RENDER, args), 0);
  }
  HostObject *open_folder(const char *name, const char *label) {
    ObjectArg args[] = {object(144), str(138, name), str(296, label), flag(435, 0)};
    EXPECT_EQ(call(manager_, OBJ_CREATE_FOLDER, args), 0);
    return args[0].value.object;
  }
  void close_folder(HostObject *folder) {
    // Folders are closed through the close function of their class record, called with its bound
    // value, not by a method number.
    HostClass *cls = folder->object_class;
    EXPECT_EQ(cls->close_object(folder, cls->close_object_bound, CLASS_OP_CLOSE, 0, nullptr), 0);
  }

  std::string listing() const { return listing_.str(); }
  std::string html() {
    // The report is closed first so that the file is complete when read. Call this last in a test,
    // after all output has been made.
    report_->close();
    std::ifstream in(html_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // listing_ stands before report_ so that it is destroyed after it: the report keeps a pointer to
  // this stream.
  std::ostringstream listing_;
  std::string html_path_;
  std::unique_ptr<Report> report_;
  HostObject *manager_ = nullptr;
};

}  // namespace vekhost::output::testing
