// Program splitting. Comments (/* ... */ anywhere, "* ...;" where a statement
// starts) become blanks first, so that every position keeps its line and column.
#include "host/program/program_source.h"

#include <cctype>

namespace vekhost::program {
namespace {

// Turns program text into steps and a list of errors in two passes. The first blanks comments in a
// copy of equal length, so an index into the copy still finds its line and column in the table
// built from the source. The second walks from statement to statement, opens a step at PROC and
// stores its text once RUN, QUIT, another PROC or the end closes it. It relies on the first pass
// to leave no open quote behind.
struct Position {
  int line = 1;
  int column = 1;
};

// The table has one entry more than the text has bytes, so the end can be looked up too, as a PROC
// with nothing after it requires. Columns count bytes. For a, newline, b the entries are 1:1, 1:2,
// 2:1 and 2:2.
std::vector<Position> positions_of(const std::string &text) {
  std::vector<Position> positions(text.size() + 1);
  Position at;
  for (size_t i = 0; i < text.size(); ++i) {
    positions[i] = at;
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      ++at.column;
    }
  }
  positions[text.size()] = at;
  return positions;
}

// Newlines stay, so the line structure of the text survives the blanking.
void blank(std::string &text, size_t from, size_t to) {
  for (size_t i = from; i < to && i < text.size(); ++i)
    if (text[i] != '\n') text[i] = ' ';
}

// Blanks comments; reports an unterminated block comment or quoted text.
std::string without_comments(const std::string &text, const std::vector<Position> &positions,
                             std::vector<ProgramError> *errors) {
  std::string out = text;
  bool statement_start = true;
  size_t i = 0;
  while (i < out.size()) {
    const char c = out[i];
    if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      const size_t end = out.find("*/", i + 2);
      if (end == std::string::npos) {
        errors->push_back({positions[i].line, positions[i].column, "The comment that starts here is not closed."});
        blank(out, i, out.size());
        break;
      }
      blank(out, i, end + 2);
      i = end + 2;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // The flag stays true afterwards, so starred comments may follow one another, while the star
    // in a*b arrives with the flag false and is kept. The comment ends at the first semicolon,
    // even one inside quotes.
    if (c == '*' && statement_start) {
      const size_t end = out.find(';', i);
      blank(out, i, end == std::string::npos ? out.size() : end + 1);
      i = end == std::string::npos ? out.size() : end + 1;
      continue;
    }
    statement_start = false;
    if (c == '\'' || c == '"') {
      size_t k = i + 1;
      bool closed = false;
      while (k < out.size()) {
        if (out[k] == c) {
          // A doubled quote belongs to the text: in 'it''s' the scan steps over the pair and
          // closes at the last quote.
          if (k + 1 < out.size() && out[k + 1] == c) {
            k += 2;
            continue;
          }
          closed = true;
          break;
        }
        ++k;
      }
      if (!closed) {
        errors->push_back({positions[i].line, positions[i].column, "The quoted text that starts here is not closed."});
        // Blanking from the open quote to the end gives statement_end the closed quotes it counts
        // on.
        blank(out, i, out.size());
        break;
      }
      i = k + 1;
      continue;
    }
    if (c == ';') statement_start = true;
    ++i;
  }
  return out;
}

// When no letter, digit or underscore stands at `from`, the word is empty and *end equals `from`.
std::string upper_word(const std::string &text, size_t from, size_t *end) {
  size_t k = from;
  while (k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_')) ++k;
  std::string word = text.substr(from, k - from);
  for (char &ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  *end = k;
  return word;
}

size_t skip_blanks(const std::string &text, size_t from) {
  while (from < text.size() && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
  return from;
}

// End of the statement starting at `from`: the position after its ';' (quotes are
// already known to be closed), or the end of the text.
size_t statement_end(const std::string &text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ';') return i + 1;
    if (c == '\'' || c == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] != c) continue;
        if (i + 1 < text.size() && text[i + 1] == c) {
          ++i;
          continue;
        }
        break;
      }
    }
  }
  return text.size();
}

}  // namespace

Program split_program(const std::string &source) {
  Program program;
  const std::vector<Position> positions = positions_of(source);
  const std::string text = without_comments(source, positions, &program.errors);

  bool in_step = false;
  size_t step_start = 0;
  auto close_step = [&](size_t step_end) {
    if (in_step) program.steps.back().statements = text.substr(step_start, step_end - step_start);
    in_step = false;
  };
  // End of the statement before the current one. A step closed by RUN or by the next PROC is cut
  // here, which leaves the closing statement out of its text.
  size_t last_end = 0;
  size_t i = skip_blanks(text, 0);
  while (i < text.size()) {
    const size_t end = statement_end(text, i);
    size_t word_end = i;
    const std::string word = upper_word(text, i, &word_end);
    // True when only blanks lie between the word and its semicolon. In "RUN ;" the semicolon is at
    // 4 and end is 5, so they match; in "RUN x;" the x is at 4 and end is 6, so the statement is
    // treated as ordinary text.
    const bool bare = end > 0 && text[end - 1] == ';' && skip_blanks(text, word_end) + 1 == end;
    if (word == "PROC") {
      // The open step must be cut before step_start moves on, since its text is taken from the old
      // start.
      close_step(last_end);
      ProgramStep step;
      step.line = positions[i].line;
      step_start = skip_blanks(text, word_end);
      size_t name_end = step_start;
      // The name is read but not skipped: "proc vek data=a;" gives the procedure VEK and the
      // statements "vek data=a;". "PROC;" gives an empty name.
      step.procedure = upper_word(text, step_start, &name_end);
      step.statements_line = positions[step_start].line;
      step.statements_column = positions[step_start].column;
      program.steps.push_back(step);
      in_step = true;
    } else if ((word == "RUN" || word == "QUIT") && bare) {
      if (!in_step)
        program.errors.push_back({positions[i].line, positions[i].column,
                                  "The " + word + " statement ends no procedure step."});
      close_step(last_end);
    } else if (!in_step) {
      program.errors.push_back({positions[i].line, positions[i].column,
                                "This statement is not inside a procedure step: a step starts with a PROC statement."});
    }
    last_end = end;
    i = skip_blanks(text, end);
  }
  close_step(last_end);
  return program;
}

}  // namespace vekhost::program
