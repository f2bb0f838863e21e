// Reader of the grammar source: keyword section, then EBNF rules. Groups become
// auxiliary rules, [x] an optional rule, (x)* and (x)+ left-recursive lists, and a
// run of actions that a symbol follows becomes a marker rule with an empty body, so
// that every action of a production runs when that production is reduced.
#include "tools/lalrgen/grammar_source.h"

#include <cctype>
#include <memory>
#include <set>
#include <sstream>

namespace lalrgen {

// Turns grammar text into plain productions in three passes: lex cuts the text into tokens, Parser
// builds the keyword list and a tree of rules, and Flattener walks that tree and appends
// productions to the Grammar. The passes share one error string; the first failure fills it,
// returns false and stops the rest. Nonterminal symbol numbers start after the keywords, so the
// keyword list has to be complete before a production is made. Auxiliary and marker nonterminals
// are appended behind the named ones, which keeps numbers already handed out valid.
std::string Grammar::symbol_name(int symbol) const {
  if (symbol == 0) return "$end";
  if (is_terminal(symbol)) return "\"" + keywords[symbol - 1].text + "\"";
  return nonterminals[symbol - terminal_count()];
}

namespace {

enum class Tok { End, String, Upper, Lower, Action, Punct };

struct Token {
  Tok type = Tok::End;
  std::string text;
  int klass = 10;        // "@N" after a keyword string
  Action action;
  int line = 0;
};

// A successful run ends the list with an End token. The parser never steps past it, so it can look
// at the current token without a bounds check.
bool lex(const std::string& text, std::vector<Token>* out, std::string* error) {
  int line = 1;
  size_t i = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(line) + ": " + why;
    return false;
  };
  while (i < text.size()) {
    char c = text[i];
    // Newlines are tested before the general space check, which would also swallow them and lose
    // the line count.
    if (c == '\n') { ++line; ++i; continue; }
    if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    // The comment stops in front of its newline, so the test above still counts that line.
    if (c == '#') { while (i < text.size() && text[i] != '\n') ++i; continue; }
    Token t;
    t.line = line;
    if (c == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos) return fail("unterminated string");
      t.type = Tok::String;
      t.text = text.substr(i + 1, end - i - 1);
      i = end + 1;
      // The class has to follow the closing quote directly: "if"@3 gives text if with klass 3,
      // while a space before @ ends in the unexpected character error.
      if (i < text.size() && text[i] == '@') {
        size_t j = ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (j == i) return fail("class number expected after @");
        t.klass = std::stoi(text.substr(j, i - j));
      }
    } else if (c == '<') {
      size_t end = text.find('>', i);
      if (end == std::string::npos) return fail("unterminated action");
      std::string body = text.substr(i + 1, end - i - 1);
      i = end + 1;
      t.type = Tok::Action;
      // <3:1,2> becomes kind 3 with params 1 and 2. Without a colon, npos serves as the length and
      // the whole body is the kind.
      size_t colon = body.find(':');
      // stoi throws on an empty or non-numeric piece and on overflow, so <3:1,,2> is also reported
      // as a bad action.
      try {
        t.action.kind = std::stoi(body.substr(0, colon));
        if (colon != std::string::npos) {
          std::stringstream params(body.substr(colon + 1));
          std::string p;
          while (std::getline(params, p, ',')) t.action.params.push_back(std::stoi(p));
        }
      } catch (...) {
        return fail("bad action <" + body + ">");
      }
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '%') {
      // % may start a word, which makes %keywords and %rules ordinary Lower tokens. A hyphen is
      // accepted inside a word but not at its start.
      size_t j = i++;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '-'))
        ++i;
      t.text = text.substr(j, i - j);
      t.type = std::isupper(static_cast<unsigned char>(t.text[0])) ? Tok::Upper : Tok::Lower;
    } else if (std::string("()[]|*+:;").find(c) != std::string::npos) {
      t.type = Tok::Punct;
      t.text = std::string(1, c);
      ++i;
    } else {
      return fail(std::string("unexpected character '") + c + "'");
    }
    out->push_back(std::move(t));
  }
  Token end;
  end.line = line;
  out->push_back(end);
  return true;
}

// EBNF tree of one alternative.
struct Item;
using Sequence = std::vector<Item>;
// The kind decides which fields count: name for terminals and nonterminals, action for ActionItem,
// alternatives for Group. The type contains sequences of itself, which std::vector permits for an
// incomplete element type.
struct Item {
  enum Kind { Terminal, Nonterminal, ActionItem, Group } kind = Terminal;
  std::string name;  // terminal text or nonterminal name
  Action action;
  char repeat = 0;   // 0 plain, '?' optional, '*', '+'
  std::vector<Sequence> alternatives;
  int line = 0;
};

