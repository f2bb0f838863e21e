// Keyed table and its iterator as the pattern collapse uses them: rows of doubles
// keyed on some of their columns, found records updated in place, stored records
// walked in insertion order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host/modules/engine_modules.h"
#include "platform/mod_keymap.h"

namespace {

constexpr int ROW_DOUBLES = 4;  // {item 1, item 2, frequency, used flag}
constexpr int ROW_BYTES = ROW_DOUBLES * 8;

struct Row {
  double item1, item2, frequency, used;
};
static_assert(sizeof(Row) == ROW_BYTES);

class KeyedTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keymap_ = reinterpret_cast<KeymapModule *>(vekhost::create_keymap_module(nullptr));
    keywalk_ = reinterpret_cast<KeywalkModule *>(vekhost::create_keywalk_module(nullptr));
    ASSERT_NE(keymap_, nullptr);
    ASSERT_NE(keywalk_, nullptr);
    KeyedTableAttributes attributes{};
    attributes.initial_slots = 256;
    attributes.growth_factor = 2;
    attributes.records_per_block = 16;
    table_ = keymap_->create_keyed_table(keymap_, &attributes, 0, 0);
    ASSERT_NE(table_, nullptr);
    // The pattern key: the item columns, then the used flag; the frequency is not part of it.
    for (int offset : {0, 8, 24}) {
      KeyFieldDesc field{8, KEY_FIELD_DOUBLE, offset};
      ASSERT_EQ(table_->add_key_field(table_, &field), KEYMAP_OK);
    }
    ASSERT_EQ(table_->set_record_size(table_, ROW_BYTES, ROW_BYTES), KEYMAP_OK);
    ASSERT_EQ(table_->set_default_value(table_, 1.0), KEYMAP_OK);
  }
  void TearDown() override {
    if (table_) table_->close_keyed_table(table_);
    vekhost::destroy_keywalk_module(reinterpret_cast<ExtModule *>(keywalk_));
    vekhost::destroy_keymap_module(reinterpret_cast<ExtModule *>(keymap_));
  }

  Row *find(const Row &probe) {
    void *found = reinterpret_cast<void *>(1);
    EXPECT_EQ(table_->find_record(table_, &probe, 0, &found), KEYMAP_OK);
    return static_cast<Row *>(found);
  }
  int insert(const Row &row) { return table_->insert_record(table_, &row, &row, 0); }

  std::vector<Row *> walk() {
    KeyedIteratorSource source{0, table_};
    KeyedTableIterator *it = keywalk_->create_iterator(keywalk_, &source, 0, 0);
    EXPECT_NE(it, nullptr);
    std::vector<Row *> rows;
    if (!it) return rows;
    for (void *r = it->iter_first(it); r; r = it->iter_next(it)) rows.push_back(static_cast<Row *>(r));
    it->iter_close(it);
    return rows;
  }

  KeymapModule *keymap_ = nullptr;
  KeywalkModule *keywalk_ = nullptr;
  KeyedTable *table_ = nullptr;
};

TEST_F(KeyedTableTest, FindsStoredCopyByKeyFieldsOnly) {
  Row row{1, 2, 3.0, 1};
  ASSERT_EQ(insert(row), KEYMAP_OK);
  row.frequency = 99;  // the table keeps its own copy
  Row *stored = find(Row{1, 2, -5.0, 1});  // frequency is not a key field
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->frequency, 3.0);
  EXPECT_EQ(find(Row{1, 2, 3.0, 0}), nullptr);  // differs in the used flag
  EXPECT_EQ(find(Row{2, 1, 3.0, 1}), nullptr);
}

TEST_F(KeyedTableTest, KeysCompareBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(insert(Row{0.0, nan, 1, 1}), KEYMAP_OK);
  // -0.0 equals 0.0 as a number but not as bits; a NaN key is found by its own bits.
  EXPECT_EQ(find(Row{-0.0, nan, 1, 1}), nullptr);
  EXPECT_NE(find(Row{0.0, nan, 1, 1}), nullptr);
  EXPECT_EQ(insert(Row{-0.0, nan, 1, 1}), KEYMAP_OK);
}

TEST_F(KeyedTableTest, FoundRecordIsUpdatedInPlaceAndStaysPut) {
  ASSERT_EQ(insert(Row{0, 0, 2.0, 1}), KEYMAP_OK);
  Row *first = find(Row{0, 0, 0, 1});
  ASSERT_NE(first, nullptr);
  // Enough records to grow the index and the storage several times over.
  for (int i = 1; i < 5000; ++i) ASSERT_EQ(insert(Row{double(i), double(i % 7), 1.0, 1}), KEYMAP_OK);
  first->frequency += 3.0;
  EXPECT_EQ(find(Row{0, 0, 0, 1}), first);
  EXPECT_EQ(first->frequency, 5.0);
  for (int i = 1; i < 5000; i += 499) {
    Row *r = find(Row{double(i), double(i % 7), 0, 1});
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->item1, double(i));
  }
}

