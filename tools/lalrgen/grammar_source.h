// Grammar source of the table generator: the keyword list and EBNF rules with
// semantic actions, read from text and flattened into plain productions whose
// actions all stand at the end of a body (mid-rule actions become marker rules).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lalrgen {

struct Keyword {
  std::string text;  // as stored, with a trailing "$" when it has one
  int klass = 10;
};

struct Action {
  int kind = 0;
  std::vector<int> params;
  bool operator<(const Action& other) const {
    return kind != other.kind ? kind < other.kind : params < other.params;
  }
  bool operator==(const Action& other) const = default;
};

// Symbols of the flattened grammar: terminals 0..terminal_count-1 (0 = end symbol,
// n = keyword n), nonterminals from terminal_count on.
struct Production {
  int lhs = 0;                // nonterminal index (0-based)
  std::vector<int> rhs;       // symbol numbers
  std::vector<int> actions;   // 1-based indexes into Grammar::actions, in order
  int source_line = 0;
};

struct Grammar {
  std::vector<Keyword> keywords;
  std::vector<std::string> nonterminals;  // names; 0 is the augmented start
  std::vector<Production> productions;    // 0 is $accept -> start
  std::vector<Action> actions;
  int terminal_count() const { return int(keywords.size()) + 1; }
  bool is_terminal(int symbol) const { return symbol < terminal_count(); }
  std::string symbol_name(int symbol) const;
};

// Reads the source; returns false with a message naming the line on an error.
bool read_grammar(const std::string& text, Grammar* grammar, std::string* error);

}  // namespace lalrgen
