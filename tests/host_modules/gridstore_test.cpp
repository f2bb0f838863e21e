// Result tables built as the engine builds them (describe, add columns, set
// values, commit rows) and read back through the fields the front end reads:
// names and titles, the column chain, row nodes and the block iterator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/modules/engine_modules.h"
#include "platform/mod_gridstore.h"

namespace {

// A table as the front end sees it: cells rendered from the row bytes at each
// column's offset (text cells byte for byte, blanks included).
struct ReadBack {
  // Filled by read_by_list only. read_by_iterator leaves it empty, which is why the tests compare
  // the two readers by their rows.
  std::vector<std::string> column_names;
  std::vector<std::vector<std::string>> rows;
};

// Values are copied out with memcpy because the row is raw bytes. Text cells carry no terminator,
// so their length comes from the column's width.
std::string render_cell(const OutputColumn &c, const unsigned char *row) {
  const unsigned char *at = row + c.value_offset;
  char text[64];
  if (c.kind == COLUMN_INT32) {
    int32_t v;
    std::memcpy(&v, at, sizeof v);
    std::snprintf(text, sizeof text, "%d", v);
    return text;
  }
  if (c.kind == COLUMN_DOUBLE || c.kind == COLUMN_DOUBLE_2) {
    double v;
    std::memcpy(&v, at, sizeof v);
    // Seventeen significant digits are enough to tell any two doubles apart, while an exact value
    // such as 34.5 still prints short.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
  }
  return std::string(reinterpret_cast<const char *>(at), static_cast<std::size_t>(c.text_width));
}

// Cells follow the column chain, so their order is the order of the chain and not that of the byte
// offsets.
std::vector<std::string> render_row(const OutputTable &t, const unsigned char *row) {
  std::vector<std::string> cells;
  for (const OutputColumn *c = t.first_column; c; c = c->next) cells.push_back(render_cell(*c, row));
  return cells;
}

int row_size(OutputTable *t) {
  // Starts at -1 so that a query that stores nothing cannot pass for a real size.
  int size = -1;
  EXPECT_EQ(t->query(t, GRID_QUERY_ROW_SIZE, &size, 0), GRID_OK);
  return size;
}

// Row source kind 0: the node list, each row copied into a blank-filled buffer.
ReadBack read_by_list(OutputTable *t) {
  ReadBack r;
  for (const OutputColumn *c = t->first_column; c; c = c->next) r.column_names.push_back(c->name);
  const int size = row_size(t);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(size));
  for (const GridRowNode *n = t->first_row; n; n = n->next) {
    std::fill(buffer.begin(), buffer.end(), ' ');
    // Copies a full row size from each node, so a node's row data must be at least as long as the
    // size the table reports.
    std::memcpy(buffer.data(), n->row_data, buffer.size());
    r.rows.push_back(render_row(*t, buffer.data()));
  }
  return r;
}

// Row source kind 1: the iterator's block buffer, filled by fetch from a row index on.
ReadBack read_by_iterator(OutputTable *t) {
  ReadBack r;
  GridRowIterator *it = nullptr;
  EXPECT_EQ(t->query(t, GRID_QUERY_ITERATOR, &it, 0), GRID_OK);
  if (!it) return r;
  void *block = nullptr;
  int stride = 0;
  // The block address and stride are asked for once, before the first fetch. Each fetch refills
  // that same buffer, so its rows are rendered to strings before the next one.
  it->query(it, GRID_QUERY_BLOCK, &block, 0);
  it->query(it, GRID_QUERY_STRIDE, &stride, 0);
  EXPECT_EQ(stride, row_size(t));
  int64_t i = 0;
  // A fetch returns how many rows it placed in the block from index i on, and 0 past the end. The
  // inner loop moves i along with k, so the next fetch starts at the first row not yet read.
  for (int64_t n; (n = it->fetch(it, i)) > 0;)
    for (int64_t k = 0; k < n; ++k, ++i)
      r.rows.push_back(render_row(*t, static_cast<unsigned char *>(block) + k * stride));
  return r;
}

class GridstoreTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, but TearDown still runs, which is why
  // it checks the set before using it.
  void SetUp() override {
    module_ = reinterpret_cast<GridstoreModule *>(vekhost::create_gridstore_module(nullptr));
    ASSERT_NE(module_, nullptr);
    TableSetAttributes attributes{1, 0, 1, &owner_, 0};
    set_ = module_->create_table_set(module_, &attributes, 0);
    ASSERT_NE(set_, nullptr);
  }
  void TearDown() override {
    // The table set goes before the module that created it. A test that destroys the set itself
    // must null set_ so that this step is skipped.
    if (set_) set_->destroy_table_set(&set_);
    vekhost::destroy_gridstore_module(reinterpret_cast<ExtModule *>(module_));
  }

  OutputTable *create(const std::u16string &name, const char16_t *title = nullptr) {
    TableDesc desc{};
    desc.name = name.c_str();
    desc.name_length = static_cast<int32_t>(name.size());
    desc.title = title;
    desc.title_length = title ? static_cast<int32_t>(std::char_traits<char16_t>::length(title)) : 0;
    desc.owner = &owner_;
    return set_->create_table(set_, &desc, 0);
  }

  // add_column reports only whether it took the column, so the new one is found by walking to the
  // end of the chain, where additions land. A refused column gives null.
  static OutputColumn *add(OutputTable *t, const char16_t *name, const char16_t *label, int kind, int width,
                           bool key = false) {
    ColumnDesc desc{};
    desc.name = name;
    desc.label = label;
    desc.kind = kind;
    desc.width = width;
    desc.key_flag = key ? 1 : 0;
    if (!t->add_column(t, &desc, 0)) return nullptr;
    OutputColumn *c = t->first_column;
    while (c->next) c = c->next;
    return c;
  }

  int owner_ = 0;
  GridstoreModule *module_ = nullptr;
  TableSet *set_ = nullptr;
};

