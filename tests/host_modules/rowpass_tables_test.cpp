// Row tables as the engine fills and reads them: append through the row buffer
// or in bulk, sequential and positional reading in append order, rows written in
// place.
#include <gtest/gtest.h>

#include <cstring>

#include "host/modules/engine_modules.h"
#include "platform/mod_rowpass.h"

namespace {

// append_rows lists three values for each row and the tests read columns 0 to 2, so a change here
// means changing them too. Three doubles make rows of 24 bytes.
constexpr int ROW_DOUBLES = 3;
constexpr int ROW_BYTES = ROW_DOUBLES * 8;

// Gives each test its own module and an empty table still open for appends. The tests call
// close_table themselves where they need it.
class RowTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = reinterpret_cast<RowpassModule *>(vekhost::create_rowpass_module(nullptr));
    ASSERT_NE(module_, nullptr);
    RowTableDesc desc{};
    desc.row_bytes = ROW_BYTES;
    desc.stored_row_bytes = ROW_BYTES;
    table_ = module_->create_row_table(module_, &desc);
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override {
    // A fatal failure in SetUp still leads here, and DestroyClearsTheHandle sets table_ to null,
    // so there may be no table to destroy. The table goes before the module that created it.
    if (table_) table_->destroy_table(&table_);
    vekhost::destroy_rowpass_module(reinterpret_cast<ExtModule *>(module_));
  }

  // Row i holds {i, 2i, -i}, appended as the engine does: copy into the buffer, append.
  void append_rows(int count) {
    // The values restart at 0 on each call, wherever the rows land in the table. An ASSERT that
    // fails here ends only this helper, and the calling test runs on.
    for (int i = 0; i < count; ++i) {
      const double row[ROW_DOUBLES] = {double(i), 2.0 * i, -double(i)};
      ASSERT_NE(table_->row_buffer, nullptr);
      std::memcpy(table_->row_buffer, row, ROW_BYTES);
      ASSERT_EQ(table_->append_row(table_, table_->row_size, table_->row_size), ROWPASS_OK);
    }
  }

  RowpassModule *module_ = nullptr;
  RowTable *table_ = nullptr;
};

TEST_F(RowTableTest, CursorReadsRowsBackInAppendOrder) {
  // More rows than one storage chunk holds.
  append_rows(5000);
  ASSERT_EQ(table_->close_table(table_), ROWPASS_OK);
  EXPECT_EQ(table_->row_count, 5000);
  EXPECT_EQ(table_->row_size, ROW_BYTES);
  ASSERT_EQ(table_->open_cursor(table_, 1), ROWPASS_OK);
  int n = 0;
  // n goes up only after a row was returned, so it ends as the number of rows read.
  for (void *r = table_->next_row(table_, 0); r; r = table_->next_row(table_, 0), ++n) {
    const auto *row = static_cast<const double *>(r);
    ASSERT_EQ(row[0], double(n));
    ASSERT_EQ(row[1], 2.0 * n);
    ASSERT_EQ(row[2], -double(n));
  }
  EXPECT_EQ(n, 5000);
  // Reading on past the end keeps giving null.
  EXPECT_EQ(table_->next_row(table_, 0), nullptr);
  table_->close_cursor(table_, 0);
  EXPECT_EQ(table_->next_row(table_, 0), nullptr);  // closed
}

TEST_F(RowTableTest, FetchRowByPositionAndWriteInPlace) {
  append_rows(10);
  table_->close_table(table_);
  EXPECT_EQ(table_->fetch_row(table_, 3, 0), nullptr);  // access not open
  ASSERT_EQ(table_->open_row_access(table_, 2), ROWPASS_OK);
  struct Case {
    int position;
    bool present;
  } cases[] = {{0, true}, {9, true}, {4, true}, {10, false}, {-1, false}};
  // Positions 0 and 9 are the ends of the ten rows; 10 and -1 lie just outside them.
  for (const Case &c : cases) {
    void *r = table_->fetch_row(table_, c.position, 0);
    ASSERT_EQ(r != nullptr, c.present) << c.position;
    if (r) {
      EXPECT_EQ(static_cast<double *>(r)[0], double(c.position));
    }
  }
  // A score written into a fetched row is what the cursor reads later.
  static_cast<double *>(table_->fetch_row(table_, 7, 0))[2] = 42.5;
  table_->close_row_access(table_, 0);
  table_->open_cursor(table_, 1);
  // Seven reads pass rows 0 to 6, so the next one returns row 7, whose last value was -7 before
  // the write.
  for (int i = 0; i < 7; ++i) table_->next_row(table_, 0);
  EXPECT_EQ(static_cast<double *>(table_->next_row(table_, 0))[2], 42.5);
  table_->close_cursor(table_, 0);
}