struct Rule {
  std::string name;
  std::vector<Sequence> alternatives;
  int line = 0;
};

// Recursive descent over the token list. keywords has to run before rules, as both advance the
// same position, and the token vector must outlive the parser because only a reference is kept.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, std::string* error) : t_(tokens), error_(error) {}

  // A keyword may be quoted or a bare upper-case word; the bare form keeps class 10, since lex
  // sets a class only after a string.
  bool keywords(std::vector<Keyword>* out) {
    if (!accept_word("%keywords")) return fail("%keywords expected");
    while (peek().type == Tok::String || peek().type == Tok::Upper) {
      Keyword k;
      k.text = peek().text;
      k.klass = peek().klass;
      out->push_back(k);
      ++p_;
    }
    return true;
  }

  // An empty rule section succeeds here and is refused later by Flattener::run.
  bool rules(std::vector<Rule>* out) {
    if (!accept_word("%rules")) return fail("%rules expected");
    while (peek().type != Tok::End) {
      Rule r;
      if (peek().type != Tok::Lower) return fail("rule name expected");
      r.name = peek().text;
      r.line = peek().line;
      ++p_;
      if (!accept(":")) return fail("':' expected after " + r.name);
      if (!alternatives(&r.alternatives)) return false;
      if (!accept(";")) return fail("';' expected at the end of " + r.name);
      out->push_back(std::move(r));
    }
    return true;
  }

 private:
  const Token& peek() const { return t_[p_]; }
  bool fail(const std::string& why) {
    *error_ = "line " + std::to_string(peek().line) + ": " + why;
    return false;
  }
  // Consumes the token only on a match, so callers can try one punctuation mark after another.
  bool accept(const char* punct) {
    if (peek().type == Tok::Punct && peek().text == punct) { ++p_; return true; }
    return false;
  }
  bool accept_word(const char* word) {
    if (peek().type == Tok::Lower && peek().text == word) { ++p_; return true; }
    return false;
  }
  // A sequence may be empty: the rule a : b | ; yields two alternatives, the second without items.
  bool alternatives(std::vector<Sequence>* out) {
    do {
      Sequence s;
      if (!sequence(&s)) return false;
      out->push_back(std::move(s));
    } while (accept("|"));
    return true;
  }
  // Collects items up to the first token that cannot start one and leaves it unread; the caller
  // decides whether it is the separator or closing mark it needs.
  bool sequence(Sequence* out) {
    for (;;) {
      // k refers to an element of the token list, not to the position, so it still names the same
      // token after p_ moves.
      const Token& k = peek();
      Item item;
      item.line = k.line;
      if (k.type == Tok::String || k.type == Tok::Upper) {
        item.kind = Item::Terminal;
        item.name = k.text;
        ++p_;
      } else if (k.type == Tok::Lower) {
        item.kind = Item::Nonterminal;
        item.name = k.text;
        ++p_;
      } else if (k.type == Tok::Action) {
        item.kind = Item::ActionItem;
        item.action = k.action;
        ++p_;
      } else if (accept("(")) {
        item.kind = Item::Group;
        if (!alternatives(&item.alternatives)) return false;
        if (!accept(")")) return fail("')' expected");
      } else if (accept("[")) {
        item.kind = Item::Group;
        item.repeat = '?';
        if (!alternatives(&item.alternatives)) return false;
        if (!accept("]")) return fail("']' expected");
      } else {
        return true;
      }
      // A suffix binds to the one item before it. After an action or a [ ] group, * and + stay
      // unread, end the sequence and make the caller report an error.
      if (item.kind != Item::ActionItem && item.repeat == 0) {
        if (accept("*")) item.repeat = '*';
        else if (accept("+")) item.repeat = '+';
      }
      out->push_back(std::move(item));
    }
  }

  const std::vector<Token>& t_;
  std::string* error_;
  size_t p_ = 0;
};

// Emitting a production can call for further rules: emit, append_symbol, symbol_of and repeat_rule
// call each other down the tree, and finished productions are appended to the grammar.
class Flattener {
 public:
  Flattener(Grammar* g, std::string* error) : g_(g), error_(error) {}

