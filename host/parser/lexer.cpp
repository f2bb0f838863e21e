// Lexer of the statement parser. Words are left for the parser to read as a
// keyword or a name, since a keyword is one only where the grammar expects it.
#include "host/parser/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "host/parser/parser_messages.h"
#include "include/missing_values.h"

namespace vekhost::parser {
namespace {

// The casts matter: the ctype functions are undefined for negative values, which a plain char
// above 127 can be.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Days from 1 January 1970 of a proleptic Gregorian date (Hinnant, 2013,
// "chrono-Compatible Low-Level Date Algorithms", days_from_civil).
long days_from_civil(long y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day last, so month lengths need no leap case. For 1
  // January 1960, y becomes 1959, era 4, yoe 359, doy 306 and doe 131427, giving 584388 + 131427 -
  // 719468 = -3653.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// Subtracting this makes 1 January 1960 day 0 and 2 January day 1.
constexpr long kDays1960From1970 = -3653;
// A two-digit year yy is 19yy when that is 1926 or later, else 20yy.
constexpr int kTwoDigitYearCutoff = 1926;

// Reads at most max_digits digits and leaves pos after them. Surplus digits stay unread, so
// callers reject them through whatever they expect next; the limit also keeps the value from
// overflowing.
bool read_int(std::string_view text, size_t *pos, size_t max_digits, long *value) {
  size_t start = *pos;
  *value = 0;
  while (*pos < text.size() && is_digit(text[*pos]) && *pos - start < max_digits) *value = *value * 10 + (text[(*pos)++] - '0');
  return *pos > start;
}

}  // namespace

// Accepts one or two day digits, a three-letter month in either case, and a year of two or four
// digits, with nothing before, between or after. The output is written only on success.
bool parse_date_text(std::string_view text, double *days) {
  static const char *const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  size_t pos = 0;
  long day, year;
  if (!read_int(text, &pos, 2, &day) || pos + 3 > text.size()) return false;
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    bool same = true;
    for (int k = 0; k < 3; ++k)
      if (std::toupper(static_cast<unsigned char>(text[pos + size_t(k)])) != kMonths[m][k]) same = false;
    if (same) month = m + 1;
  }
  if (month == 0) return false;
  pos += 3;
  size_t year_start = pos;
  if (!read_int(text, &pos, 4, &year) || pos != text.size()) return false;
  size_t digits = pos - year_start;
  // With the cutoff at 1926, 26 becomes 1926 and 25 becomes 2025.
  if (digits == 2) year += (1900 + year >= kTwoDigitYearCutoff) ? 1900 : 2000;
  else if (digits != 4) return false;
  // February is listed with 29 days, so the 29th needs its own leap-year test: it passes in 2000
  // and fails in 1900.
  static const int kLength[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day < 1 || day > kLength[month - 1] || (month == 2 && day == 29 && !leap)) return false;
  *days = double(days_from_civil(year, unsigned(month), unsigned(day)) - kDays1960From1970);
  return true;
}

bool parse_time_text(std::string_view text, double *seconds) {
  size_t pos = 0;
  long hours, minutes, whole = 0;
  if (!read_int(text, &pos, 2, &hours) || pos >= text.size() || text[pos++] != ':') return false;
  if (!read_int(text, &pos, 2, &minutes) || minutes > 59) return false;
  double fraction = 0;
  if (pos < text.size()) {
    if (text[pos++] != ':' || !read_int(text, &pos, 2, &whole) || whole > 59) return false;
    if (pos < text.size()) {
      if (text[pos] != '.') return false;
      // strtod needs a terminated string, which a string_view does not promise. It must consume
      // the whole copy, so trailing text or a lone "." fails.
      std::string rest(text.substr(pos));
      char *end = nullptr;
      fraction = std::strtod(rest.c_str(), &end);
      if (end != rest.c_str() + rest.size()) return false;
    }
  }
  *seconds = double(hours * 3600 + minutes * 60 + whole) + fraction;
  return true;
}

bool parse_datetime_text(std::string_view text, double *seconds) {
  // The first colon ends the date; later ones belong to the time. 02JAN1960:01:00 gives 86400 +
  // 3600 = 90000.
  size_t colon = text.find(':');
  double days, time;
  if (colon == std::string_view::npos || !parse_date_text(text.substr(0, colon), &days) ||
      !parse_time_text(text.substr(colon + 1), &time))
    return false;
  *seconds = days * 86400.0 + time;
  return true;
}

Lexer::Lexer(const GrammarView &grammar, std::string_view text, int first_line, int first_column)
    : grammar_(grammar), text_(text), line_(first_line), column_(first_column) {}

// Text is consumed through here alone, which keeps line_ and column_ in step with pos_. There must
// be a character left to consume.
void Lexer::advance() {
  if (text_[pos_] == '\n') {
    ++line_;
    column_ = 1;
  } else {
    ++column_;
  }
  ++pos_;
}

// Blanks and comments may alternate, so the loop goes round again after each closed comment.
void Lexer::skip_blanks() {
  for (;;) {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(peek()))) advance();
    if (peek() != '/' || peek(1) != '*') return;
    advance();
    advance();
    while (pos_ < text_.size() && !(peek() == '*' && peek(1) == '/')) advance();
    if (pos_ >= text_.size()) {
      // Nothing can be returned from here, so the flag carries the error to next(), which reports
      // it as a token.
      unterminated_comment_ = true;
      return;
    }
    advance();
    advance();
  }
}

