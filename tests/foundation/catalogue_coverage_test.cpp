// Every message the code issues by number has a catalogue entry whose substitution
// markers take exactly the arguments the call passes. Calls are found in the
// sources; a catalogue or message number that is a literal or a named constant is
// checked, one computed at run time is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/messages/messages.h"

namespace {

namespace fs = std::filesystem;

// Searches the source tree for calls of six message routines and checks each call against the
// loaded catalogue. The test reads the .cpp and .h files of six directories into memory and
// gathers named numeric constants from them. find_calls then cuts each call into argument texts,
// resolve turns the catalogue and message arguments into numbers, and expected_arguments counts
// what the entry's text consumes. The constants have to be complete before the first call is
// checked, because a call may use a name defined in another file. Calls whose numbers do not
// resolve are passed over, so a final count guards against a run that checked nothing.
struct Call {
  std::string file;
  int line = 0;
  std::vector<std::string> arguments;
};

// Calls of `name(` in the text, with their top-level arguments.
std::vector<Call> find_calls(const std::string &text, const std::string &name, const std::string &file) {
  std::vector<Call> calls;
  // The word boundary rejects longer names that merely end in this one, and the required
  // parenthesis keeps host_message from matching host_message_text(.
  const std::regex pattern("\\b" + name + "\\s*\\(");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    const size_t start = static_cast<size_t>(it->position() + it->length());
    // A declaration or definition names types before its parameters: skip those.
    const size_t line_start = text.rfind('\n', static_cast<size_t>(it->position()));
    // On the first line of a file rfind returns npos, and npos + 1 wraps to 0, so the substring
    // still starts at the beginning of the text.
    const std::string before = text.substr(line_start + 1, static_cast<size_t>(it->position()) - line_start - 1);
    // Only a type name directly before the match marks a declaration: "void host_message(" is
    // skipped, "return host_message_string(" is kept.
    if (before.find_first_not_of(" \t") != std::string::npos &&
        std::regex_search(before, std::regex("\\b(void|int|HostString|int32_t)\\s*\\**\\s*$")))
      continue;
    Call call;
    call.file = file;
    call.line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + it->position(), '\n'));
    // The scan starts just inside the call's own parenthesis, so depth 0 means its own argument
    // list: f(978, 5, g(a, b)) gives "978", "5" and "g(a, b)".
    int depth = 0;
    std::string current;
    char quote = 0;
    for (size_t i = start; i < text.size(); ++i) {
      const char c = text[i];
      // Commas and brackets inside a literal are plain text and must not split or end the
      // argument.
      if (quote != 0) {
        current += c;
        // The escaped character is taken together with its backslash, so \" does not close the
        // literal.
        if (c == '\\') current += text[++i];
        else if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        current += c;
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
        current += c;
      } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
        --depth;
        current += c;
      } else if (c == ')') {
        call.arguments.push_back(current);
        break;
      } else if (c == ',' && depth == 0) {
        call.arguments.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    for (std::string &argument : call.arguments) {
      // For a blank argument the search gives npos and this erases the whole text; the next line
      // then erases from npos + 1, which is 0, and does no harm.
      argument.erase(0, argument.find_first_not_of(" \t\n"));
      argument.erase(argument.find_last_not_of(" \t\n") + 1);
    }
    calls.push_back(call);
  }
  return calls;
}

// Accepts a whole token only, so an expression such as kBase + 1 is not resolved. When it returns
// false, *value is left as it was.
bool resolve(const std::string &token, const std::map<std::string, long long> &constants, long long *value) {
  if (std::regex_match(token, std::regex("0x[0-9a-fA-F]+u?"))) {
    *value = std::stoll(token, nullptr, 16);
    return true;
  }
  if (std::regex_match(token, std::regex("[0-9]+u?"))) {
    *value = std::stoll(token);
    return true;
  }
  // Unwraps a cast, so static_cast<int>(kName) is looked up as kName; a token without a cast comes
  // through unchanged.
  const std::string bare = std::regex_replace(token, std::regex("^static_cast<[^>]+>\\((.*)\\)$"), "$1");
  auto found = constants.find(bare);
  if (found == constants.end()) return false;
  *value = found->second;
  return true;
}

