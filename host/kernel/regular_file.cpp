// Regular files only: the type is checked before the file is opened and again on
// the open descriptor, which is opened without waiting so that a pipe put in the
// file's place between the two checks cannot block the open.
#include "host/kernel/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace vekhost {
namespace {

bool describe_if_irregular(const struct stat& info, std::string* error) {
  if (S_ISREG(info.st_mode)) return false;
  if (error) {
    *error = S_ISDIR(info.st_mode)                           ? "it is a directory"
             : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "it is a device, not a regular file"
             : S_ISFIFO(info.st_mode)                         ? "it is a pipe, not a regular file"
                                                              : "it is not a regular file";
  }
  return true;
}

void set_system_error(std::string* error) {
  if (error) *error = std::strerror(errno);
}

}  // namespace

std::FILE* open_regular_file(const std::string& path, std::string* error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    set_system_error(error);
    return nullptr;
  }
  if (describe_if_irregular(info, error)) return nullptr;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    set_system_error(error);
    return nullptr;
  }
  if (::fstat(descriptor, &info) != 0) {
    set_system_error(error);
    ::close(descriptor);
    return nullptr;
  }
  if (describe_if_irregular(info, error)) {
    ::close(descriptor);
    return nullptr;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(descriptor, "rb");
  if (file == nullptr) {
    set_system_error(error);
    ::close(descriptor);
  }
  return file;
}

bool read_regular_file(const std::string& path, std::string* content, std::string* error) {
  std::FILE* file = open_regular_file(path, error);
  if (file == nullptr) return false;
  content->clear();
  char buffer[1 << 16];
  std::size_t got = 0;
  bool held = true;
  try {
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content->append(buffer, got);
  } catch (const std::bad_alloc&) {
    held = false;
    content->clear();
    content->shrink_to_fit();
    if (error) *error = "it is too large to be held in memory";
  }
  const bool failed = held && std::ferror(file) != 0;
  if (failed) set_system_error(error);
  std::fclose(file);
  return held && !failed;
}

}  // namespace vekhost