TEST_F(GridstoreTest, DescriptionValueTableReadsBackAsBuilt) {
  OutputTable *t = create(u"ModelInfo", u"Model Information");
  ASSERT_NE(t, nullptr);
  OutputColumn *description = add(t, u"Description", u"Description", COLUMN_TEXT, 14);
  OutputColumn *value = add(t, u"Value", u"Value", COLUMN_TEXT, 11);
  ASSERT_NE(description, nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(t->row_count, 0);

  const int32_t items = 12;
  // Beyond the 32-bit range, and its 11 digits fill the value column exactly.
  const int64_t observations = 10000000000;
  description->set_text16(description, u"Data Set", 8);
  value->set_text8(value, "WORK.TEST", 9);
  t->commit_row(t);
  description->set_text16(description, u"Number of Items", 15);  // one longer than the cell
  // A text column takes integers too, writing them as left-aligned digits: 12 becomes "12" and
  // nine blanks.
  value->set_integer(value, INTEGER_SIZE_32, &items);
  t->commit_row(t);
  description->set_text16(description, u"Observations", 12);
  value->set_integer(value, INTEGER_SIZE_64, &observations);
  t->commit_row(t);

  EXPECT_EQ(t->row_source_kind, ROW_SOURCE_LIST);
  EXPECT_STREQ(t->name, "ModelInfo");
  EXPECT_EQ(t->name_length, 9);
  EXPECT_STREQ(t->title, "Model Information");
  EXPECT_EQ(t->row_count, 3);
  ASSERT_EQ(t->first_column, description);
  EXPECT_EQ(description->next, value);
  EXPECT_EQ(value->next, nullptr);
  EXPECT_STREQ(description->name, "Description");
  ASSERT_NE(value->header, nullptr);
  EXPECT_EQ(std::string(value->header, static_cast<std::size_t>(value->header_length)), "Value");
  EXPECT_EQ(description->kind, COLUMN_TEXT);
  EXPECT_EQ(description->text_width, 14);
  EXPECT_EQ(value->text_width, 11);
  // Only lower bounds are checked, so the store may pad between cells and after the last one.
  // Cells must not overlap, and the row must hold the last one entirely.
  EXPECT_GE(value->value_offset, description->value_offset + 14);
  EXPECT_GE(row_size(t), value->value_offset + 11);

  const std::vector<std::vector<std::string>> expected = {
      {"Data Set      ", "WORK.TEST  "},
      {"Number of Item", "12         "},
      {"Observations  ", "10000000000"},
  };
  EXPECT_EQ(read_by_list(t).rows, expected);
  EXPECT_EQ(read_by_iterator(t).rows, expected);
}

// A commit does not reset the cells: a column that is not set again repeats its last value in the
// following rows.
TEST_F(GridstoreTest, TypedColumnsKeepLastSetValuesAcrossRows) {
  OutputTable *t = create(u"GroupInfo");
  OutputColumn *group = add(t, u"Group", u"Group", COLUMN_TEXT, 3, true);
  OutputColumn *levels = add(t, u"Levels", u"Levels", COLUMN_INT32, 4);
  OutputColumn *count = add(t, u"NObsRead", nullptr, COLUMN_DOUBLE, 8);
  ASSERT_TRUE(group && levels && count);
  EXPECT_EQ(group->group_flag, 1);
  EXPECT_EQ(levels->group_flag, 0);
  EXPECT_EQ(count->header, nullptr);  // no label, no header
  // The text cell before it is 3 bytes wide, so the integer cannot simply follow it and needs
  // padding to reach a multiple of 4.
  EXPECT_EQ(levels->value_offset % 4, 0);
  EXPECT_EQ(count->value_offset % 8, 0);
  // Rows lie one row size apart in the iterator's block, so a multiple of 8 keeps the doubles
  // aligned from one row to the next.
  EXPECT_EQ(row_size(t) % 8, 0);

  // 70 rows: more than one iterator block. Only the double changes after row 0.
  for (int i = 0; i < 70; ++i) {
    if (i == 0) {
      const int32_t l = 3;
      group->set_text8(group, "A", 1);
      levels->set_value(levels, &l, 1);
    }
    const double n = 0.5 * i;
    count->set_value(count, &n, 1);
    ASSERT_EQ(t->commit_row(t), GRID_OK);
  }
  const ReadBack by_list = read_by_list(t);
  ASSERT_EQ(by_list.rows.size(), 70u);
  EXPECT_EQ(by_list.column_names, (std::vector<std::string>{"Group", "Levels", "NObsRead"}));
  EXPECT_EQ(by_list.rows[0], (std::vector<std::string>{"A  ", "3", "0"}));
  // Row 69 holds 0.5 * 69 = 34.5, next to the group and levels set once at row 0.
  EXPECT_EQ(by_list.rows[69], (std::vector<std::string>{"A  ", "3", "34.5"}));
  EXPECT_EQ(read_by_iterator(t).rows, by_list.rows);
}

// Lengths count UTF-16 units, but widths count UTF-8 bytes. The a with e-acute is 2 units and 3
// bytes: it fills width 3, while at width 2 only the a fits and a blank replaces the rest. The
// surrogate pair is 2 units and 4 bytes.
TEST_F(GridstoreTest, TextCellsArePaddedAndCutWholeCharacters) {
  struct Case {
    const char16_t *text;
    int32_t length;
    int width;
    std::string cell;
  } cases[] = {
      {u"abc", 3, 5, "abc  "},
      {u"abcdefg", 7, 5, "abcde"},
      {nullptr, 0, 4, "    "},  // an unformattable message gives an empty cell
      {u"ab", -1, 3, "ab "},    // zero-terminated
      {u"a\u00e9", 2, 3, "a\xc3\xa9"},
      {u"a\u00e9", 2, 2, "a "},  // the two-byte character does not fit: not cut in half
      {u"\U0001F600", 2, 4, "\xf0\x9f\x98\x80"},
      {u"x\xd800y", 3, 5, "x\xef\xbf\xbdy"},  // unpaired surrogate: U+FFFD
  };
  for (const Case &c : cases) {
    OutputTable *t = create(u"Texts");
    OutputColumn *column = add(t, u"Text", nullptr, COLUMN_TEXT, c.width);
    ASSERT_EQ(column->set_text16(column, c.text, c.length), GRID_OK);
    t->commit_row(t);
    // at() throws if no row came back, so a missing row fails the test instead of reading out of
    // bounds.
    EXPECT_EQ(read_by_list(t).rows.at(0).at(0), c.cell) << c.cell;
  }
}

TEST_F(GridstoreTest, NamesAndTitlesAreUtf8Copies) {
  std::u16string name = u"T\u00e4ble";
  std::u16string title = u"\u00dcbersicht";
  OutputTable *t = create(name, title.c_str());
  name[0] = u'X';  // the store copied both during the call
  title[0] = u'X';
  // The literal is split because b is a hex digit and would otherwise be taken into the \xa4
  // escape. The name has 5 characters but 6 bytes, and name_length counts the bytes.
  EXPECT_STREQ(t->name, "T\xc3\xa4""ble");
  EXPECT_EQ(t->name_length, 6);
  EXPECT_STREQ(t->title, "\xc3\x9c""bersicht");
  OutputTable *untitled = create(u"NoTitle");
  // A table without a title has an empty string, not null, unlike the header of a column without a
  // label.
  ASSERT_NE(untitled->title, nullptr);
  EXPECT_STREQ(untitled->title, "");
}

TEST_F(GridstoreTest, RefusesWrongKindsAndLateColumns) {
  OutputTable *t = create(u"Kinds");
  // An unknown kind is refused and leaves nothing in the chain, so Text still becomes the first
  // column.
  EXPECT_EQ(add(t, u"Odd", nullptr, 1, 8), nullptr);
  OutputColumn *text = add(t, u"Text", nullptr, COLUMN_TEXT, 4);
  OutputColumn *number = add(t, u"Number", nullptr, COLUMN_INT32, 4);
  const double d = 1.5;
  // 2 to the power 40 does not fit in 32 bits, so the integer column must refuse it and not cut it
  // down.
  const int64_t too_big = int64_t{1} << 40;
  EXPECT_EQ(text->set_value(text, &d, 1), GRID_WRONG_KIND);
  EXPECT_EQ(number->set_text16(number, u"x", 1), GRID_WRONG_KIND);
  EXPECT_EQ(number->set_integer(number, INTEGER_SIZE_64, &too_big), GRID_OUT_OF_RANGE);
  EXPECT_EQ(number->set_value(number, &d, 2), GRID_BAD_ARGUMENT);
  // The first commit fixes the layout. Later columns are refused, since rows already stored have
  // no space for them, and the chain still ends at Number.
  t->commit_row(t);
  EXPECT_EQ(add(t, u"Late", nullptr, COLUMN_DOUBLE, 8), nullptr);
  EXPECT_EQ(number->next, nullptr);
}

TEST_F(GridstoreTest, EmptyTableHasNoRows) {
  OutputTable *t = create(u"FitStatistics");
  add(t, u"Value", u"Value", COLUMN_DOUBLE, 8);
  EXPECT_EQ(t->row_count, 0);
  EXPECT_EQ(t->first_row, nullptr);
  // The iterator can still be had for a table without rows, and its first fetch returns 0.
  EXPECT_TRUE(read_by_iterator(t).rows.empty());
}

TEST_F(GridstoreTest, FindTableByNameAndIndex) {
  // One table per group, in group order, as a per-group builder makes them.
  auto build = [&](int groups, const char *tag) {
    std::vector<OutputTable *> made;
    for (int g = 0; g < groups; ++g) {
      // The tables all get the same name, so only the index passed to find_table, counted from 0
      // in creation order, tells them apart.
      made.push_back(create(u"ItemInfo", nullptr));
      OutputColumn *c = add(made.back(), u"Tag", nullptr, COLUMN_TEXT, 8);
      c->set_text8(c, tag, static_cast<int32_t>(std::strlen(tag)));
      made.back()->commit_row(made.back());
    }
    return made;
  };
  const std::vector<OutputTable *> first = build(3, "first");
  OutputTable *other = create(u"ModelInfo");
  EXPECT_EQ(set_->find_table(set_, u"ItemInfo", 8, 1), first[1]);
  EXPECT_EQ(set_->find_table(set_, u"ItemInfo", 0, 2), first[2]);  // length 0: zero-terminated name
  EXPECT_EQ(set_->find_table(set_, u"ItemInfo", 8, 3), nullptr);
  EXPECT_EQ(set_->find_table(set_, u"ModelInfo", 0, 0), other);
  EXPECT_EQ(set_->find_table(set_, u"Missing", 0, 0), nullptr);
  // Names are matched with regard to case.
  EXPECT_EQ(set_->find_table(set_, u"iteminfo", 0, 0), nullptr);

  // Asking again rebuilds the tables; the lookup finds the rebuilt ones.
  const std::vector<OutputTable *> second = build(3, "second");
  // Index 0 now means the first table of the second build. Indices do not run on from the earlier
  // three, which would have put it at 3.
  EXPECT_EQ(set_->find_table(set_, u"ItemInfo", 0, 0), second[0]);
  EXPECT_EQ(set_->find_table(set_, u"ItemInfo", 0, 2), second[2]);
  EXPECT_EQ(first[0]->row_count, 1);  // older tables stay valid
}

TEST_F(GridstoreTest, DiscardRemovesTheTableAndClearsTheHandle) {
  OutputTable *kept = create(u"ItemFit");
  OutputTable *failed = create(u"ItemFit");
  // The handle is passed by address and cleared, so a separate variable takes the change and
  // `failed` is not used again.
  OutputTable *holder = failed;
  EXPECT_EQ(set_->discard_table(set_, 0, 0, &holder), GRID_OK);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(set_->find_table(set_, u"ItemFit", 0, 1), nullptr);
  // Discarding index 1 leaves the earlier table of the same name in place at index 0.
  EXPECT_EQ(set_->find_table(set_, u"ItemFit", 0, 0), kept);
  // After a failed build the next build numbers its tables from 0 again.
  OutputTable *rebuilt = create(u"ItemFit");
  EXPECT_EQ(set_->find_table(set_, u"ItemFit", 0, 0), rebuilt);
}

TEST_F(GridstoreTest, DestroyClearsTheHandle) {
  create(u"ModelInfo");
  // The set is destroyed through a copy of the pointer, and only that copy is cleared by the call.
  // The fixture's own set_ still holds the old address and is nulled below, or TearDown would
  // destroy the set a second time.
  TableSet *holder = set_;
  EXPECT_EQ(holder->destroy_table_set(&holder), GRID_OK);
  EXPECT_EQ(holder, nullptr);
  set_ = nullptr;
}

}  // namespace
