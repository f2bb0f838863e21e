// Read access to a StatementGrammar's tables: action and goto lookup, production
// bodies, semantic actions and the keyword list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/statement_records.h"

namespace vekhost::parser {

// Decoded parser action.
struct ParserAction {
  enum Kind { Error, Shift, Reduce, Accept } kind = Error;
  int target = 0;  // state for Shift, production for Reduce
};

class GrammarView {
 public:
  explicit GrammarView(const StatementGrammar &grammar);
  // False, with the reason, when the record does not describe a usable automaton.
  bool check(std::string *why) const;

  int terminal_count() const { return g_.terminal_count; }
  int keyword_count() const { return g_.keyword_count; }
  int state_count() const { return g_.state_count; }

  ParserAction action(int state, int terminal) const;  // with the state's default
  bool reduces_without_token(int state) const;
  int default_production(int state) const;
  int go_to(int state, int nonterminal) const;  // -1 when there is none

  int production_lhs(int production) const;
  int production_symbol_count(int production) const;     // grammar symbols only
  std::vector<int> production_actions(int production) const;  // 1-based, in order
  int action_kind(int action) const;
  std::span<const int16_t> action_params(int action) const;

  // Keyword text as stored (with a trailing "$" where it has one) and as typed.
  std::string_view keyword_text(int token) const;
  std::string typed_text(int token) const;
  int keyword_class(int token) const;
  // Token of a word typed by the user (upper case), among the ordinary keywords.
  std::optional<int> keyword_for_word(std::string_view upper) const;
  std::string nonterminal_name(int nonterminal) const;

 private:
  template <typename T>
  const T *table(int index) const { return static_cast<const T *>(g_.tables[index]); }

  const StatementGrammar &g_;
  std::unordered_map<std::string, int> words_;
};

}  // namespace vekhost::parser