// A counted text is passed as a length and a pointer and so counts twice: one counted text and one
// other marker make 3.
size_t expected_arguments(const std::string &text) {
  size_t count = 0;
  for (vekhost::ArgKind kind : vekhost::message_arguments(text)) count += kind == vekhost::ArgKind::CountedText ? 2 : 1;
  return count;
}

TEST(CatalogueCoverage, EveryNumberedMessageHasAMatchingEntry) {
  const fs::path root = VEK_SOURCE_DIR;
  vekhost::Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(catalogue.load_directory((root / "host/messages/catalogue").string(), &error)) << error;

  std::map<std::string, std::string> sources;
  for (const char *directory : {"front", "output", "engine", "common", "include", "host"})
    for (const auto &entry : fs::recursive_directory_iterator(root / directory)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      std::ifstream in(entry.path());
      std::stringstream content;
      content << in.rdbuf();
      sources[fs::relative(entry.path(), root).string()] = content.str();
    }

  std::map<std::string, long long> constants;
  // The number must be followed by a comma, semicolon or closing brace, which admits enumerators
  // and constants but not a value computed as 4 + 1.
  const std::regex definition("\\b([A-Z][A-Z0-9_]+|k[A-Z]\\w*)\\s*=\\s*(0x[0-9a-fA-F]+|[0-9]+)u?\\s*[,;}]");
  for (const auto &[file, text] : sources)
    for (auto it = std::sregex_iterator(text.begin(), text.end(), definition); it != std::sregex_iterator(); ++it) {
      const std::string value = (*it)[2];
      // emplace keeps the first value found for a name, in the path order of the map.
      constants.emplace((*it)[1], value.rfind("0x", 0) == 0 ? std::stoll(value, nullptr, 16) : std::stoll(value));
    }

  struct Callee {
    const char *name;
    size_t catalogue_argument;  // index, or npos for the journal catalogue
    // Substitution arguments begin right after this index, which is how the passed ones are
    // counted below.
    size_t number_argument;
    bool takes_arguments;
  };
  const size_t journal = std::string::npos;
  const Callee callees[] = {
      {"host_message", 0, 1, true},      {"host_message_text", 2, 3, true},
      {"host_message_string", 0, 1, false}, {"host_message_string_args", 0, 1, true},
      {"log_message", 0, 1, true},       {"report_message", journal, 2, true},
  };
  int checked = 0;
  for (const auto &[file, text] : sources) {
    if (file.find("tests/") == 0) continue;
    for (const Callee &callee : callees)
      for (const Call &call : find_calls(text, callee.name, file)) {
        // Stays in force for a callee without a catalogue argument.
        long long catalogue_number = vekhost::kJournalCatalogue;
        long long number = 0;
        // In the table a catalogue index is always below the number index, so this one test bounds
        // both accesses.
        if (call.arguments.size() <= callee.number_argument) continue;
        if (callee.catalogue_argument != journal &&
            !resolve(call.arguments[callee.catalogue_argument], constants, &catalogue_number))
          continue;
        if (!resolve(call.arguments[callee.number_argument], constants, &number)) continue;
        const vekhost::MessageDef *def =
            catalogue.find(static_cast<int>(catalogue_number), static_cast<uint32_t>(number));
        ++checked;
        // A missing entry ends the test here, since def is dereferenced below; a wrong argument
        // count only records a failure and the search goes on.
        ASSERT_NE(def, nullptr) << call.file << ":" << call.line << ": message " << number << " of catalogue "
                                << catalogue_number << " has no catalogue entry";
        if (!callee.takes_arguments) continue;
        // For host_message(978, 1234, 5, "items", 7, 2.5) this is 6 - 1 - 1 = 4.
        const size_t passed = call.arguments.size() - callee.number_argument - 1;
        EXPECT_EQ(passed, expected_arguments(def->text))
            << call.file << ":" << call.line << ": message " << number << " (" << def->source << ") takes "
            << expected_arguments(def->text) << " arguments, the call passes " << passed;
      }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
