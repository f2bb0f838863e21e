// The files of the run itself: the program file and the report files (--log,
// --listing, --html). A report file is written under a temporary name and put in
// place of its target when the run ends, so that nothing the run reads is cut short
// while it is read; a report whose target turns out to be a data set the run reads
// is not put there.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/kernel/atomic_file.h"

namespace vekhost {

// Messages about the report files, in host catalogue 210.
inline constexpr int kReportFileCatalogue = 210;
enum ReportFileMessage {
  MSG_REPORT_FILE_IS_INPUT = 7,     // option, file, what the program reads there
  MSG_REPORT_FILE_REDIRECTED = 8,   // option, file, "output" or "error"
  MSG_REPORT_FILE_DROPPED = 9,      // option, file
  MSG_REPORT_FILE_NOT_WRITTEN = 10  // option, file, reason
};

// True when both paths name one file: the same device and inode when both exist,
// the same location when neither does yet.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

void set_program_file(const std::filesystem::path& path);
bool is_program_file(const std::filesystem::path& path);

class ReportFile {
 public:
  // option is how the command line named it ("--log"); the file is known to
  // report_file_at while it lives.
  ReportFile(std::string option, std::filesystem::path target);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Fails on a target that is a directory, which the report could never replace.
  bool open(std::string* error);
  std::FILE* stream() { return file_.stream(); }
  const std::string& option() const { return option_; }
  const std::filesystem::path& target() const { return target_; }

  // The run reads the target: the report must not be put there.
  void keep_target() { keep_target_ = true; }
  bool target_kept() const { return keep_target_; }
  // Puts the report in place of its target; when the target is kept or cannot be
  // replaced, copies the text to fallback instead (when there is one). False with
  // the reason when the target could not be replaced.
  bool finish(std::FILE* fallback, std::string* error);

 private:
  void copy_text(std::FILE* fallback);

  std::string option_;
  std::filesystem::path target_;
  AtomicFile file_;
  bool keep_target_ = false;
};

// The report files of the run whose target is this file.
std::vector<ReportFile*> report_files_at(const std::filesystem::path& path);

}  // namespace vekhost