TEST_F(KeyedTableTest, IteratesInInsertionOrder) {
  // Keys in an order unrelated to any hash or numeric order.
  std::vector<double> keys;
  for (int i = 0; i < 1000; ++i) keys.push_back(double((i * 7919) % 1000) - 500.0);
  for (double k : keys) ASSERT_EQ(insert(Row{k, -k, 1.0, 1}), KEYMAP_OK);
  const std::vector<Row *> rows = walk();
  ASSERT_EQ(rows.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(rows[i]->item1, keys[i]) << i;
    EXPECT_EQ(rows[i], find(Row{keys[i], -keys[i], 0, 1}));  // the walk hands out the stored records
  }
}

TEST_F(KeyedTableTest, EmptyTableWalksNothingAndIterFirstRestarts) {
  EXPECT_TRUE(walk().empty());
  ASSERT_EQ(insert(Row{1, 1, 1, 1}), KEYMAP_OK);
  ASSERT_EQ(insert(Row{2, 2, 1, 1}), KEYMAP_OK);
  KeyedIteratorSource source{0, table_};
  KeyedTableIterator *it = keywalk_->create_iterator(keywalk_, &source, 0, 0);
  ASSERT_NE(it, nullptr);
  void *a = it->iter_first(it);
  void *b = it->iter_next(it);
  EXPECT_EQ(it->iter_next(it), nullptr);
  EXPECT_EQ(it->iter_first(it), a);
  EXPECT_EQ(it->iter_next(it), b);
  it->iter_close(it);
}

TEST_F(KeyedTableTest, RefusesDuplicatesAndLayoutChangesAfterFirstInsert) {
  ASSERT_EQ(insert(Row{1, 2, 3, 1}), KEYMAP_OK);
  EXPECT_EQ(insert(Row{1, 2, 4, 1}), KEYMAP_DUPLICATE_KEY);
  EXPECT_EQ(find(Row{1, 2, 0, 1})->frequency, 3.0);
  EXPECT_EQ(walk().size(), 1u);
  KeyFieldDesc field{8, KEY_FIELD_DOUBLE, 16};
  EXPECT_EQ(table_->add_key_field(table_, &field), KEYMAP_LAYOUT_FIXED);
  EXPECT_EQ(table_->set_record_size(table_, 16, 16), KEYMAP_LAYOUT_FIXED);
}

TEST_F(KeyedTableTest, RecordWithoutContentsHoldsTheDefaultValue) {
  const Row key{4, 5, 0, 1};
  ASSERT_EQ(table_->insert_record(table_, &key, nullptr, 0), KEYMAP_OK);
  Row *stored = find(key);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->item1, 4.0);
  EXPECT_EQ(stored->item2, 5.0);
  EXPECT_EQ(stored->frequency, 1.0);  // the default
  EXPECT_EQ(stored->used, 1.0);
}

TEST_F(KeyedTableTest, EveryBinaryPatternOfSixteenItemsIsItsOwnRecord) {
  // Sixteen 0.0/1.0 keys differ only in the high bits of their doubles; every one
  // of the 65536 patterns must get its own record and be found again.
  KeyedTableAttributes attributes{};
  KeyedTable *table = keymap_->create_keyed_table(keymap_, &attributes, 0, 0);
  ASSERT_NE(table, nullptr);
  constexpr int ITEMS = 16;
  constexpr int COLUMNS = ITEMS + 1;  // the items, then a count that is not part of the key
  for (int i = 0; i < ITEMS; ++i) {
    KeyFieldDesc field{8, KEY_FIELD_DOUBLE, 8 * i};
    ASSERT_EQ(table->add_key_field(table, &field), KEYMAP_OK);
  }
  ASSERT_EQ(table->set_record_size(table, 8 * COLUMNS, 8 * COLUMNS), KEYMAP_OK);
  auto pattern = [](unsigned bits, double count) {
    std::vector<double> row(COLUMNS);
    for (int i = 0; i < ITEMS; ++i) row[i] = (bits >> i) & 1u ? 1.0 : 0.0;
    row[ITEMS] = count;
    return row;
  };
  auto find = [table](const std::vector<double> &probe) {
    void *found = nullptr;
    EXPECT_EQ(table->find_record(table, probe.data(), 0, &found), KEYMAP_OK);
    return static_cast<double *>(found);
  };
  for (unsigned bits = 0; bits < (1u << ITEMS); ++bits) {
    const std::vector<double> row = pattern(bits, bits);
    ASSERT_EQ(find(row), nullptr) << bits;
    ASSERT_EQ(table->insert_record(table, row.data(), row.data(), 0), KEYMAP_OK) << bits;
  }
  for (unsigned bits = 0; bits < (1u << ITEMS); ++bits) {
    const double *stored = find(pattern(bits, -1.0));
    ASSERT_NE(stored, nullptr) << bits;
    ASSERT_EQ(stored[ITEMS], double(bits)) << bits;
  }
  // A -0.0 in place of a 0.0 is another key.
  std::vector<double> negative = pattern(0, 0);
  negative[ITEMS - 1] = -0.0;
  EXPECT_EQ(find(negative), nullptr);
  table->close_keyed_table(table);
}

