// Message catalogues of the host: loaded once at start from the catalogue files
// under host/messages/catalogue/, formatted by one formatter for the log, the
// listing, string handles and journals.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vekhost {

enum class MessageLevel { Text, Note, Warning, Error };

// Catalogue of the engine's 32-bit message ids (journal messages).
inline constexpr int kJournalCatalogue = -1;

struct MessageDef {
  int catalogue = 0;
  std::uint32_t number = 0;
  MessageLevel level = MessageLevel::Text;
  std::string text;  // with substitution markers, see catalogue/README.md
  std::string source;  // file:line, for diagnostics
};

// One substitution marker of a text, in order.
enum class ArgKind { CountedText, FixedText, Integer, Real, CString };
std::vector<ArgKind> message_arguments(std::string_view text);

class Catalogue {
 public:
  // Loads every *.msg file of the directory; returns false and fills error on a
  // malformed line or a duplicate number.
  bool load_directory(const std::string& directory, std::string* error);
  bool load_text(std::string_view text, const std::string& source, std::string* error);
  const MessageDef* find(int catalogue, std::uint32_t number) const;
  const std::vector<MessageDef>& all() const { return defs_; }

 private:
  std::vector<MessageDef> defs_;
};

// The process catalogue (loaded by the program at start).
Catalogue& catalogue();

// Formats a text with its markers, consuming arguments from args in order.
std::string format_message_text(std::string_view text, va_list args);

// Formats catalogue message (catalogue, number); an unknown message gives a
// text naming the catalogue and number.
std::string format_catalogue_message(int catalogue, std::uint32_t number, va_list args,
                                     MessageLevel* level);

// Writes a message to the log with its level prefix ("NOTE: ", "WARNING: ",
// "ERROR: "), raising the running step's condition for warnings and errors.
void log_message(int catalogue, std::uint32_t number, ...);
void log_message_v(int catalogue, std::uint32_t number, va_list args);

// Plain log output for the host's own lines (already formatted).
void log_line(MessageLevel level, std::string_view text);

}  // namespace vekhost
