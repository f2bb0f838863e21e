// Code columns fed packed codes: copied bit for bit when the widths agree, else
// decoded and mapped, from any code on and after codes of any width, widening as
// the codes appended need.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/modules/code_tables.h"

namespace {

using vekhost::CodeColumn;

// Codes packed `bits` each into words, as a column of that width keeps them.
std::vector<std::uint64_t> pack(const std::vector<std::uint32_t> &codes, int bits) {
  std::vector<std::uint64_t> words((codes.size() * static_cast<std::size_t>(bits) + 63) / 64 + 1, 0);
  for (std::size_t r = 0; r < codes.size(); ++r) {
    const std::size_t bit = r * static_cast<std::size_t>(bits);
    words[bit / 64] |= std::uint64_t{codes[r]} << (bit % 64);
  }
  return words;
}

TEST(CodeColumn, AppendsPackedCodesAsTheyStandOrThroughAMap) {
  struct Case {
    const char *label;
    int source_bits;
    std::uint32_t source_values;  // codes drawn below this
    std::size_t before;           // codes in the column first, drawn below before_values
    std::uint32_t before_values;
    std::size_t first, count;     // of the source's codes
    std::vector<std::uint32_t> map;  // empty: the codes as they stand
  };
  const Case cases[] = {
      {"one bit onto one bit, unaligned", 1, 2, 37, 2, 5, 1000, {}},
      {"one bit onto an empty column", 1, 2, 0, 1, 64, 640, {}},
      {"two bits onto two bits across words", 2, 4, 31, 3, 33, 95, {}},
      {"one bit onto a wider column", 1, 2, 10, 7, 3, 200, {}},
      {"sixteen bits onto four, widening", 16, 300, 20, 16, 7, 500, {}},
      {"four bits through a map", 4, 11, 9, 2, 1, 333, {30, 27, 24, 21, 18, 15, 12, 9, 6, 3, 0}},
      {"one bit onto one bit, swapped", 1, 2, 64, 2, 63, 129, {1, 0}},
      {"one bit onto one bit, both to one", 1, 2, 13, 2, 2, 300, {1, 1}},
      {"one bit onto one bit, both to none", 1, 2, 13, 2, 9, 70, {0, 0}},
      {"one value onto one bit", 1, 1, 5, 2, 0, 90, {1}},
      {"one bit onto two bits through a map", 1, 2, 64, 2, 63, 129, {3, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::mt19937 random(5);
    std::vector<std::uint32_t> source(c.first + c.count);
    for (std::uint32_t &code : source) code = random() % c.source_values;
    std::vector<std::uint32_t> map = c.map;
    for (std::uint32_t k = static_cast<std::uint32_t>(map.size()); k < c.source_values; ++k) map.push_back(k);
    CodeColumn column;
    std::vector<std::uint32_t> expected;
    for (std::size_t r = 0; r < c.before; ++r) expected.push_back(random() % c.before_values);
    column.append(expected.data(), expected.size());
    std::uint32_t largest = 0;
    for (std::size_t r = c.first; r < c.first + c.count; ++r) {
      expected.push_back(map[source[r]]);
      largest = std::max(largest, map[source[r]]);
    }
    const std::vector<std::uint64_t> words = pack(source, c.source_bits);
    column.append_packed(words.data(), c.first, c.count, c.source_bits, c.map.empty() ? nullptr : map.data(),
                         map.size(), largest);
    ASSERT_EQ(column.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) ASSERT_EQ(column.at(r), expected[r]) << "code " << r;
  }
}

}  // namespace
