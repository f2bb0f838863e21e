// CSV field quoting and the temporary-file-then-rename writer. The temporary file
// is created exclusively under an unguessable name beside its target, so nothing
// planted in a shared directory (a file or a symbolic link) is ever written through.
#include "host/data/csv_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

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

namespace {

// Names already taken (by another writer or by something planted) are passed over.
constexpr int kNameAttempts = 64;

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

}  // namespace

bool AtomicFile::open(const std::filesystem::path& target, std::string* error) {
  discard();
  static std::atomic<unsigned> counter{0};
  target_ = target;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path candidate = target;
    candidate += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + random_suffix();
    // O_EXCL fails on any existing name, a symbolic link included; the mode is
    // what the umask leaves of 0666, as for any file the user creates.
    const int descriptor =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      if (error) *error = std::strerror(errno);
      return false;
    }
    file_ = ::fdopen(descriptor, "wb");
    if (file_ == nullptr) {
      if (error) *error = std::strerror(errno);
      ::close(descriptor);
      std::error_code ignored;
      std::filesystem::remove(candidate, ignored);
      return false;
    }
    temporary_ = std::move(candidate);
    return true;
  }
  if (error) *error = "no unused name for its temporary file";
  return false;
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
