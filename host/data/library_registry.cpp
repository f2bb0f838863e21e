// Library references (libref -> directory) and the resolution of data-set names
// to files: members are NAME.csv looked up without regard to case, new members
// are created as lower-case name.csv, quoted names are file paths.
#include <map>
#include <mutex>

#include "host/data/data_library.h"
#include "host/data/data_messages.h"
#include "host/data/variable.h"
#include "host/kernel/run_files.h"
#include "host/messages/messages.h"

namespace vekhost::data {
namespace {

namespace fs = std::filesystem;

// ds_attribute returns the libref in a field of exactly 8 bytes, so raising this limit would cut
// longer librefs there.
constexpr std::size_t kMaxLibrefLength = 8;
constexpr std::string_view kCsvExtension = ".csv";
constexpr std::string_view kSchemaExtension = ".schema.json";

// The mutex guards the map. Since the map is ordered, a walk over it meets the librefs
// alphabetically, which library_data_set_at relies on for a stable answer.
struct Registry {
  std::mutex mutex;
  std::map<std::string, fs::path> libraries;  // upper-case libref -> directory
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// The entry of the directory whose name equals file_name without regard to case;
// an exact match wins, otherwise the first in name order, so the choice is stable.
std::optional<fs::path> find_case_insensitive(const fs::path& directory, const std::string& file_name) {
  // The error_code overloads keep file-system failures from throwing; a directory that cannot be
  // read simply yields no match.
  std::error_code code;
  if (fs::exists(directory / file_name, code)) return directory / file_name;
  std::optional<fs::path> found;
  for (fs::directory_iterator it(directory, code), end; !code && it != end; it.increment(code)) {
    const std::string entry = it->path().filename().string();
    // With CLASS.csv and Class.csv present and class.csv asked for, CLASS.csv is taken, because
    // 'L' sorts before 'l'.
    if (names_equal(entry, file_name) && (!found || entry < found->filename().string())) found = it->path();
  }
  return found;
}

bool ends_with_nocase(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a shorter text the subtraction would wrap around.
  return text.size() >= suffix.size() && names_equal(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

// Both checks run before the map is touched, so a rejected call keeps the earlier definition of
// the libref. A valid call replaces it.
bool define_library(std::string_view libref, const fs::path& directory, std::string* error) {
  if (!valid_name(libref, kMaxLibrefLength)) {
    if (error) *error = "\"" + std::string(libref) + "\" is not a valid libref";
    return false;
  }
  std::error_code code;
  if (!fs::is_directory(directory, code)) {
    if (error) *error = "\"" + directory.string() + "\" is not a directory";
    return false;
  }
  // Stored as an absolute path so that a later change of working directory does not move the
  // library; the given path is kept if that conversion fails.
  const fs::path absolute = fs::absolute(directory, code);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.libraries[upper_case(libref)] = code ? directory : absolute;
  return true;
}

// Splits at the first equals sign, so the directory may contain more of them: "mylib=/data/a=b"
// gives mylib and /data/a=b. "=dir" and "mylib=" are rejected.
bool define_library_option(std::string_view option, std::string* error) {
  const auto equals = option.find('=');
  if (equals == std::string_view::npos || equals == 0 || equals + 1 == option.size()) {
    if (error) *error = "--lib takes NAME=DIRECTORY";
    return false;
  }
  return define_library(option.substr(0, equals), fs::path(std::string(option.substr(equals + 1))), error);
}

std::optional<fs::path> library_directory(std::string_view libref) {
  const std::string key = upper_case(libref);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.libraries.find(key);
  if (it != r.libraries.end()) return it->second;
  // An undefined WORK means the current directory at the time of the call, and is not stored. A
  // WORK defined explicitly has already been returned above.
  if (key == "WORK") {
    std::error_code code;
    const fs::path current = fs::current_path(code);
    if (!code) return current;
  }
  return std::nullopt;
}

void clear_libraries() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.libraries.clear();
}

// The reverse of resolve_data_set_name: from a data file or its schema file to LIBREF.MEMBER. A
// file in no library gives nullopt.
std::optional<std::string> library_data_set_at(const fs::path& file) {
  std::error_code code;
  if (!fs::exists(file, code)) return std::nullopt;
  // The map is copied so that the lock is released before library_directory takes it again; the
  // mutex is not recursive. The directory scans also run without holding it.
  std::map<std::string, fs::path> libraries;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    libraries = r.libraries;
  }
  if (!libraries.contains("WORK")) {
    if (const auto work = library_directory("WORK")) libraries["WORK"] = *work;
  }
  // When two librefs share a directory, the alphabetically first one names the file.
  for (const auto& [libref, directory] : libraries) {
    for (fs::directory_iterator it(directory, code), end; !code && it != end; it.increment(code)) {
      const std::string entry = it->path().filename().string();
      for (const std::string_view extension : {kCsvExtension, kSchemaExtension}) {
        // The length test drops an entry that is nothing but the extension, which would give an
        // empty member name.
        if (entry.size() <= extension.size() || !ends_with_nocase(entry, extension) || !same_file(it->path(), file))
          continue;
        return libref + "." + upper_case(entry.substr(0, entry.size() - extension.size()));
      }
    }
    code.clear();
  }
  return std::nullopt;
}

// A name that is well formed but has no file still returns a location, with the paths where a new
// member would go. Only a malformed name or an unassigned libref is logged and gives nullopt.
std::optional<DataSetLocation> resolve_data_set_name(std::string_view name) {
  // Names from the statement parser may come blank-padded.
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::string given(name);
  DataSetLocation location;
  // A quoted name skips the libref and name rules, keeps its case and leaves libref unset.
  if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front()) {
    std::string path(name.substr(1, name.size() - 2));
    if (path.empty()) {
      log_message(kDataCatalogue, MSG_INVALID_DATA_SET_NAME, given.c_str());
      return std::nullopt;
    }
    // After this the path ends in .csv in some case, so cutting four characters gives the member:
    // 'out/class' becomes out/class.csv, member class, schema out/class.schema.json.
    if (!ends_with_nocase(path, kCsvExtension)) path += kCsvExtension;
    location.csv = fs::path(path);
    location.display_name = given;
    const std::string file = location.csv.filename().string();
    location.member = file.substr(0, file.size() - kCsvExtension.size());
    const fs::path directory = location.csv.has_parent_path() ? location.csv.parent_path() : fs::path(".");
    location.schema = directory / (location.member + std::string(kSchemaExtension));
    std::error_code code;
    location.exists = fs::is_regular_file(location.csv, code);
    return location;
  }

