// The data records of a CSV file held as coded columns: per column the distinct
// field texts in order of first appearance and one code per record. Parsed in
// chunks on the thread pool; the result is the same for every thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vekhost::data {

// Codes of one column, one per record, 1, 2 or 4 bytes each as the count of
// distinct texts requires.
class CodeColumn {
 public:
  std::uint32_t at(std::size_t row) const {
    switch (width_) {
      case 1: return bytes_[row];
      case 2: {
        std::uint16_t code;
        __builtin_memcpy(&code, bytes_.data() + 2 * row, 2);
        return code;
      }
      default: {
        std::uint32_t code;
        __builtin_memcpy(&code, bytes_.data() + 4 * row, 4);
        return code;
      }
    }
  }
  std::size_t size() const { return bytes_.size() / width_; }
  int width() const { return width_; }
  // Room for `rows` codes below `largest`, all zero; replaces what was there.
  void assign(std::size_t rows, std::uint32_t largest);
  void set(std::size_t row, std::uint32_t code);
  // Appends, widening the codes when the new one needs it.
  void push(std::uint32_t code);
  void reserve(std::size_t rows) { bytes_.reserve(rows * width_); }
  void release() { std::vector<unsigned char>().swap(bytes_); }

 private:
  static int width_for(std::uint32_t code) { return code < 0x100 ? 1 : code < 0x10000 ? 2 : 4; }
  void widen(int width);
  int width_ = 1;
  std::vector<unsigned char> bytes_;
};

// Distinct texts in order of first appearance with an index over them.
class TextTable {
 public:
  static constexpr std::uint32_t kFull = UINT32_MAX;
  // The code of the text, added when new; kFull for a new text when the table
  // already holds `capacity` texts.
  std::uint32_t code_of(std::string_view text, std::size_t capacity = kFull);
  std::size_t size() const { return offsets_.size(); }
  std::string_view text(std::uint32_t code) const {
    return std::string_view(bytes_.data() + offsets_[code], lengths_[code]);
  }

 private:
  static std::uint64_t hash_of(std::string_view text);
  void grow();
  std::vector<char> bytes_;
  std::vector<std::size_t> offsets_;
  std::vector<std::uint32_t> lengths_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> slots_;  // code + 1, 0 when empty
};

struct CsvColumn {
  TextTable texts;
  CodeColumn codes;
  // Over every field: whether each is a number or a missing value, and the
  // longest without its trailing blanks.
  bool all_numeric = true;
  std::size_t longest = 0;
};

struct CsvColumns {
  std::vector<CsvColumn> columns;
  std::size_t rows = 0;
  // False when some column has more distinct texts than are kept: then only the
  // columns' summaries are given, no texts or codes.
  bool coded = true;
};

// Parses the records of data[begin, size): every record must have `column_count`
// fields. False when the text is not well-formed CSV or a record has another
// field count; the caller reads the file again record by record to say where.
// Codes are kept while each column has at most `distinct_limit` texts.
bool parse_csv_columns(const char* data, std::size_t size, std::size_t begin, std::size_t column_count,
                       int threads, std::size_t distinct_limit, CsvColumns* out);

}  // namespace vekhost::data
