// Stream buffers under the report's renderers: one that passes text on as valid
// UTF-8 without control characters (the report is declared UTF-8, and values and
// labels from the data may hold any bytes), and one that writes to a stdio file.
#pragma once

#include <cstdio>
#include <streambuf>
#include <string>
#include <string_view>

namespace vekhost::output {

// Passes text to target with every byte that is not UTF-8 and every control
// character other than tab and line feed replaced by U+FFFD. A character split
// between two writes is held until its end arrives.
class CleanTextBuffer final : public std::streambuf {
 public:
  explicit CleanTextBuffer(std::streambuf *target) : target_(target) {}
  ~CleanTextBuffer() override { finish(); }
  CleanTextBuffer(const CleanTextBuffer &) = delete;
  CleanTextBuffer &operator=(const CleanTextBuffer &) = delete;

  // The end of the text: a character cut short there is replaced, and the target
  // is flushed.
  void finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *text, std::streamsize count) override;
  int sync() override;

 private:
  bool pass(std::string_view text, bool at_end);
  std::streambuf *target_;
  std::string pending_;
};

// Writes to a stdio file (flushed on sync); the file stays its owner's.
class FileWriteBuffer final : public std::streambuf {
 public:
  explicit FileWriteBuffer(std::FILE *file) : file_(file) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *text, std::streamsize count) override;
  int sync() override;

 private:
  std::FILE *file_;
};

}  // namespace vekhost::output
