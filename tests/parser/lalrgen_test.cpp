// The table generator on small grammars: actions run in written order through the
// marker rules, repetition and options parse what they say, conflicts and source
// errors are refused with a reason.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/lalrgen/grammar_source.h"
#include "tools/lalrgen/lalr_automaton.h"

namespace {

using lalrgen::Automaton;
using lalrgen::Grammar;

// Parses the keyword texts with the automaton; the actions performed, as their
// kinds, or {-1} when the input is refused.
std::vector<int> run(const Grammar &g, const Automaton &a, const std::vector<std::string> &input) {
  std::map<std::string, int> token;
  // Keywords are numbered from 1, which leaves 0 to stand for the end of the input. A text that is
  // not a keyword of the grammar makes at() throw.
  for (size_t k = 0; k < g.keywords.size(); ++k) token[g.keywords[k].text] = int(k) + 1;
  // The stack holds states only; no symbols are needed because the actions are merely recorded.
  std::vector<int> stack{0}, performed;
  size_t pos = 0;
  // The bound stops a faulty table that keeps reducing empty rules without consuming input; such a
  // run ends as a refusal.
  for (int steps = 0; steps < 1000; ++steps) {
    int state = stack.back();
    int t = pos < input.size() ? token.at(input[pos]) : 0;
    // A positive value shifts to state value - 1, zero accepts, and a negative one reduces by
    // production -value - 1, so -3 means production 2.
    int value = 0;
    bool found = false;
    for (const lalrgen::ActionEntry &e : a.actions[size_t(state)])
      if (e.terminal == t) { value = e.value; found = true; }
    // Used only when the state has no entry for the token. The production number is put into the
    // same negative code, so production 0 becomes -1 and is decoded below like any other
    // reduction.
    if (!found && a.default_reduction[size_t(state)] >= 0) { value = -a.default_reduction[size_t(state)] - 1; found = true; }
    if (!found) return {-1};
    if (value > 0) { stack.push_back(value - 1); ++pos; continue; }
    if (value == 0) return performed;
    const lalrgen::Production &p = g.productions[size_t(-value - 1)];
    // One state is popped for each symbol on the right-hand side. An empty rule, such as a marker,
    // pops nothing but still performs its actions.
    stack.resize(stack.size() - p.rhs.size());
    // Action numbers start at 1, hence the - 1. The kind is recorded because it is the number
    // written between angle brackets in the source.
    for (int act : p.actions) performed.push_back(g.actions[size_t(act) - 1].kind);
    int next = -1;
    // The goto is looked up from the state uncovered by the pop, not from the one where the
    // reduction was decided.
    for (const lalrgen::GotoEntry &e : a.gotos[size_t(p.lhs)])
      if (e.from_state == stack.back()) next = e.to_state;
    if (next < 0) return {-1};
    stack.push_back(next);
  }
  return {-1};
}

struct Built {
  Grammar grammar;
  Automaton automaton;
  std::string error;
  bool ok = false;
};

Built build(const std::string &source) {
  Built b;
  // The automaton is built only if the source was read, so error holds the message of the first
  // step that failed.
  b.ok = lalrgen::read_grammar(source, &b.grammar, &b.error) && lalrgen::build_automaton(b.grammar, &b.automaton, &b.error);
  return b;
}

TEST(Lalrgen, ActionsRunInWrittenOrder) {
  Built b = build("%keywords \"a\" \"b\" \"c\"\n%rules\ns : \"a\" <1> x <2> \"c\" <3> ;\nx : \"b\" <4> | <5> ;\n");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(run(b.grammar, b.automaton, {"a", "b", "c"}), (std::vector<int>{1, 4, 2, 3}));
  // With "b" left out, x takes its empty alternative, so 5 runs where 4 did, still between 1 and
  // 2.
  EXPECT_EQ(run(b.grammar, b.automaton, {"a", "c"}), (std::vector<int>{1, 5, 2, 3}));
  EXPECT_EQ(run(b.grammar, b.automaton, {"a", "b"}), std::vector<int>{-1});
}

TEST(Lalrgen, RepetitionAndOptionalParts) {
  Built b = build(
      "%keywords \"a\" \"b\" \"c\" \"d\"\n%rules\ns : (\"a\" <1>)* [\"b\" <2>] \"c\" <3> | \"d\" \"b\"+ \"a\" <4> ;\n");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(run(b.grammar, b.automaton, {"c"}), (std::vector<int>{3}));
  EXPECT_EQ(run(b.grammar, b.automaton, {"a", "a", "b", "c"}), (std::vector<int>{1, 1, 2, 3}));
  EXPECT_EQ(run(b.grammar, b.automaton, {"d", "b", "b", "a"}), (std::vector<int>{4}));
  // The plus needs at least one "b", while the star and the brackets above also accept none.
  EXPECT_EQ(run(b.grammar, b.automaton, {"d", "a"}), std::vector<int>{-1});
  EXPECT_EQ(run(b.grammar, b.automaton, {"a"}), std::vector<int>{-1});
}

// The same run of actions before two alternatives is one marker rule; different
// runs before the same keyword cannot be told apart with one token.
TEST(Lalrgen, SharedMarkersButDistinctRunsConflict) {
  Built same = build("%keywords \"a\" \"b\"\n%rules\ns : <1> \"a\" | <1> \"b\" ;\n");
  EXPECT_TRUE(same.ok) << same.error;
  EXPECT_EQ(run(same.grammar, same.automaton, {"b"}), (std::vector<int>{1}));
  // With "a" as the next token either marker could be reduced, and the "b" that would decide lies
  // one token too far.
  Built distinct = build("%keywords \"a\" \"b\"\n%rules\ns : <1> \"a\" | <2> \"a\" \"b\" ;\n");
  EXPECT_FALSE(distinct.ok);
  EXPECT_NE(distinct.error.find("on \"a\": reduce / reduce"), std::string::npos) << distinct.error;
}

TEST(Lalrgen, AmbiguityIsRefused) {
  // After e + e a further "+" could extend the right operand or close the sum, and the grammar
  // gives no precedence to choose by.
  Built b = build("%keywords \"a\" \"+\"\n%rules\ne : e \"+\" e | \"a\" ;\n");
  EXPECT_FALSE(b.ok);
  EXPECT_NE(b.error.find("shift / reduce"), std::string::npos) << b.error;
}

TEST(Lalrgen, SourceErrorsNameTheLine) {
  struct Case {
    const char *source;
    const char *error;
  } const cases[] = {
      {"%keywords \"a\"\n%rules\ns : \"b\" ;\n", "line 3: unknown keyword b"},
      {"%keywords \"a\"\n%rules\ns : t ;\n", "line 3: unknown rule t"},
      {"%keywords \"a\" \"a$\"\n%rules\ns : \"a\" ;\n", "keyword typed twice: a"},
      {"%keywords \"a\"\n%rules\ns : \"a\"\n", "';' expected"},
      {"%keywords \"a\"\n%rules\ns : <x> \"a\" ;\n", "bad action <x>"},
  };
  // Each source is broken in one place, and the message is searched for as a part of the error, so
  // text around it may change.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    Built b = build(c.source);
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.error.find(c.error), std::string::npos) << b.error;
  }
}

}  // namespace
