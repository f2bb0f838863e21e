// Lookups in the grammar tables. Action rows and goto rows are sorted by their
// first element, so both are binary searches.
#include "host/parser/grammar_view.h"

#include <algorithm>

namespace vekhost::parser {
namespace {
// Each enumerator is an index into the record's tables and table_lengths arrays, so the order here
// is part of the record's layout: moving one makes every later lookup read the wrong table.
enum Table {
  kBodies, kBodyStart, kLeftSide, kPacked, kStateBase, kActionKind, kActionParams, kParams,
  kKeywordPool, kKeywordOffset, kTokenNumber, kKeywordClass, kDefaultKind, kDefaultProduction, kGotoBase
};

// Value of the pair whose key is `key` in a row of (key, value) pairs, if any.
std::optional<int> find_pair(const int16_t *row, int key) {
  // A row is a count followed by that many pairs with keys ascending. In {2, 3, 10, 7, -4}, key 7
  // compares first with 3, then finds 7 and gives -4. A count of 0 skips the loop.
  int count = row[0];
  int low = 0, high = count - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int k = row[1 + 2 * mid];
    if (k == key) return row[2 + 2 * mid];
    if (k < key) low = mid + 1;
    else high = mid - 1;
  }
  // Absence is kept apart from the value 0, which action() reads as Accept.
  return std::nullopt;
}
}  // namespace

GrammarView::GrammarView(const StatementGrammar &grammar) : g_(grammar) {
  // Numbers up to TOKEN_CLASS_COUNT stand for token classes rather than words. If two keywords
  // have the same typed text, emplace keeps the lower token number. The view holds a reference, so
  // the grammar must outlive it.
  for (int token = TOKEN_CLASS_COUNT + 1; token <= g_.keyword_count; ++token) {
    if (keyword_class(token) != GRAMMAR_CLASS_KEYWORD) continue;
    words_.emplace(typed_text(token), token);
  }
}

bool GrammarView::check(std::string *why) const {
  if (g_.table_format != 1) { *why = "unknown table format"; return false; }
  // The message counts from 1, so "table 4" is kPacked, enumerator 3.
  for (int i = 0; i < GRAMMAR_TABLE_COUNT; ++i)
    if (g_.tables[i] == nullptr) { *why = "table " + std::to_string(i + 1) + " is missing"; return false; }
  if (g_.terminal_count != g_.keyword_count + 1 || g_.token_class_count != TOKEN_CLASS_COUNT) {
    *why = "keyword counts do not match";
    return false;
  }
  // These four tables are indexed directly by state, nonterminal, production and action, so a
  // shorter one would be read past its end.
  if (g_.table_lengths[kStateBase] != g_.state_count || g_.table_lengths[kGotoBase] != g_.nonterminal_count ||
      g_.table_lengths[kBodyStart] != g_.production_count || g_.table_lengths[kActionKind] != g_.action_count) {
    *why = "table lengths do not match the counts";
    return false;
  }
  return true;
}

// Entries are shifted by one to leave 0 for Accept: 5 shifts to state 4, -3 reduces by production
// 2. An explicit entry wins over the state's default reduction; with neither, the result stays
// Error.
ParserAction GrammarView::action(int state, int terminal) const {
  const int16_t *row = table<int16_t>(kPacked) + table<int16_t>(kStateBase)[state];
  ParserAction out;
  if (std::optional<int> v = find_pair(row, terminal)) {
    if (*v > 0) return {ParserAction::Shift, *v - 1};
    if (*v < 0) return {ParserAction::Reduce, -*v - 1};
    return {ParserAction::Accept, 0};
  }
  if (table<uint8_t>(kDefaultKind)[state] != GRAMMAR_DEFAULT_NONE)
    return {ParserAction::Reduce, table<int16_t>(kDefaultProduction)[state]};
  return out;
}

bool GrammarView::reduces_without_token(int state) const {
  return table<uint8_t>(kDefaultKind)[state] == GRAMMAR_DEFAULT_ALWAYS;
}

int GrammarView::default_production(int state) const { return table<int16_t>(kDefaultProduction)[state]; }

// Goto rows belong to a nonterminal and are keyed by state, the reverse of action rows. Their
// values are plain state numbers without the shift by one, so -1 can mean none.
int GrammarView::go_to(int state, int nonterminal) const {
  const int16_t *row = table<int16_t>(kPacked) + table<int16_t>(kGotoBase)[nonterminal];
  std::optional<int> v = find_pair(row, state);
  return v ? *v : -1;
}

int GrammarView::production_lhs(int production) const { return table<int16_t>(kLeftSide)[production]; }

// A body is a length followed by its entries: zero or more is a grammar symbol, a negative entry
// is an action number negated. {3, -5, 8, -2} has one symbol, and production_actions() returns 2,
// 5 for it.
int GrammarView::production_symbol_count(int production) const {
  const int16_t *body = table<int16_t>(kBodies) + table<int16_t>(kBodyStart)[production];
  return int(std::count_if(body + 1, body + 1 + body[0], [](int16_t s) { return s >= 0; }));
}

std::vector<int> GrammarView::production_actions(int production) const {
  const int16_t *body = table<int16_t>(kBodies) + table<int16_t>(kBodyStart)[production];
  std::vector<int> actions;
  // The body is stored in reverse, so the first action performed is the last stored.
  for (int i = body[0]; i >= 1; --i)
    if (body[i] < 0) actions.push_back(-body[i]);
  return actions;
}

int GrammarView::action_kind(int action) const { return table<int16_t>(kActionKind)[action - 1]; }

// A negative index marks an action without parameters. Otherwise the list starts with its length,
// and the span points into the table itself.
std::span<const int16_t> GrammarView::action_params(int action) const {
  int index = table<int16_t>(kActionParams)[action - 1];
  if (index < 0) return {};
  const int16_t *list = table<int16_t>(kParams) + index;
  return {list + 1, size_t(list[0])};
}

// Pool entries are a length byte and then the characters, with no terminator; tokens count from 1.
std::string_view GrammarView::keyword_text(int token) const {
  const uint8_t *entry = table<uint8_t>(kKeywordPool) + table<int16_t>(kKeywordOffset)[token - 1];
  return {reinterpret_cast<const char *>(entry + 1), entry[0]};
}

// A keyword that is just "$" keeps it, since stripping would leave an empty word.
std::string GrammarView::typed_text(int token) const {
  std::string text(keyword_text(token));
  if (text.size() > 1 && text.back() == '$') text.pop_back();
  return text;
}

int GrammarView::keyword_class(int token) const { return table<uint8_t>(kKeywordClass)[token - 1]; }

// The lookup does not fold case, so a lower-case word is not found.
std::optional<int> GrammarView::keyword_for_word(std::string_view upper) const {
  auto found = words_.find(std::string(upper));
  if (found == words_.end()) return std::nullopt;
  return found->second;
}

std::string GrammarView::nonterminal_name(int nonterminal) const {
  if (g_.nonterminal_names == nullptr) return std::to_string(nonterminal);
  return g_.nonterminal_names[nonterminal];
}

}  // namespace vekhost::parser
