// LALR(1) automaton of a flattened grammar: LR(0) states with lookaheads found by
// propagation to a fixed point, and the action and goto rows made from them.
#pragma once

#include <string>
#include <vector>

#include "tools/lalrgen/grammar_source.h"

namespace lalrgen {

struct ActionEntry {
  int terminal;
  int value;  // > 0 shift to state value - 1; < 0 reduce production -value - 1; 0 accept
};

struct GotoEntry {
  int from_state;
  int to_state;
};

// How a state's default reduction is taken.
enum DefaultKind {
  kDefaultNone = 0,
  kDefaultAlways = 1,     // the state does nothing else: reduce before reading a token
  kDefaultOtherwise = 2   // reduce on any token the row does not name
};

struct Automaton {
  std::vector<std::vector<ActionEntry>> actions;  // per state, by terminal
  std::vector<std::vector<GotoEntry>> gotos;      // per nonterminal
  std::vector<int> default_reduction;             // per state, production or -1
  std::vector<int> default_kind;                  // per state, DefaultKind
  int state_count() const { return int(actions.size()); }
};

// Builds the automaton; false with every conflict described in error.
bool build_automaton(const Grammar& grammar, Automaton* automaton, std::string* error);

}  // namespace lalrgen
