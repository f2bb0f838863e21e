// The program file and the live report files of the run, and comparing files by
// identity, so that two spellings of one file (a relative path, a link) are one.
#include "host/kernel/run_files.h"

#include "host/kernel/regular_file.h"

#include <sys/stat.h>

#include <algorithm>

namespace vekhost {
namespace {

namespace fs = std::filesystem;

fs::path g_program_file;
std::vector<ReportFile*> g_report_files;

}  // namespace

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat first {}, second {};
  const bool first_exists = ::stat(a.c_str(), &first) == 0;
  const bool second_exists = ::stat(b.c_str(), &second) == 0;
  if (first_exists && second_exists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  if (first_exists || second_exists) return false;
  std::error_code code_a, code_b;
  const fs::path where_a = fs::weakly_canonical(fs::absolute(a, code_a), code_a);
  const fs::path where_b = fs::weakly_canonical(fs::absolute(b, code_b), code_b);
  return !code_a && !code_b && where_a == where_b;
}

void set_program_file(const fs::path& path) { g_program_file = path; }
bool is_program_file(const fs::path& path) { return !g_program_file.empty() && same_file(path, g_program_file); }

ReportFile::ReportFile(std::string option, fs::path target) : option_(std::move(option)), target_(std::move(target)) {
  g_report_files.push_back(this);
}

ReportFile::~ReportFile() { std::erase(g_report_files, this); }

bool ReportFile::open(std::string* error) {
  struct stat info {};
  if (::stat(target_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    if (error) *error = "it is a directory";
    return false;
  }
  return file_.open(target_, error);
}

void ReportFile::copy_text(std::FILE* fallback) {
  if (fallback == nullptr || file_.temporary_path().empty()) return;
  if (file_.stream() != nullptr) std::fflush(file_.stream());
  std::string text;
  if (!read_regular_file(file_.temporary_path().string(), &text, nullptr)) return;
  std::fwrite(text.data(), 1, text.size(), fallback);
  std::fflush(fallback);
}

bool ReportFile::finish(std::FILE* fallback, std::string* error) {
  const bool committed = !keep_target_ && file_.commit(error);
  if (!committed) copy_text(fallback);
  file_.discard();
  return committed || keep_target_;
}

std::vector<ReportFile*> report_files_at(const fs::path& path) {
  std::vector<ReportFile*> found;
  for (ReportFile* report : g_report_files)
    if (same_file(report->target(), path)) found.push_back(report);
  return found;
}

}  // namespace vekhost