  std::string_view libref = "WORK";
  std::string_view member = name;
  if (const auto dot = name.find('.'); dot != std::string_view::npos) {
    libref = name.substr(0, dot);
    member = name.substr(dot + 1);
  }
  if (!valid_name(libref, kMaxLibrefLength) || !valid_name(member, kMaxNameLength)) {
    log_message(kDataCatalogue, MSG_INVALID_DATA_SET_NAME, given.c_str());
    return std::nullopt;
  }
  location.libref = upper_case(libref);
  location.member = upper_case(member);
  location.display_name = location.libref + "." + location.member;
  const auto directory = library_directory(location.libref);
  if (!directory) {
    log_message(kDataCatalogue, MSG_LIBREF_NOT_ASSIGNED, location.libref.c_str(), location.display_name.c_str());
    return std::nullopt;
  }
  // Searching for the lower-case spelling makes it the exact match, so a file created under that
  // name wins over variants in other case.
  const std::string lower = lower_case(member);
  if (const auto found = find_case_insensitive(*directory, lower + std::string(kCsvExtension))) {
    location.csv = *found;
    location.exists = true;
    const std::string file = found->filename().string();
    // The stem keeps the spelling found on disk: Class.csv looks for Class.schema.json first, and
    // that is also the path used when there is no schema file yet.
    const std::string stem = file.substr(0, file.size() - kCsvExtension.size());
    const auto schema = find_case_insensitive(*directory, stem + std::string(kSchemaExtension));
    location.schema = schema ? *schema : *directory / (stem + std::string(kSchemaExtension));
  } else {
    location.csv = *directory / (lower + std::string(kCsvExtension));
    location.schema = *directory / (lower + std::string(kSchemaExtension));
  }
  return location;
}

}  // namespace vekhost::data