// Rows appended in bulk follow those appended one by one, read as zeros until
// written in place, across storage chunks; appends of either kind then go on.
TEST_F(RowTableTest, RowsOfZerosAppendedInBulkAreWrittenInPlace) {
  append_rows(3);
  ASSERT_EQ(table_->append_rows(table_, 6000), ROWPASS_OK);
  EXPECT_EQ(table_->row_count, 6003);
  // The refused call must add nothing: the later count of 6006 is 3 + 6000 + 2 + 1.
  EXPECT_EQ(table_->append_rows(table_, -1), ROWPASS_BAD_ARGUMENT);
  // Row access is opened while the table still takes appends, and closed again before the next
  // ones.
  ASSERT_EQ(table_->open_row_access(table_, 0), ROWPASS_OK);
  for (int position = 0; position < 6003; ++position) {
    auto *row = static_cast<double *>(table_->fetch_row(table_, position, 0));
    ASSERT_NE(row, nullptr) << position;
    // Each row is checked before it is overwritten: rows 0 to 2 hold 0, 2 and 4 in this column,
    // the bulk rows zero.
    const double expected = position < 3 ? 2.0 * position : 0.0;
    ASSERT_EQ(row[1], expected) << position;
    row[1] = 7.0 * position;
  }
  table_->close_row_access(table_, 0);
  append_rows(2);
  ASSERT_EQ(table_->append_rows(table_, 1), ROWPASS_OK);
  table_->close_table(table_);
  EXPECT_EQ(table_->append_rows(table_, 1), ROWPASS_CLOSED);
  ASSERT_EQ(table_->row_count, 6006);
  ASSERT_EQ(table_->open_cursor(table_, 1), ROWPASS_OK);
  for (int position = 0; position < 6006; ++position) {
    const auto *row = static_cast<const double *>(table_->next_row(table_, 0));
    ASSERT_NE(row, nullptr);
    // Three ranges: rows written in place, the two from the second append_rows call, and the last
    // bulk row. Row 6004, for example, holds 2 * (6004 - 6003) = 2.
    const double expected = position < 6003 ? 7.0 * position : position < 6005 ? 2.0 * (position - 6003) : 0.0;
    ASSERT_EQ(row[1], expected) << position;
  }
  EXPECT_EQ(table_->next_row(table_, 0), nullptr);
}

TEST_F(RowTableTest, AppendRefusesWrongSizesAndClosedTable) {
  // Only the first size is wrong here, 16 bytes instead of 24, and that alone is enough for a
  // refusal.
  EXPECT_EQ(table_->append_row(table_, ROW_BYTES - 8, ROW_BYTES), ROWPASS_BAD_ARGUMENT);
  EXPECT_EQ(table_->row_count, 0);
  append_rows(1);
  table_->close_table(table_);
  EXPECT_EQ(table_->append_row(table_, ROW_BYTES, ROW_BYTES), ROWPASS_CLOSED);
  EXPECT_EQ(table_->row_count, 1);
}

TEST_F(RowTableTest, ReadersExistOnlyDuringAPass) {
  append_rows(4);
  // No pass is running, so even a table with rows has no reader to give.
  EXPECT_EQ(table_->get_reader(table_, 0), nullptr);
}

TEST_F(RowTableTest, DestroyClearsTheHandle) {
  append_rows(2);
  RowTable *holder = table_;
  EXPECT_EQ(holder->destroy_table(&holder), ROWPASS_OK);
  EXPECT_EQ(holder, nullptr);
  // The call cleared only the local holder, so the fixture's copy is reset by hand to keep
  // TearDown from destroying the table again.
  table_ = nullptr;
}

// Works without the fixture, whose table has a fixed row size, and so creates and destroys its own
// module.
TEST(RowTableCreate, RowSizesMustBePositiveAndEqual) {
  auto *module = reinterpret_cast<RowpassModule *>(vekhost::create_rowpass_module(nullptr));
  struct Case {
    int32_t row_bytes, stored_bytes;
    // The last case has two positive sizes, refused only because they differ.
    bool created;
  } cases[] = {{16, 16, true}, {0, 0, false}, {-8, -8, false}, {16, 24, false}};
  for (const Case &c : cases) {
    RowTableDesc desc{};
    desc.row_bytes = c.row_bytes;
    desc.stored_row_bytes = c.stored_bytes;
    RowTable *t = module->create_row_table(module, &desc);
    EXPECT_EQ(t != nullptr, c.created) << c.row_bytes << " " << c.stored_bytes;
    if (t) {
      EXPECT_EQ(t->row_count, 0);
      t->destroy_table(&t);
    }
  }
  vekhost::destroy_rowpass_module(reinterpret_cast<ExtModule *>(module));
}

}  // namespace