// Clears modes left by the previous statement, then passes over comment statements, which run from
// "*" to the next semicolon whatever quotes they contain.
bool Lexer::begin_statement() {
  model_mode_ = data_set_name_ = options_mode_ = false;
  skip_blanks();
  while (peek() == '*') {
    while (pos_ < text_.size() && peek() != ';') advance();
    if (pos_ < text_.size()) advance();
    skip_blanks();
  }
  // An open comment counts as a statement even at the end of the text, so that next() gets called
  // and reports it.
  return pos_ < text_.size() || unterminated_comment_;
}

// Consumes the word only if it matches as a whole: "MODELS" is left in place when "MODEL" is asked
// for. Blanks before it are skipped either way.
void Lexer::skip_word(std::string_view upper) {
  skip_blanks();
  size_t n = 0;
  while (is_name_char(peek(n))) ++n;
  if (n != upper.size()) return;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(peek(i))) != upper[i]) return;
  for (size_t i = 0; i < n; ++i) advance();
}

Token Lexer::start_token() const {
  Token t;
  t.line = line_;
  t.column = column_;
  return t;
}

// Options mode is tested before blanks are skipped, because everything up to the closing
// parenthesis is captured raw as one token.
Token Lexer::next() {
  if (options_mode_) return lex_options(start_token());
  skip_blanks();
  Token t = start_token();
  if (unterminated_comment_) {
    // Cleared so that the error is reported once.
    unterminated_comment_ = false;
    t.error = true;
    t.error_message = MSG_UNTERMINATED_TEXT;
    return t;
  }
  // The data-set-name mode lasts for a single token: it is dropped here whatever comes next, and
  // put back just for the lex_word() call.
  const bool data_set_name = data_set_name_;
  data_set_name_ = false;
  if (pos_ >= text_.size()) return t;
  char c = peek();
  if (c == ';') {
    advance();
    t.symbol = TOKEN_ENDJB;
    t.text = ";";
    return t;
  }
  if (is_name_start(c)) {
    data_set_name_ = data_set_name;
    Token w = lex_word(t);
    data_set_name_ = false;
    return w;
  }
  // A dot with a digit after it starts a number, as in ".5"; any other dot is a missing value.
  if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return lex_number(t, false);
  if (c == '.') return lex_dot(t);
  // A sign joins its number only in model mode. Elsewhere "-1" is read as the character "-" and
  // then 1.
  if ((c == '-' || c == '+') && model_mode_ && (is_digit(peek(1)) || (peek(1) == '.' && is_digit(peek(2))))) {
    advance();
    return lex_number(t, c == '-');
  }
  if (c == '\'' || c == '"') return lex_quoted(t);
  advance();
  t.text = std::string(1, c);
  // Punctuation is found in the same map as the keywords. The character is already consumed, so
  // even an unknown one moves the lexer forward.
  if (std::optional<int> punct = grammar_.keyword_for_word(t.text); punct && !is_name_char(c)) {
    t.symbol = *punct;
    return t;
  }
  t.error = true;
  t.error_message = MSG_UNEXPECTED_CHARACTER;
  return t;
}

Token Lexer::lex_word(Token t) {
  size_t start = pos_;
  while (is_name_char(peek())) advance();
  t.text = std::string(text_.substr(start, pos_ - start));
  t.symbol = TOKEN_NAMEX;
  t.word = true;
  // Where a data set name is expected, a dot extends the word. WORK.A becomes TOKEN_COMPOUND,
  // while F8.2 or DATE9. becomes TOKEN_FMT. Clearing word marks the result as more than a bare
  // word.
  if (data_set_name_ && peek() == '.') {
    t.word = false;
    advance();
    if (is_name_start(peek())) {
      size_t member = pos_;
      while (is_name_char(peek())) advance();
      t.text += "." + std::string(text_.substr(member, pos_ - member));
      t.symbol = TOKEN_COMPOUND;
    } else {
      while (is_digit(peek())) advance();
      t.text = std::string(text_.substr(start, pos_ - start));
      t.symbol = TOKEN_FMT;
    }
  }
  return t;
}