TEST_F(KeyedTableTest, OverlappingAndUnorderedFieldsCompareEveryDeclaredByte) {
  // Fields of odd widths, declared out of order, one inside another, others touching; bytes
  // 10..11 and 20..23 belong to no field. Checked against a byte-by-byte oracle.
  KeyedTable *table = keymap_->create_keyed_table(keymap_, nullptr, 0, 0);
  ASSERT_NE(table, nullptr);
  const KeyFieldDesc fields[] = {{4, KEY_FIELD_DOUBLE, 16}, {8, KEY_FIELD_DOUBLE, 0}, {2, KEY_FIELD_DOUBLE, 3},
                                 {2, KEY_FIELD_DOUBLE, 8},  {1, KEY_FIELD_DOUBLE, 12}, {3, KEY_FIELD_DOUBLE, 13}};
  for (const KeyFieldDesc &field : fields) ASSERT_EQ(table->add_key_field(table, &field), KEYMAP_OK);
  constexpr int BYTES = 24;
  ASSERT_EQ(table->set_record_size(table, BYTES, BYTES), KEYMAP_OK);
  auto in_key = [&](int byte) {
    for (const KeyFieldDesc &f : fields)
      if (byte >= f.offset && byte < f.offset + f.width) return true;
    return false;
  };
  using Record = std::array<unsigned char, BYTES>;
  Record base{};
  for (int b = 0; b < BYTES; ++b) base[b] = static_cast<unsigned char>(b * 7 + 1);
  ASSERT_EQ(table->insert_record(table, base.data(), base.data(), 0), KEYMAP_OK);
  for (int b = 0; b < BYTES; ++b) {
    Record probe = base;
    probe[b] ^= 0x80;
    void *found = nullptr;
    ASSERT_EQ(table->find_record(table, probe.data(), 0, &found), KEYMAP_OK);
    EXPECT_EQ(found != nullptr, !in_key(b)) << "byte " << b;
    // A probe differing in a key byte is a new record, and both are found afterwards.
    if (in_key(b)) {
      ASSERT_EQ(table->insert_record(table, probe.data(), probe.data(), 0), KEYMAP_OK) << b;
      ASSERT_EQ(table->find_record(table, probe.data(), 0, &found), KEYMAP_OK);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(std::memcmp(found, probe.data(), BYTES), 0) << b;
    }
  }
  void *found = nullptr;
  ASSERT_EQ(table->find_record(table, base.data(), 0, &found), KEYMAP_OK);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::memcmp(found, base.data(), BYTES), 0);
  table->close_keyed_table(table);
}

TEST_F(KeyedTableTest, HundredsOfThousandsOfRecordsKeepTheirOrderAndAddresses) {
  // Far past the point where the storage blocks stop growing.
  constexpr int COUNT = 400000;
  std::vector<Row *> first_seen;
  for (int i = 0; i < COUNT; ++i) {
    ASSERT_EQ(insert(Row{double(i % 1000), double(i / 1000), double(i), 1}), KEYMAP_OK);
    if (i % 997 == 0) first_seen.push_back(find(Row{double(i % 1000), double(i / 1000), 0, 1}));
  }
  const std::vector<Row *> rows = walk();
  ASSERT_EQ(rows.size(), std::size_t(COUNT));
  std::size_t seen = 0;
  for (int i = 0; i < COUNT; ++i) {
    ASSERT_EQ(rows[i]->frequency, double(i)) << i;
    ASSERT_EQ(rows[i]->item1, double(i % 1000)) << i;
    if (i % 997 == 0) {
      ASSERT_EQ(rows[i], first_seen[seen++]) << i;  // never moved
    }
  }
  // Records do not overlap: each lies a whole record apart from every other one.
  std::vector<Row *> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t k = 1; k < sorted.size(); ++k)
    ASSERT_GE(reinterpret_cast<char *>(sorted[k]) - reinterpret_cast<char *>(sorted[k - 1]), ROW_BYTES);
}

TEST(KeyedTableLayout, KeyFieldOutsideTheRecordIsRefusedAtInsert) {
  auto *keymap = reinterpret_cast<KeymapModule *>(vekhost::create_keymap_module(nullptr));
  KeyedTable *table = keymap->create_keyed_table(keymap, nullptr, 0, 0);
  ASSERT_NE(table, nullptr);
  KeyFieldDesc field{8, KEY_FIELD_DOUBLE, 16};
  ASSERT_EQ(table->add_key_field(table, &field), KEYMAP_OK);
  double row[2] = {1, 2};
  EXPECT_EQ(table->insert_record(table, row, row, 0), KEYMAP_BAD_ARGUMENT);  // no record size yet
  ASSERT_EQ(table->set_record_size(table, 16, 16), KEYMAP_OK);
  EXPECT_EQ(table->insert_record(table, row, row, 0), KEYMAP_BAD_ARGUMENT);  // field at bytes 16..23
  table->close_keyed_table(table);
  vekhost::destroy_keymap_module(reinterpret_cast<ExtModule *>(keymap));
}

}  // namespace
