// Name and text helpers: blank-padded comparison, trimming, justification,
// decimal text, the missing-value test and the parse tree's chunked name lists.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "front/host_calls/name_helpers.h"
#include "host/kernel/host_session.h"
#include "include/missing_values.h"
#include "platform/statement_records.h"
#include "tests/statements/statements_fixture.h"

namespace {

// Texts carry explicit lengths and need no terminator. The expected value is compared exactly, not
// just by its sign.
struct CompareCase {
  const char *a;
  int a_length;
  const char *b;
  int b_length;
  int expected;
};

// The result is the position, from 1, of the first differing byte, negative when the first text
// sorts lower. For "AB" against "AB C", byte 3 is a padding blank against a blank and byte 4 a
// padding blank against C, which gives -4.
TEST(BlankPaddedCompare, ComparesAsIfTheShorterWerePaddedWithBlanks) {
  const CompareCase cases[] = {
      {"ABC", 3, "ABC  ", 5, 0},
      {"ABC  ", 5, "ABC", 3, 0},
      {"AB", 2, "AB C", 4, -4},      // C above the blank that pads the first
      {"AB C", 4, "AB", 2, 4},
      {"ABD", 3, "ABC", 3, 3},
      {"ABC", 3, "ABD", 3, -3},
      {"AB", 2, "AB\x01", 3, 3},     // byte 1 sorts below the padding blank
      {"AB\x01", 3, "AB", 2, -3},
      {nullptr, 4, "  ", 2, 0},     // a null text is empty
      {"A", 1, nullptr, 0, 1},
      {"\xE9", 1, "e", 1, 1},       // unsigned byte order: 0xE9 above 'e'
      {"", 0, "", 0, 0},
  };
  for (const CompareCase &c : cases)
    EXPECT_EQ(wzstcom_(c.a, c.a_length, c.b, c.b_length), c.expected)
        << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
}

// Leading and inner blanks count towards the length: " A B " loses one byte of five and gives 4.
TEST(TrimmedLength, DropsTrailingBlanksOnly) {
  EXPECT_EQ(wzstrip_("AB  ", 4), 2);
  EXPECT_EQ(wzstrip_("    ", 4), 0);
  EXPECT_EQ(wzstrip_(nullptr, 5), 0);
  EXPECT_EQ(wzstrip_(" A B ", 5), 4);
  EXPECT_EQ(wzstrip_("ABCDEFGHI", 9), 9);
}

// The return value is the length of the text without its blanks, and the bytes set free at the end
// become blanks, so the field keeps its width.
TEST(Justify, MovesTheTextToTheStartOfItsField) {
  char field[] = "  AB  ";
  EXPECT_EQ(left_justify_text(field, 6), 2);
  EXPECT_EQ(std::string(field, 6), "AB    ");

  char blank[] = "    ";
  // Starting at -1 shows that the call writes both results even for a blank field, where they are
  // 0.
  int start = -1, trimmed = -1;
  justify_text(blank, 4, 'l', &start, &trimmed);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(trimmed, 0);
  EXPECT_EQ(std::string(blank, 4), "    ");

  char inner[] = " A B  ";
  // The blank between A and B belongs to the text, so the trimmed length is 3.
  justify_text(inner, 6, 'L', &start, &trimmed);
  EXPECT_EQ(trimmed, 3);
  EXPECT_EQ(std::string(inner, 6), "A B   ");
}

TEST(DecimalText, WritesDigitsWithoutTerminator) {
  struct Case {
    int value;
    const char *text;
  } cases[] = {{-305, "-305"}, {0, "0"}, {7, "7"}, {2147483647, "2147483647"},
               {std::numeric_limits<int>::min(), "-2147483648"}};
  // The smallest int is the edge case: its magnitude, 2147483648, does not fit in an int, so plain
  // negation would overflow. Its text is also the longest, 11 characters.
  for (const Case &c : cases) {
    char buffer[16];
    // The filler makes a stray write visible. For 7 the count is 1, and buffer[1] must still be
    // '#', so not even a terminator was added.
    std::memset(buffer, '#', sizeof buffer);
    const int n = int_to_decimal_text(c.value, buffer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(buffer[n], '#') << "wrote past its digits";
  }
}

// In an IEEE double, all exponent bits set means infinity or NaN, so infinity counts as missing
// too. The largest finite value has an exponent one below that and must not count.
TEST(MissingTest, AnyValueWithAllExponentBitsSet) {
  const double with_missing[] = {1.0, MISSING_STANDARD};
  const double with_infinity[] = {2.0, std::numeric_limits<double>::infinity()};
  const double plain[] = {1.0, -0.0, std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()};
  EXPECT_EQ(wzmisn_A(with_missing, 2), 1);
  EXPECT_EQ(wzmisn_A(with_infinity, 2), 1);
  EXPECT_EQ(wzmisn_A(plain, 4), 0);
  EXPECT_EQ(wzmisn_A(with_missing, 1), 0);  // only the first count values are looked at
  EXPECT_EQ(wzmisn_A(plain, 0), 0);
  EXPECT_EQ(wzmisn_A(with_missing, -1), 0);
}

// Offsets count from 0 and -1 means not found. In "SYN SEM" the S at 0 starts a match that breaks
// off, and the search goes on to 4. With length 0 no byte can differ, so the answer is 1 whatever
// the text holds.
TEST(ByteTests, SubstringAndAllBytesEqual) {
  EXPECT_EQ(find_substring("SYN SEM", 7, "SEM", 3), 4);
  EXPECT_EQ(find_substring("SY", 2, "SEM", 3), -1);
  EXPECT_EQ(find_substring("SEMSYN", 6, "SYN", 3), 3);
  EXPECT_EQ(find_substring("", 0, "S", 1), -1);
  EXPECT_EQ(all_bytes_equal(' ', "   ", 3), 1);
  EXPECT_EQ(all_bytes_equal(' ', "  x", 3), 0);
  EXPECT_EQ(all_bytes_equal(' ', "x", 0), 1);
}

// A name list in chunks, as the parser lays it out.
class ChunkedList {
 public:
  // Writes a header followed by packed entries, each a length byte and the name without
  // terminator, so a name may have at most 255 bytes. For "a", "bb", "ccc", "d" that is 2 + 3 + 4
  // + 2 = 11 used bytes.
  void add_chunk(const std::vector<std::string> &names) {
    size_t bytes = 0;
    for (const std::string &n : names) bytes += 1 + n.size();
    // The buffer starts zeroed, which leaves the next pointer null until a later chunk is linked.
    storage_.emplace_back(sizeof(NameChunk) + bytes);
    auto *chunk = reinterpret_cast<NameChunk *>(storage_.back().data());
    chunk->used_bytes = static_cast<int32_t>(bytes);
    chunk->entry_count = static_cast<int32_t>(names.size());
    total_ += static_cast<int>(names.size());
    // Counts over the whole list, not within the chunk: with four names and then six, the chunks
    // get 3 and 9.
    chunk->last_index = total_ - 1;
    auto *entry = reinterpret_cast<unsigned char *>(chunk + 1);
    for (const std::string &n : names) {
      *entry++ = static_cast<unsigned char>(n.size());
      std::memcpy(entry, n.data(), n.size());
      entry += n.size();
    }
    // Links the chunk before this one to it; the first chunk has none before it.
    if (storage_.size() > 1) reinterpret_cast<NameChunk *>(storage_[storage_.size() - 2].data())->next = chunk;
  }
  const NameChunk *first() const { return reinterpret_cast<const NameChunk *>(storage_.front().data()); }

 private:
  // Growing the outer vector moves the inner ones without moving their bytes, so the next pointers
  // between chunks stay valid.
  std::vector<std::vector<unsigned char>> storage_;
  int total_ = 0;
};

// Indexes 3 and 4 sit on either side of the chunk border. Index 10 is one past the last entry and,
// like a null list, gives status 1.
TEST(ChunkedNameList, FindsEntriesAcrossChunks) {
  ChunkedList list;
  list.add_chunk({"a", "bb", "ccc", "d"});
  list.add_chunk({"e0", "e1", "item5", "x", "yy", "zzz"});
  struct Case {
    int index;
    const char *name;
  } found[] = {{0, "a"}, {3, "d"}, {4, "e0"}, {5, "e1"}, {6, "item5"}, {9, "zzz"}};
  for (const Case &c : found) {
    const char *text = nullptr;
    int length = -1;
    ASSERT_EQ(chunked_list_item(list.first(), c.index, &text, &length), 0) << c.index;
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.name);
  }
  const char *text = nullptr;
  int length = 0;
  EXPECT_EQ(chunked_list_item(list.first(), 10, &text, &length), 1);
  EXPECT_EQ(chunked_list_item(nullptr, 0, &text, &length), 1);
}

TEST(MinMax, ReturnTheLargerAndTheSmaller) {
  EXPECT_EQ(max_int(-3, 2), 2);
  EXPECT_EQ(min_int(-3, 2), -3);
}

using NameCompare = statements_test::StatementsTest;

// Keeps the padding and the signed position of the plain comparison: "ab" against "ABc" first
// differs at byte 3, blank against C, hence -3.
TEST_F(NameCompare, CaseBlindThroughTheUpperCaseTable) {
  const CompareCase cases[] = {
      {"item1", 5, "ITEM1", 5, 0},
      {"Slope1", 6, "SLOPE1  ", 8, 0},
      {"a", 1, "B", 1, -1},
      {"b", 1, "A", 1, 1},
      {"ab", 2, "ABc", 3, -3},
      {"abc", 3, "AB", 2, 3},
  };
  for (const CompareCase &c : cases)
    EXPECT_EQ(compare_names_nocase(c.a, c.a_length, c.b, c.b_length, 0), c.expected) << c.a << " vs " << c.b;
}

// Returns a value the table comparison cannot give for one-character names, so 42 proves the call
// came here.
int multibyte_compare(const char *, int, const char *, int, int) { return 42; }

TEST_F(NameCompare, MultiByteSessionAsksTheHost) {
  HostVector *vector = vekhost::host_session().vector();
  VEK_INSTALL_SERVICE(vekhost::host_session().tables(), host_compare_names_mb, multibyte_compare);
  int marker = 0;
  // A copy of the contents, not of the pointer. Without putting it back, the session would keep
  // the address of the local marker after the test ends.
  HostLocaleInfo saved = *vector->locale_info;
  vector->locale_info->multibyte_text = &marker;
  vector->locale_info->multibyte_active = 1;
  EXPECT_EQ(compare_names_nocase("a", 1, "A", 1, 0), 42);
  vector->locale_info->multibyte_active = 0;  // present but inactive: the table decides
  EXPECT_EQ(compare_names_nocase("a", 1, "A", 1, 0), 0);
  *vector->locale_info = saved;
  // Replaces the stub in the session's tables, which are not the test's own; otherwise later
  // comparisons could still reach it.
  vekhost::install_system_services(vekhost::host_session().tables());
}

}  // namespace
