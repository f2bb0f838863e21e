// Lexer of the statement parser: splits the statements of a step into the token
// classes of the grammar, under the lexer modes that semantic actions switch.
//
// Modes (the parameter of action 30):
//   114 / 14   model-structure statements on / off: "-" or "+" directly before a
//              digit is the sign of a number, so "= 1 -0.5" gives two numbers.
//   25 / 125   one entry of such a statement begins / ends (no lexical effect).
//   208        the next token is a data-set name: "lib.member" is COMPOUND,
//              "name." is FMT; 108 marks the name as a data-set reference.
//   18 / 118   data-set options on / off: the text up to the parenthesis that
//              closes the options is taken whole and comes with that ")".
#pragma once

#include <string>
#include <string_view>

#include "host/parser/grammar_view.h"

namespace vekhost::parser {

struct Token {
  int symbol = 0;        // token number; 0 the end of the text
  bool word = false;     // a word: an ordinary keyword or a name, decided by the parser
  bool error = false;    // a lexical error already described by the fields below
  int error_message = 0;
  int line = 1;
  int column = 1;
  std::string text;      // as typed; names and quoted texts without their quotes
  double value = 0;      // numbers and missing values
  // An INT where the grammar takes no other number: the value must fit an int field.
  bool integer_place = false;
  std::string options;   // ")" that closes data-set options: the text between
};

class Lexer {
 public:
  Lexer(const GrammarView &grammar, std::string_view text, int first_line, int first_column = 1);

  // Skips blanks, comments and comment statements ("* ... ;") before a statement;
  // false at the end of the text.
  bool begin_statement();
  // Drops a leading word (the host's "PROC" before the procedure's name).
  void skip_word(std::string_view upper);
  Token next();
  Token position() const { return start_token(); }  // where the next token may start
  void set_mode(int code);
  // After an error: skips to just past the next ";" and leaves every mode.
  void skip_statement();

 private:
  char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  void advance();
  void skip_blanks();
  Token start_token() const;
  Token lex_word(Token t);
  Token lex_number(Token t, bool negative);
  Token lex_quoted(Token t);
  Token lex_options(Token t);
  Token lex_dot(Token t);

  const GrammarView &grammar_;
  std::string_view text_;
  size_t pos_ = 0;
  int line_;
  int column_ = 1;
  bool model_mode_ = false;
  bool data_set_name_ = false;
  bool options_mode_ = false;
  bool unterminated_comment_ = false;
};

// Days since 1 January 1960 of a date constant's text ("01jan2020"), seconds of a
// time ("10:30:15") or of a datetime ("01jan2020:10:30"); false when malformed.
bool parse_date_text(std::string_view text, double *days);
bool parse_time_text(std::string_view text, double *seconds);
bool parse_datetime_text(std::string_view text, double *seconds);

}  // namespace vekhost::parser
