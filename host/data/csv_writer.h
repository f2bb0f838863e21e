// CSV output: RFC 4180 quoting of one field, and a file written under a
// temporary name in the target directory and renamed over the target only when
// complete, so a reader never sees a half-written file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vekhost::data {

// Quotes a field when it holds a comma, a quote, a line break or leading or
// trailing blanks (which a reader would otherwise keep but a person would miss).
void append_csv_field(std::string& line, std::string_view text);

// Appends one record: the fields joined by commas, ended by CRLF. A record of one
// empty field is written as "" so that it is not an empty line.
void append_csv_record(std::string& line, const std::vector<std::string>& fields);

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // an uncommitted file is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool open(const std::filesystem::path& target, std::string* error);
  bool write(std::string_view bytes, std::string* error);
  // Flushes, closes and renames the temporary file over the target.
  bool commit(std::string* error);
  void discard();
  bool is_open() const { return file_ != nullptr; }
  const std::filesystem::path& temporary_path() const { return temporary_; }

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

}  // namespace vekhost::data
