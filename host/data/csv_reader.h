// Streaming RFC 4180 record reader: quoted fields with embedded commas, quotes
// and line breaks, LF or CRLF line ends. Holds one record at a time, tracks the
// line and column of every field, and can return to a saved record position.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vekhost::data {

// Where a record starts: byte offset and the line number there.
struct CsvPosition {
  std::int64_t offset = 0;
  long line = 1;
};

struct CsvField {
  std::string text;
  long line = 0;    // 1-based line where the field starts
  long column = 0;  // 1-based byte column of its first character (or opening quote)
  bool quoted = false;
};

struct CsvRecord {
  std::vector<CsvField> fields;
  CsvPosition start;
  long end_line = 0;    // where the record's line break (or the file's end) stands
  long end_column = 0;
};

enum class CsvStatus { Record, EndOfFile, Error };

struct CsvError {
  std::string what;
  long line = 0;
  long column = 0;
};

class CsvReader {
 public:
  CsvReader() = default;
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  bool open(const std::string& path, std::string* error);
  void close();
  bool is_open() const { return file_ != nullptr; }

  // Reads the next record; empty lines are skipped (a writer never produces one:
  // an empty single field is written as "").
  CsvStatus next(CsvRecord& record, CsvError& error);

  CsvPosition position() const { return {offset_, line_}; }
  bool seek(const CsvPosition& position);

  // The whole file, read in one go past the stream (its position stays).
  bool read_all(std::vector<char>* bytes, std::string* error) const;
  int descriptor() const { return file_ != nullptr ? fileno(file_) : -1; }

 private:
  int get();  // next byte or EOF
  int peek();
  bool fill();

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t buffer_pos_ = 0;
  std::size_t buffer_end_ = 0;
  std::int64_t offset_ = 0;  // file offset of the next byte get() returns
  long line_ = 1;
  long column_ = 1;          // column of the next byte
};

}  // namespace vekhost::data
