// LR parsing of one statement at a time. A word is a keyword only where the
// automaton can shift it (after any reductions); elsewhere it is a name, so that
// DATA, QMIN or E can be variable names where no keyword is expected.
#include "host/parser/lr_driver.h"

#include <sstream>

#include "host/messages/messages.h"
#include "host/parser/parser_messages.h"

namespace vekhost::parser {
namespace {

// Bound on the reductions a simulation may make before it must shift: far above
// any chain of this grammar, it only guards against damaged tables.
constexpr int kSimulationLimit = 100000;
// Expected tokens named in one syntax error message.
constexpr int kExpectedShown = 24;

std::string upper(const std::string &text) {
  std::string out = text;
  for (char &c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The grammar view, lexer and builder are held by reference only, so they have to outlive the
// driver.
LrDriver::LrDriver(const GrammarView &grammar, Lexer &lexer, TreeBuilder &builder, bool trace_syntax)
    : g_(grammar), lexer_(lexer), builder_(builder), trace_(trace_syntax) {}

void LrDriver::trace(const std::string &line) const {
  if (trace_) log_line(MessageLevel::Text, "SYN: " + line);
}

// Each pass handles one statement, and a failed one does not stop the loop: parse_statement has by
// then moved the lexer past the bad text, so the next begin_statement starts on fresh input.
int LrDriver::parse_all() {
  int failed = 0;
  while (lexer_.begin_statement())
    if (!parse_statement()) ++failed;
  return failed;
}

// Dry run of the automaton: the stack comes by value, so the reductions made here neither touch
// the real parse nor run a semantic action. The answer is true once the terminal would be shifted
// or accepted.
bool LrDriver::accepts(std::vector<int> stack, int terminal) const {
  for (int steps = 0; steps < kSimulationLimit; ++steps) {
    int state = stack.back();
    ParserAction a = g_.reduces_without_token(state) ? ParserAction{ParserAction::Reduce, g_.default_production(state)}
                                                     : g_.action(state, terminal);
    switch (a.kind) {
      case ParserAction::Error: return false;
      case ParserAction::Shift:
      case ParserAction::Accept: return true;
      case ParserAction::Reduce: {
        size_t pop = size_t(g_.production_symbol_count(a.target));
        // The bottom state must survive the pop, because go_to needs a state to start from. With 4
        // states on the stack a production of 3 symbols passes, and one of 4 is refused.
        if (pop >= stack.size()) return false;
        stack.resize(stack.size() - pop);
        int next = g_.go_to(stack.back(), g_.production_lhs(a.target));
        if (next < 0) return false;
        stack.push_back(next);
      }
    }
  }
  // Reaching the step limit counts as not accepted.
  return false;
}

Token LrDriver::fetch(const std::vector<int> &stack) {
  Token t = lexer_.next();
  if (t.error || !t.word) return t;
  // An ordinary keyword where the automaton takes it; a name where it takes a name;
  // otherwise whichever the word is, for the error message.
  std::optional<int> keyword = g_.keyword_for_word(upper(t.text));
  // The keyword reading wins when both readings fit, so a word becomes a name only where the
  // simulation refuses the keyword.
  if (keyword && accepts(stack, *keyword)) {
    t.symbol = *keyword;
    return t;
  }
  if (!accepts(stack, TOKEN_NAMEX) && keyword) t.symbol = *keyword;
  return t;
}

// Pops the production's symbols, runs its actions in grammar order, then enters the state that
// go_to gives for the uncovered state. The token passed as the place is the lookahead if one is
// read, otherwise the last token shifted.
void LrDriver::reduce(std::vector<int> &stack, int production, const Token &at) {
  size_t pop = size_t(g_.production_symbol_count(production));
  stack.resize(stack.size() - pop);
  for (int action : g_.production_actions(production)) {
    int kind = g_.action_kind(action);
    std::span<const int16_t> params = g_.action_params(action);
    // Mode switches go to the lexer and never reach the builder. They affect only tokens not yet
    // read, so their position among the reductions matters.
    if (kind == 30) {
      if (!params.empty()) lexer_.set_mode(params[0]);
      continue;
    }
    builder_.perform(kind, params, at);
  }
  int lhs = g_.production_lhs(production);
  int next = g_.go_to(stack.back(), lhs);
  if (trace_) {
    std::ostringstream line;
    line << "reduce " << production << " (" << g_.nonterminal_name(lhs) << "), go to state " << next;
    trace(line.str());
  }
  stack.push_back(next);
}

// Runs the automaton over one statement from state 0. The builder gets begin_statement once and
// end_statement once on each way out, with true only after Accept.
bool LrDriver::parse_statement() {
  std::vector<int> stack{0};
  Token look;
  bool have_token = false;
  bool ended = false;  // ENDJB shifted: the end symbol follows without reading
  // The stack when the token was read: default reductions may follow before the
  // error shows, and what was expected is what the token's own place expected.
  std::vector<int> read_at;
  builder_.begin_statement(lexer_.position());
  for (;;) {
    int state = stack.back();
    // Reductions that need no lookahead run before the next token is fetched. A mode switch or a
    // capture set by their actions is therefore in force when that token is lexed and shifted;
    // fetching first would lex it under the old mode.
    if (g_.reduces_without_token(state)) {
      reduce(stack, g_.default_production(state), look);
      continue;
    }
    if (!have_token) {
      // Reading on here would take the first token of the next statement, so the end symbol is
      // made up instead.
      if (ended) {
        look = Token{};
        look.symbol = TOKEN_END;
      } else {
        look = fetch(stack);
      }
      have_token = true;
      read_at = stack;
      if (look.error) {
        report_lexical_error(look);
        builder_.end_statement(false);
        lexer_.skip_statement();
        return false;
      }
    }
    ParserAction a = g_.action(state, look.symbol);
    switch (a.kind) {
      case ParserAction::Shift: {
        const bool keyword = look.symbol > TOKEN_CLASS_COUNT && g_.keyword_class(look.symbol) == GRAMMAR_CLASS_KEYWORD;
        if (trace_) trace("shift " + describe_terminal(look.symbol) + " '" + look.text + "', go to state " +
                          std::to_string(a.target));
        // Asked before the push, since the question is what this place in the statement accepts.
        // If a general number would not be accepted here, the builder holds the value to the int
        // range.
        if (look.symbol == TOKEN_INT) look.integer_place = !accepts(stack, TOKEN_NBR);
        // For a keyword the builder gets the grammar's spelling, not the user's, and can compare
        // it directly with texts such as "=" and ")".
        builder_.on_shift(look, keyword, keyword ? g_.typed_text(look.symbol) : std::string());
        if (look.symbol == TOKEN_ENDJB) ended = true;
        stack.push_back(a.target);
        have_token = false;
        break;
      }
      case ParserAction::Reduce:
        // Same rule as in accepts: at least one state must remain after the pop.
        if (stack.size() <= size_t(g_.production_symbol_count(a.target))) {
          log_message(HOST_CATALOGUE_PARSER, MSG_INTERNAL, "the parse stack ran empty");
          builder_.end_statement(false);
          lexer_.skip_statement();
          return false;
        }
        reduce(stack, a.target, look);
        break;
      case ParserAction::Accept:
        trace("accept");
        builder_.end_statement(true);
        return true;
      case ParserAction::Error:
        report_syntax_error(read_at, look);
        builder_.end_statement(false);
        // When the offending token is the ";" itself, the lexer already stands behind it, and
        // skipping again would swallow the whole next statement. At the end of the text nothing is
        // left to skip.
        if (look.symbol != TOKEN_ENDJB && look.symbol != TOKEN_END) lexer_.skip_statement();
        return false;
    }
  }
}

std::string LrDriver::describe_terminal(int terminal) const {
  switch (terminal) {
    case TOKEN_END: return "the end of the statements";
    case TOKEN_ENDJB: return "\";\"";
    case TOKEN_NAMEX: return "a name";
    case TOKEN_QS: return "a quoted text";
    case TOKEN_INT: return "an integer";
    case TOKEN_NBR: return "a number";
    case TOKEN_COMPOUND: return "a two-level name";
    case TOKEN_FMT: return "a name with a period";
    case TOKEN_DATE: return "a date constant";
    case TOKEN_TIME: return "a time constant";
    case TOKEN_DATETIME: return "a datetime constant";
    case TOKEN_MISSING: return "a missing value";
    case TOKEN_VLITERAL: return "a name literal";
    default: return "\"" + g_.typed_text(terminal) + "\"";
  }
}

// Finds the expected tokens by simulating every terminal against the stack saved when the bad
// token was read. If 30 terminals fit, 24 are named and the text ends with "or 6 more".
void LrDriver::report_syntax_error(const std::vector<int> &stack, const Token &found) {
  std::string expected;
  int shown = 0, more = 0;
  for (int t = 1; t < g_.terminal_count(); ++t) {
    if (g_.keyword_class(t) == GRAMMAR_CLASS_END_MARKER || !accepts(stack, t)) continue;
    if (shown == kExpectedShown) {
      ++more;
      continue;
    }
    expected += (shown++ ? ", " : "") + describe_terminal(t);
  }
  if (more > 0) expected += " or " + std::to_string(more) + " more";
  if (expected.empty()) expected = "nothing more";
  // The end of the text has no spelling to quote, so it is described in words; a quoted text gets
  // back single quotes, which the lexer had removed.
  std::string what = found.symbol == TOKEN_END ? describe_terminal(TOKEN_END)
                     : found.symbol == TOKEN_QS ? "'" + found.text + "'"
                                                : "\"" + found.text + "\"";
  log_message(HOST_CATALOGUE_PARSER, MSG_SYNTAX_ERROR, found.line, found.column, int(what.size()), what.c_str(),
              expected.c_str());
}

// The token's own text and position fill the message. An error number without a case of its own is
// reported as an unterminated text, which needs only the position.
void LrDriver::report_lexical_error(const Token &t) {
  switch (t.error_message) {
    case MSG_UNEXPECTED_CHARACTER:
      log_message(HOST_CATALOGUE_PARSER, MSG_UNEXPECTED_CHARACTER, t.line, t.column, int(t.text.size()), t.text.c_str());
      break;
    case MSG_BAD_LITERAL:
    case MSG_NUMBER_TOO_LARGE:
      log_message(HOST_CATALOGUE_PARSER, t.error_message, t.line, t.column, int(t.text.size()), t.text.c_str());
      break;
    default:
      log_message(HOST_CATALOGUE_PARSER, MSG_UNTERMINATED_TEXT, t.line, t.column);
  }
}

}  // namespace vekhost::parser