  // All rule names are numbered before a body is flattened, so a rule may use one that is defined
  // further down.
  bool run(const std::vector<Rule>& rules) {
    for (size_t k = 0; k < g_->keywords.size(); ++k) {
      std::string typed = g_->keywords[k].text;
      // The duplicate test ignores a trailing $, so x and x$ collide, while a lone $ is kept.
      // Rules still have to write x$ in full, because terminal_ is keyed by the stored text.
      if (typed.size() > 1 && typed.back() == '$') typed.pop_back();
      if (!typed_.insert(typed).second) return fail(0, "keyword typed twice: " + typed);
      terminal_[g_->keywords[k].text] = int(k) + 1;
    }
    // $accept takes index 0, so the first rule of the source gets index 1 and serves as the start
    // symbol.
    g_->nonterminals.push_back("$accept");
    for (const Rule& r : rules) {
      if (index_.count(r.name)) return fail(r.line, "rule defined twice: " + r.name);
      index_[r.name] = int(g_->nonterminals.size());
      g_->nonterminals.push_back(r.name);
    }
    if (rules.empty()) return fail(0, "no rules");
    // This production has to be number 0: the automaton starts from it and encodes its reduction
    // as accept.
    Production start;
    start.lhs = 0;
    start.rhs.push_back(nonterminal_symbol(1));
    g_->productions.push_back(start);
    for (const Rule& r : rules)
      for (const Sequence& s : r.alternatives)
        if (!emit(index_[r.name], s, r.line)) return false;
    return true;
  }

 private:
  bool fail(int line, const std::string& why) {
    *error_ = "line " + std::to_string(line) + ": " + why;
    return false;
  }
  // With 5 keywords the terminals are 0 to 5, and nonterminal 2 becomes symbol 6 + 2 = 8.
  int nonterminal_symbol(int index) const { return g_->terminal_count() + index; }

  // Equal actions share one number. The size after the push is the new entry's 1-based index.
  int action_index(const Action& a) {
    auto found = actions_.find(a);
    if (found != actions_.end()) return found->second;
    g_->actions.push_back(a);
    return actions_[a] = int(g_->actions.size());
  }

  // The counter runs over the whole grammar, and a dot cannot occur in a source word, so an
  // auxiliary name never equals a rule's name.
  int new_nonterminal(const std::string& base) {
    g_->nonterminals.push_back(base + "." + std::to_string(++aux_count_));
    return int(g_->nonterminals.size()) - 1;
  }

  // Marker rules are shared by every run of the same actions.
  int marker(const std::vector<int>& actions) {
    // Separate empty rules for the same actions could both be reducible in one state and conflict,
    // so the same run has to give the same nonterminal.
    auto found = markers_.find(actions);
    if (found != markers_.end()) return found->second;
    std::string name = "@";
    // Action 4 with params 1 and 2, followed by action 7 without params, gives the name
    // @<4:1,2><7>.
    for (int a : actions) {
      const Action& act = g_->actions[a - 1];
      name += "<" + std::to_string(act.kind);
      for (size_t i = 0; i < act.params.size(); ++i) name += (i ? "," : ":") + std::to_string(act.params[i]);
      name += ">";
    }
    g_->nonterminals.push_back(name);
    int nt = int(g_->nonterminals.size()) - 1;
    Production p;
    p.lhs = nt;
    p.actions = actions;
    g_->productions.push_back(p);
    return markers_[actions] = nt;
  }

  // Symbol standing for one item (terminal, nonterminal or a group's rule).
  bool symbol_of(int lhs, const Item& item, int* symbol) {
    if (item.kind == Item::Terminal) {
      auto t = terminal_.find(item.name);
      if (t == terminal_.end()) return fail(item.line, "unknown keyword " + item.name);
      *symbol = t->second;
      if (item.repeat == 0) return true;
      // The copy must lose its suffix: repeat_rule passes a single item back to symbol_of, and
      // with the suffix still set the two would call each other without end.
      Sequence one{item};
      one[0].repeat = 0;
      return repeat_rule(lhs, {one}, item.repeat, item.line, symbol);
    }
    if (item.kind == Item::Nonterminal) {
      auto n = index_.find(item.name);
      if (n == index_.end()) return fail(item.line, "unknown rule " + item.name);
      *symbol = nonterminal_symbol(n->second);
      if (item.repeat == 0) return true;
      Sequence one{item};
      one[0].repeat = 0;
      return repeat_rule(lhs, {one}, item.repeat, item.line, symbol);
    }
    return repeat_rule(lhs, item.alternatives, item.repeat, item.line, symbol);
  }