Token Lexer::lex_number(Token t, bool negative) {
  size_t start = pos_;
  bool integer = true;
  while (is_digit(peek())) advance();
  if (peek() == '.') {
    integer = false;
    advance();
    while (is_digit(peek())) advance();
  }
  // The exponent is taken only if digits follow, so "12E" gives the integer 12 and leaves E for
  // the next token.
  if ((peek() == 'e' || peek() == 'E') &&
      (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
    integer = false;
    advance();
    if (peek() == '+' || peek() == '-') advance();
    while (is_digit(peek())) advance();
  }
  std::string digits(text_.substr(start, pos_ - start));
  t.value = std::strtod(digits.c_str(), nullptr);
  // next() has consumed the sign already, so the digits read here carry none.
  if (negative) t.value = -t.value;
  t.text = (negative ? "-" : "") + digits;
  t.symbol = integer ? TOKEN_INT : TOKEN_NBR;
  // A literal beyond the largest double would otherwise stand as an infinity.
  if (!std::isfinite(t.value)) {
    t.error = true;
    t.error_message = MSG_NUMBER_TOO_LARGE;
  }
  return t;
}

Token Lexer::lex_dot(Token t) {
  advance();
  t.symbol = TOKEN_MISSING;
  t.value = MISSING_STANDARD;
  t.text = ".";
  char c = peek();
  // A letter or underscore belongs to the dot only when it stands alone: ".A" is one token, ".AB"
  // is "." followed by the word AB.
  if ((std::isalpha(static_cast<unsigned char>(c)) || c == '_') && !is_name_char(peek(1))) {
    advance();
    t.text += c;
    t.value = c == '_' ? MISSING_UNDERSCORE : missing_letter(c);
  }
  return t;
}

Token Lexer::lex_quoted(Token t) {
  const char quote = peek();
  advance();
  std::string content;
  for (;;) {
    if (pos_ >= text_.size()) {
      t.error = true;
      t.error_message = MSG_UNTERMINATED_TEXT;
      return t;
    }
    char c = peek();
    advance();
    // A doubled quote stands for one: 'it''s' yields it's. A quote followed by anything else
    // closes the literal.
    if (c == quote) {
      if (peek() != quote) break;
      advance();
    }
    content += c;
  }
  t.text = content;
  t.symbol = TOKEN_QS;
  // The suffix must touch the closing quote and end there, so 'x'date has no suffix and "d" cannot
  // match the start of "dt".
  auto suffix = [&](const char *s) {
    size_t n = std::char_traits<char>::length(s);
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(peek(i))) != s[i]) return false;
    return !is_name_char(peek(n));
  };
  double value = 0;
  bool ok = true;
  if (suffix("dt")) {
    advance(), advance();
    t.symbol = TOKEN_DATETIME;
    ok = parse_datetime_text(content, &value);
  } else if (suffix("d")) {
    advance();
    t.symbol = TOKEN_DATE;
    ok = parse_date_text(content, &value);
  } else if (suffix("t")) {
    advance();
    t.symbol = TOKEN_TIME;
    ok = parse_time_text(content, &value);
  } else if (suffix("n")) {
    advance();
    t.symbol = TOKEN_VLITERAL;
  }
  // A malformed date or time keeps its symbol and text, with the value left at 0.
  if (!ok) {
    t.error = true;
    t.error_message = MSG_BAD_LITERAL;
  }
  t.value = value;
  return t;
}

// Semicolons and parentheses inside quotes are plain text, and nested parentheses are balanced.
// From "where=(a>1) keep=x)" the capture is "where=(a>1) keep=x".
Token Lexer::lex_options(Token t) {
  size_t start = pos_;
  int depth = 0;
  char quote = 0;
  while (pos_ < text_.size()) {
    char c = peek();
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
    } else if (c == ';') {
      break;
    }
    advance();
  }
  // The scan stopped at a semicolon or the end of the text. The semicolon is not consumed, so it
  // still ends the statement.
  if (peek() != ')') {
    options_mode_ = false;
    t.error = true;
    t.error_message = MSG_UNTERMINATED_TEXT;
    return t;
  }
  std::string_view captured = text_.substr(start, pos_ - start);
  while (!captured.empty() && std::isspace(static_cast<unsigned char>(captured.front()))) captured.remove_prefix(1);
  while (!captured.empty() && std::isspace(static_cast<unsigned char>(captured.back()))) captured.remove_suffix(1);
  // The token takes the position of the closing parenthesis, not of the text before it.
  t = start_token();
  advance();
  t.options = std::string(captured);
  t.text = ")";
  // The grammar must have ")" among its ordinary keywords, as the result is dereferenced
  // unchecked.
  t.symbol = *grammar_.keyword_for_word(")");
  options_mode_ = false;
  return t;
}

// A mode affects text not yet read, so it must be set before next() is called for the token
// concerned. Code 208 has no counterpart that switches it off, since next() does that.
void Lexer::set_mode(int code) {
  switch (code) {
    case 114: model_mode_ = true; break;
    case 14: model_mode_ = false; break;
    case 208: data_set_name_ = true; break;
    case 18: options_mode_ = true; break;
    case 118: options_mode_ = false; break;
    default: break;  // 25, 125 and 108 mark places without changing how text is read
  }
}

// Moves past the next semicolon outside quotes, or to the end of the text. A doubled quote needs
// no special case: it closes and reopens at once.
void Lexer::skip_statement() {
  model_mode_ = data_set_name_ = options_mode_ = false;
  char quote = 0;
  while (pos_ < text_.size()) {
    char c = peek();
    advance();
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      return;
    }
  }
}

}  // namespace vekhost::parser
