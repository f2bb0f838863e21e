// CSV field quoting and the temporary-file-then-rename writer.
#include "host/data/csv_writer.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vekhost::data {

void append_csv_field(std::string& line, std::string_view text) {
  const bool needs_quotes = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                            (!text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                                               text.front() == '\t' || text.back() == '\t'));
  if (!needs_quotes) {
    line.append(text);
    return;
  }
  line.push_back('"');
  for (const char c : text) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

void append_csv_record(std::string& line, const std::vector<std::string>& fields) {
  if (fields.size() == 1 && fields[0].empty()) {
    line.append("\"\"");
  } else {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line.push_back(',');
      append_csv_field(line, fields[i]);
    }
  }
  line.append("\r\n");
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::filesystem::path& target, std::string* error) {
  discard();
  static std::atomic<unsigned> counter{0};
  target_ = target;
  temporary_ = target;
  temporary_ += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (file_ == nullptr) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}

bool AtomicFile::write(std::string_view bytes, std::string* error) {
  if (file_ == nullptr) {
    if (error) *error = "the file is not open";
    return false;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}

bool AtomicFile::commit(std::string* error) {
  if (file_ == nullptr) {
    if (error) *error = "the file is not open";
    return false;
  }
  const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    if (error) *error = std::strerror(flush_errno);
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    return false;
  }
  std::error_code code;
  std::filesystem::rename(temporary_, target_, code);
  if (code) {
    if (error) *error = code.message();
    std::filesystem::remove(temporary_, code);
    return false;
  }
  temporary_.clear();
  return true;
}

void AtomicFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    temporary_.clear();
  }
}

}  // namespace vekhost::data
