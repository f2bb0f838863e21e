// The temporary-file-then-rename writer. A temporary file is created exclusively
// under an unguessable name beside its target, so nothing planted in a shared
// directory (a file or a symbolic link) is ever written through. Its name carries
// the writer's host and process id, so that the file a killed writer left can be
// told from one that a live writer is still writing.
#include "host/kernel/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace vekhost {
namespace {

namespace fs = std::filesystem;

// Names already taken (by another writer or by something planted) are passed over.
constexpr int kNameAttempts = 64;
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kRandomDigits = 16;

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[kRandomDigits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

// The host name as it may stand in a file name.
const std::string& host_tag() {
  static const std::string tag = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::string("localhost");
    std::string text(name);
    for (char& c : text)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) c = '_';
    return text;
  }();
  return tag;
}

// Temporary names are TARGET.tmp-HOST-PID-COUNTER-RANDOM.
fs::path temporary_name(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  fs::path name = target;
  name += std::string(kTemporaryMark) + host_tag() + "-" + std::to_string(::getpid()) + "-" +
          std::to_string(counter++) + "-" + random_suffix();
  return name;
}

bool all_digits(std::string_view text, bool hexadecimal) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!(hexadecimal ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
      return false;
  return true;
}

// The process that wrote a temporary name of this host ("HOST-PID-COUNTER-RANDOM",
// read from the right since a host name may hold '-'); nullopt for any other name.
std::optional<pid_t> writer_of(std::string_view suffix) {
  std::string_view fields[3];
  for (std::string_view& field : fields) {
    const std::size_t dash = suffix.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    field = suffix.substr(dash + 1);
    suffix = suffix.substr(0, dash);
  }
  const std::string_view random = fields[0], counter = fields[1], pid = fields[2];
  if (random.size() != kRandomDigits || !all_digits(random, true) || !all_digits(counter, false) ||
      !all_digits(pid, false) || pid.size() > 9 || suffix != host_tag())
    return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the temporary files of the target that this user's writers on this host
// left when they died; a file whose process still runs (or whose id a new process
// has taken) is left alone.
void remove_stale_temporaries(const fs::path& target) {
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = target.filename().string() + std::string(kTemporaryMark);
  std::error_code code;
  for (fs::directory_iterator it(directory, code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::optional<pid_t> writer = writer_of(std::string_view(name).substr(prefix.size()));
    if (!writer || process_exists(*writer)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    ::unlink(it->path().c_str());
  }
}

std::string reason_for(const fs::path& path, const std::string& why) { return path.string() + ": " + why; }

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const fs::path& target, std::string* error) {
  discard();
  target_ = target;
  remove_stale_temporaries(target);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path candidate = temporary_name(target);
    // O_EXCL fails on any existing name, a symbolic link included; the mode is
    // what the umask leaves of 0666, as for any file the user creates.
    const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
      fs::remove(candidate, ignored);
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

bool AtomicFile::finish_writing(std::string* error) {
  if (file_ == nullptr) {
    if (temporary_.empty() && error) *error = "the file is not open";
    return !temporary_.empty();
  }
  const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    if (error) *error = std::strerror(flush_errno);
    discard();
    return false;
  }
  return true;
}

bool AtomicFile::rename_over_target(std::string* error) {
  std::error_code code;
  fs::rename(temporary_, target_, code);
  if (code) {
    if (error) *error = reason_for(target_, code.message());
    return false;
  }
  temporary_.clear();
  return true;
}

bool AtomicFile::commit(std::string* error) { return finish_writing(error) && rename_over_target(error); }

void AtomicFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    temporary_.clear();
  }
}

namespace {

// A target as it was before its commit: kept under a second name (a hard link) so
// that it can be put back.
struct Replaced {
  fs::path target;
  fs::path backup;     // empty: the target did not exist, or could not be kept
  bool existed = false;
};

// Links the existing target to an unused temporary name. On a file system without
// hard links nothing is kept, and that target cannot be put back.
Replaced keep_old_target(const fs::path& target) {
  Replaced replaced;
  replaced.target = target;
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) return replaced;
  replaced.existed = true;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path candidate = temporary_name(target);
    if (::link(target.c_str(), candidate.c_str()) == 0) {
      replaced.backup = std::move(candidate);
      break;
    }
    if (errno != EEXIST) break;
  }
  return replaced;
}

void put_back(const std::vector<Replaced>& replaced) {
  for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
    std::error_code ignored;
    if (!it->backup.empty())
      fs::rename(it->backup, it->target, ignored);
    else if (!it->existed)
      fs::remove(it->target, ignored);
  }
}

}  // namespace

bool commit_together(std::span<AtomicFile* const> files, std::string* error) {
  auto discard_all = [&] {
    for (AtomicFile* file : files) file->discard();
  };
  for (AtomicFile* file : files) {
    if (!file->finish_writing(error)) {
      discard_all();
      return false;
    }
  }
  // Every target's place is looked at before any is replaced, so that the common
  // obstacle fails the commit with nothing touched.
  for (AtomicFile* file : files) {
    struct stat info {};
    if (::lstat(file->target_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      if (error) *error = reason_for(file->target_, "a directory stands in its place");
      discard_all();
      return false;
    }
  }
  std::vector<Replaced> replaced;
  for (AtomicFile* file : files) {
    Replaced old = keep_old_target(file->target_);
    if (!file->rename_over_target(error)) {
      std::error_code ignored;
      if (!old.backup.empty()) fs::remove(old.backup, ignored);
      put_back(replaced);
      discard_all();
      return false;
    }
    replaced.push_back(std::move(old));
  }
  for (const Replaced& old : replaced) {
    std::error_code ignored;
    if (!old.backup.empty()) fs::remove(old.backup, ignored);
  }
  return true;
}

}  // namespace vekhost
