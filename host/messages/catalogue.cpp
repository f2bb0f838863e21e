// Loading the message catalogue files and finding a message by catalogue and number.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/messages/messages.h"

namespace vekhost {
namespace {

// Returns a view into the caller's buffer, so the result lives no longer than that text. A
// carriage return is dropped at the back, which lets files with CRLF line ends load like the
// others.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Accepts the word only if the whole of it is a number: "0x1F" gives 31, while "12a", "-3", a bare
// "0x" and a value beyond 32 bits are refused.
bool parse_number(std::string_view text, std::uint32_t* value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return error == std::errc() && end == text.data() + text.size();
}

bool parse_level(std::string_view word, MessageLevel* level) {
  if (word == "TEXT") *level = MessageLevel::Text;
  else if (word == "NOTE") *level = MessageLevel::Note;
  else if (word == "WARNING") *level = MessageLevel::Warning;
  else if (word == "ERROR") *level = MessageLevel::Error;
  else return false;
  return true;
}

// Cuts the next word off the front of rest and leaves the remainder there, so successive calls
// walk along a line. With no space left, find gives npos and min turns it into the text's size; an
// empty rest gives an empty word.
std::string next_word(std::string_view* rest) {
  std::string_view text = trim(*rest);
  const size_t end = std::min(text.find(' '), text.size());
  std::string word(text.substr(0, end));
  *rest = text.substr(end);
  return word;
}

}  // namespace

// Appends to the definitions already held, so several texts can build one catalogue. The current
// section is local to the call: each text must open with its own catalogue line before its first
// message, and may switch sections later. On failure, the entries read before the bad line stay in
// defs_.
bool Catalogue::load_text(std::string_view text, const std::string& source, std::string* error) {
  int current = 0;
  bool have_catalogue = false;
  int line_number = 0;
  std::istringstream lines{std::string(text)};
  std::string raw;
  while (std::getline(lines, raw)) {
    ++line_number;
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = source + ":" + std::to_string(line_number);
    std::string_view rest = line;
    std::string first = next_word(&rest);
    if (first == "catalogue") {
      std::string name = next_word(&rest);
      std::uint32_t number = 0;
      if (name == "journal") current = kJournalCatalogue;
      else if (parse_number(name, &number)) current = static_cast<int>(number);
      else {
        *error = where + ": bad catalogue name '" + name + "'";
        return false;
      }
      have_catalogue = true;
      continue;
    }
    MessageDef def;
    std::string level = next_word(&rest);
    if (!have_catalogue || !parse_number(first, &def.number) || !parse_level(level, &def.level)) {
      *error = where + ": expected 'NUMBER LEVEL TEXT' inside a catalogue section";
      return false;
    }
    def.catalogue = current;
    def.text = std::string(trim(rest));
    def.source = where;
    // The search covers earlier texts as well as this one, so a number may not be repeated across
    // files either. It has to run before push_back, or the new entry would find itself.
    if (find(def.catalogue, def.number) != nullptr) {
      *error = where + ": message " + first + " appears twice in its catalogue";
      return false;
    }
    defs_.push_back(std::move(def));
  }
  return true;
}

bool Catalogue::load_directory(const std::string& directory, std::string* error) {
  std::vector<std::filesystem::path> files;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(directory, code))
    if (entry.path().extension() == ".msg") files.push_back(entry.path());
  // An unreadable directory gives an empty iteration rather than an exception, so the loop above
  // does nothing and the failure shows up here.
  if (code) {
    *error = "cannot read the message catalogue directory " + directory + ": " + code.message();
    return false;
  }
  // Directory order is unspecified; sorting fixes the order of the definitions and which of two
  // duplicates is reported.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    if (!load_text(content.str(), path.filename().string(), error)) return false;
  }
  return true;
}

// The pointer refers to an element of defs_, so a later load that grows the vector can invalidate
// it.
const MessageDef* Catalogue::find(int catalogue_number, std::uint32_t number) const {
  for (const MessageDef& def : defs_)
    if (def.catalogue == catalogue_number && def.number == number) return &def;
  return nullptr;
}

Catalogue& catalogue() {
  static Catalogue instance;
  return instance;
}

}  // namespace vekhost
