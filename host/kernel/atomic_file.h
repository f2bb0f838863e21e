// A file written under a temporary name beside its target and renamed over the
// target only when complete, so that a reader never sees a half-written file; files
// that belong together are committed together.
#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vekhost {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // an uncommitted file is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file, first removing the temporary files that writers of
  // the same target left when they were killed.
  bool open(const std::filesystem::path& target, std::string* error);
  bool write(std::string_view bytes, std::string* error);
  std::FILE* stream() { return file_; }
  // Flushes, closes and renames the temporary file over the target. When the
  // rename fails the temporary file stays, with its text, until discarded.
  bool commit(std::string* error);
  void discard();
  bool is_open() const { return file_ != nullptr; }
  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary_path() const { return temporary_; }

 private:
  friend bool commit_together(std::span<AtomicFile* const> files, std::string* error);
  bool finish_writing(std::string* error);  // flushed to disk and closed; the temporary stays
  bool rename_over_target(std::string* error);

  std::FILE* file_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

// Renames every file over its target in order; when one cannot be, the targets
// already replaced get their old files back, so that either every target is
// replaced or (as far as the file system allows) none. Every file is closed after.
bool commit_together(std::span<AtomicFile* const> files, std::string* error);

}  // namespace vekhost