  // Builds the rule or rules for a group or repeated item and hands back the symbol to use. For (a
  // b)* as the first auxiliary under e, e.1 gets the body a b, then e.2 gets the bodies e.2 e.1
  // and empty.
  bool repeat_rule(int lhs, const std::vector<Sequence>& alts, char repeat, int line, int* symbol) {
    const std::string base = g_->nonterminals[size_t(lhs)];  // a copy: new rules grow the list
    if (repeat == 0 || repeat == '?') {
      int nt = new_nonterminal(base);
      for (const Sequence& s : alts)
        if (!emit(nt, s, line)) return false;
      // For [a | b] this adds an empty third body to the two just emitted.
      if (repeat == '?' && !emit(nt, {}, line)) return false;
      *symbol = nonterminal_symbol(nt);
      return true;
    }
    // x* : L -> L x | ;   x+ : L -> L x | x
    int body;
    // A lone terminal or nonterminal can be the list element itself. Anything else first gets a
    // rule of its own, so that the list body needs just one symbol per element and actions have a
    // production to run on.
    if (alts.size() == 1 && alts[0].size() == 1 && alts[0][0].kind != Item::ActionItem &&
        alts[0][0].kind != Item::Group) {
      if (!symbol_of(lhs, alts[0][0], &body)) return false;
    } else if (!repeat_rule(lhs, alts, 0, line, &body)) {
      return false;
    }
    int nt = new_nonterminal(base);
    Production more;
    more.lhs = nt;
    more.rhs = {nonterminal_symbol(nt), body};
    more.source_line = line;
    g_->productions.push_back(more);
    // Neither list production carries actions; those of an element run when the element's own rule
    // is reduced.
    Production first;
    first.lhs = nt;
    if (repeat == '+') first.rhs = {body};
    first.source_line = line;
    g_->productions.push_back(first);
    *symbol = nonterminal_symbol(nt);
    return true;
  }

  // Actions wait in pending until it is known whether a symbol follows: a <1> b gets a marker
  // between a and b, while a b <1> keeps the action on the production itself.
  bool emit(int lhs, const Sequence& items, int line) {
    Production p;
    p.lhs = lhs;
    p.source_line = line;
    std::vector<int> pending;
    for (const Item& item : items) {
      if (item.kind == Item::ActionItem) {
        pending.push_back(action_index(item.action));
        continue;
      }
      if (!append_symbol(lhs, item, &p, &pending)) return false;
    }
    p.actions = pending;
    // Nested groups and markers have appended their productions by now, so they come before the
    // one that uses them.
    g_->productions.push_back(p);
    return true;
  }

  bool append_symbol(int lhs, const Item& item, Production* p, std::vector<int>* pending) {
    // A plain group with one alternative is spliced into the production. pending is shared with
    // the surroundings, so <1> (<2> a) gives a single marker for both actions.
    if (item.kind == Item::Group && item.repeat == 0 && item.alternatives.size() == 1) {
      for (const Item& inner : item.alternatives[0]) {
        if (inner.kind == Item::ActionItem) { pending->push_back(action_index(inner.action)); continue; }
        if (!append_symbol(lhs, inner, p, pending)) return false;
      }
      return true;
    }
    // The marker has to go in before the symbol, so that its actions are reduced before that
    // symbol is parsed.
    if (!pending->empty()) {
      p->rhs.push_back(nonterminal_symbol(marker(*pending)));
      pending->clear();
    }
    int symbol;
    if (!symbol_of(lhs, item, &symbol)) return false;
    p->rhs.push_back(symbol);
    return true;
  }

  Grammar* g_;
  std::string* error_;
  std::map<std::string, int> terminal_;
  std::set<std::string> typed_;
  // Holds source rules only, so a source name cannot resolve to an auxiliary or marker rule.
  std::map<std::string, int> index_;
  std::map<Action, int> actions_;
  std::map<std::vector<int>, int> markers_;
  int aux_count_ = 0;
};

}  // namespace

// Results are appended without clearing, so the grammar should be empty on entry; after a failure
// it may be partly filled.
bool read_grammar(const std::string& text, Grammar* grammar, std::string* error) {
  std::vector<Token> tokens;
  if (!lex(text, &tokens, error)) return false;
  Parser parser(tokens, error);
  std::vector<Rule> rules;
  if (!parser.keywords(&grammar->keywords) || !parser.rules(&rules)) return false;
  Flattener flattener(grammar, error);
  return flattener.run(rules);
}

}  // namespace lalrgen
