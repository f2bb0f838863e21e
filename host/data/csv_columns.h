// The data records of a CSV file, a block of the file at a time, parsed in pieces
// on the pass threads into columns: per piece and column the distinct field texts
// in order of first appearance and one code per record, or, for a column with
// too many distinct texts, the values themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/modules/code_tables.h"

namespace vekhost::data {

using vekhost::CodeColumn;
using vekhost::TextTable;

// A column's texts beyond this many distinct ones in a piece are not coded.
inline constexpr std::size_t kDistinctTextsCoded = 4096;

// Short texts are cached per column in 2^kCacheBits slots picked by their hash.
inline constexpr int kCacheBits = 4;

struct CsvColumn {
  bool coded = true;
  TextTable texts;
  CodeColumn codes;
  // The code of each record while the piece is parsed, room for as many records
  // as the piece can hold, in memory the parsing thread keeps for its pieces.
  std::uint16_t* staged = nullptr;
  // Not coded, while reading with the types known: the number of each record, or
  // for a character column the end of each record's text in the piece's arena
  // (the text starts where the record before it ended).
  std::vector<double> numbers;
  std::vector<std::uint32_t> text_ends;
  // Over every field, when checking: whether each is a number or a missing value,
  // and the longest without its trailing blanks.
  bool all_numeric = true;
  std::size_t longest = 0;
  // Typed values per code, filled by the data set: numbers, or texts blank-padded
  // to the variable's length.
  std::vector<double> code_numbers;
  std::vector<std::string> code_texts;
  // Short texts met, each with its length (below 8) in the top byte, and their
  // codes; a free slot holds a key no text has.
  std::uint64_t cached_keys[1 << kCacheBits];
  std::uint16_t cached_codes[1 << kCacheBits] = {};
  // The code of each text of one byte met, kNoByteCode for the others.
  static constexpr std::uint16_t kNoByteCode = UINT16_MAX;
  std::uint16_t byte_codes[256];
  CsvColumn() {
    for (std::uint64_t& key : cached_keys) key = ~std::uint64_t{0};
    for (std::uint16_t& code : byte_codes) code = kNoByteCode;
  }
};

// A run of whole records of the file.
struct CsvPiece {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::size_t quotes = 0;
  bool last = false;  // ends at the end of the file
  bool parsed = false;
  std::size_t rows = 0;
  std::vector<CsvColumn> columns;
  std::string arena;  // texts of character columns that are not coded
};

// How a block is parsed: checking (types not yet known; each column coded while
// it can be, else only summarised) or reading (types known; a column that cannot
// be coded keeps its values).
struct CsvParsing {
  std::size_t column_count = 0;
  bool reading = false;
  std::vector<bool> numeric;  // reading: per column
};

// A block of whole records read from the file and its pieces.
struct CsvBlock {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::size_t rows = 0;
  std::vector<CsvPiece> pieces;
};

// Memory for one block's bytes, given back to the system when released.
class BlockBuffer {
 public:
  BlockBuffer() = default;
  ~BlockBuffer() { release(); }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  // At least `bytes` usable bytes and a few readable ones beyond; false when
  // memory ran out.
  bool reserve(std::size_t bytes);
  char* data() const { return data_; }
  void release();

 private:
  char* data_ = nullptr;
  std::size_t mapped_ = 0;
};

// Reads and parses the block of records that starts at `begin` (a record start)
// and takes about `block_bytes` of the file of `file_size` bytes, ending at a
// record's end. False with *error set when the file cannot be read; false with
// an empty *error when the text is not well-formed CSV or a record has another
// field count than `column_count` (the caller reads the file record by record
// to say where).
bool read_csv_block(int descriptor, std::int64_t file_size, std::int64_t begin, std::size_t block_bytes,
                    const CsvParsing& parsing, BlockBuffer* buffer, CsvBlock* block, std::string* error);

// Parses again the block of records data[begin, end) that read_csv_block gave.
bool reread_csv_block(int descriptor, std::int64_t file_size, std::int64_t begin, std::int64_t end,
                      const CsvParsing& parsing, BlockBuffer* buffer, CsvBlock* block, std::string* error);

}  // namespace vekhost::data
