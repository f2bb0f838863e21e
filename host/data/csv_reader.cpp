// Streaming CSV record reader over a buffered stdio file; positions are byte
// offsets, so a BY group can be reread by seeking back to its first record.
#include "host/data/csv_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/kernel/regular_file.h"

namespace vekhost::data {
namespace {
constexpr std::size_t kBufferBytes = 1 << 16;
}

CsvReader::~CsvReader() { close(); }

// Closes an earlier file first, so a reader can be opened again. Line and column restart at 1 and
// the buffer is marked empty, which makes the first peek() fill it.
bool CsvReader::open(const std::string& path, std::string* error) {
  close();
  file_ = open_regular_file(path, error);
  if (file_ == nullptr) return false;
  buffer_.resize(kBufferBytes);
  buffer_pos_ = buffer_end_ = 0;
  offset_ = 0;
  line_ = 1;
  column_ = 1;
  return true;
}

void CsvReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// False means the end of the file or a read error alike; next() tells them apart with ferror. The
// buffer is overwritten, so peek() calls this only once every buffered byte has been taken.
bool CsvReader::fill() {
  if (file_ == nullptr) return false;
  buffer_end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  buffer_pos_ = 0;
  return buffer_end_ > 0;
}

int CsvReader::peek() {
  if (buffer_pos_ == buffer_end_ && !fill()) return EOF;
  // Through unsigned char a byte 0xFF becomes 255 and cannot be mistaken for EOF, which is
  // negative.
  return static_cast<unsigned char>(buffer_[buffer_pos_]);
}

int CsvReader::get() {
  const int c = peek();
  if (c == EOF) return EOF;
  ++buffer_pos_;
  ++offset_;
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else {
    ++column_;
  }
  return c;
}

// The position must be the start of a line, since the column is set to 1 without looking. The
// buffered bytes belong to the old place and are dropped.
bool CsvReader::seek(const CsvPosition& position) {
  if (file_ == nullptr) return false;
  if (fseeko(file_, static_cast<off_t>(position.offset), SEEK_SET) != 0) return false;
  buffer_pos_ = buffer_end_ = 0;
  offset_ = position.offset;
  line_ = position.line;
  column_ = 1;
  return true;
}

bool CsvReader::read_all(std::vector<char>* bytes, std::string* error) const {
  struct stat status {};
  if (file_ == nullptr || fstat(fileno(file_), &status) != 0) {
    if (error) *error = file_ == nullptr ? "the file is not open" : std::strerror(errno);
    return false;
  }
  bytes->resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes->size()) {
    // pread leaves the descriptor's offset alone, so the stream's buffer and position stay valid.
    // It may return fewer bytes than asked for, hence the loop.
    const ssize_t got = pread(fileno(file_), bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (error) *error = got < 0 ? std::strerror(errno) : "the file became shorter while it was read";
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

CsvStatus CsvReader::next(CsvRecord& record, CsvError& error) {
  record.fields.clear();
  if (file_ == nullptr) {
    error = {"the file is not open", line_, column_};
    return CsvStatus::Error;
  }
  // Skip empty lines (bare LF or CRLF) between records.
  for (;;) {
    const int c = peek();
    if (c == '\n') {
      get();
    } else if (c == '\r') {
      get();
      if (peek() == '\n') get();
    } else {
      break;
    }
  }
  if (peek() == EOF) {
    if (std::ferror(file_)) {
      error = {std::strerror(errno), line_, column_};
      return CsvStatus::Error;
    }
    return CsvStatus::EndOfFile;
  }
  // Taken after the empty lines are skipped, so seeking here lands on the record's first byte.
  record.start = position();
  for (;;) {
    CsvField field;
    field.line = line_;
    field.column = column_;
    int c = peek();
    if (c == '"') {
      field.quoted = true;
      get();
      for (;;) {
        c = get();
        if (c == EOF) {
          // Reports where the field opened; the place where the file ends would not lead to the
          // missing quote.
          error = {"a quoted field is not closed before the end of the file", field.line, field.column};
          return CsvStatus::Error;
        }
        if (c == '"') {
          // A doubled quote is one quote of the text: "a""b" gives a"b. A single one closes the
          // field.
          if (peek() == '"') {
            get();
            field.text.push_back('"');
            continue;
          }
          break;
        }
        field.text.push_back(static_cast<char>(c));
      }
      c = peek();
      if (c != ',' && c != '\n' && c != '\r' && c != EOF) {
        error = {"a character follows the closing quote of a field", line_, column_};
        return CsvStatus::Error;
      }
    } else {
      while (c != ',' && c != '\n' && c != '\r' && c != EOF) {
        if (c == '"') {
          error = {"a quote stands inside an unquoted field", line_, column_};
          return CsvStatus::Error;
        }
        field.text.push_back(static_cast<char>(get()));
        c = peek();
      }
    }
    record.fields.push_back(std::move(field));
    // After a comma another field is read even if nothing follows, so "a," gives two fields, the
    // second empty.
    if (c == ',') {
      get();
      continue;
    }
    // Noted before the line break is consumed, because get() moves line_ on to the next line.
    record.end_line = line_;
    record.end_column = column_;
    if (c == '\r') {
      get();
      if (peek() == '\n') {
        get();
      } else if (peek() != EOF) {
        error = {"a carriage return stands outside a quoted field", record.end_line, record.end_column};
        return CsvStatus::Error;
      }
    } else if (c == '\n') {
      get();
    }
    return CsvStatus::Record;
  }
}

}  // namespace vekhost::data
