// LALR(1) construction: LR(0) item sets, then lookaheads propagated through the
// closures and gotos until nothing changes (the fixed point is the LALR(1) set,
// see Aho, Sethi and Ullman, 1986, Compilers, section 4.7). A state whose only
// action is one reduction gets it as its default, taken without a lookahead.
#include "tools/lalrgen/lalr_automaton.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>

namespace lalrgen {
namespace {

using Bits = std::vector<std::uint64_t>;

// An item is a production plus the number of body symbols already passed. Its order gives each
// kernel one sorted form and allows binary search in it.
struct ItemKey {
  int production;
  int dot;
  bool operator<(const ItemKey& o) const { return production != o.production ? production < o.production : dot < o.dot; }
  bool operator==(const ItemKey& o) const = default;
};

// Reports whether a bit was new, which drives the fixed-point loops below; they end because bits
// are only ever added. Both sets must have the same number of words.
bool add_bits(Bits& to, const Bits& from) {
  bool changed = false;
  for (size_t i = 0; i < to.size(); ++i) {
    std::uint64_t merged = to[i] | from[i];
    if (merged != to[i]) { to[i] = merged; changed = true; }
  }
  return changed;
}
void set_bit(Bits& b, int i) { b[size_t(i) / 64] |= std::uint64_t(1) << (i % 64); }
bool test_bit(const Bits& b, int i) { return (b[size_t(i) / 64] >> (i % 64)) & 1; }

// The constructor computes the FIRST sets; build then makes states, lookaheads and tables in that
// order, as each step reads what the earlier ones stored. The grammar is held by reference and
// must outlive the builder.
class Builder {
 public:
  // The word count rounds up: 64 terminals need one word, 65 need two. t_ must stay declared
  // before words_, because members are initialized in declaration order.
  explicit Builder(const Grammar& g) : g_(g), t_(g.terminal_count()), words_(size_t(t_ + 63) / 64) {
    by_lhs_.resize(g.nonterminals.size());
    for (size_t p = 0; p < g.productions.size(); ++p) by_lhs_[size_t(g.productions[p].lhs)].push_back(int(p));
    first_sets();
  }

  bool build(Automaton* out, std::string* error) {
    lr0_states();
    lookaheads();
    return tables(out, error);
  }

 private:
  int nt(int symbol) const { return symbol - t_; }

  // Passes repeat until no set and no nullable flag changes, since a production may depend on a
  // nonterminal whose set is still growing.
  void first_sets() {
    size_t n = g_.nonterminals.size();
    nullable_.assign(n, false);
    first_.assign(n, Bits(words_, 0));
    for (bool changed = true; changed;) {
      changed = false;
      for (const Production& p : g_.productions) {
        bool all_nullable = true;
        for (int s : p.rhs) {
          if (g_.is_terminal(s)) {
            if (!test_bit(first_[size_t(p.lhs)], s)) { set_bit(first_[size_t(p.lhs)], s); changed = true; }
            all_nullable = false;
            break;
          }
          if (add_bits(first_[size_t(p.lhs)], first_[size_t(nt(s))])) changed = true;
          if (!nullable_[size_t(nt(s))]) { all_nullable = false; break; }
        }
        // An empty body skips the loop and arrives here with all_nullable still true, which is how
        // the first nullable nonterminals are found.
        if (all_nullable && !nullable_[size_t(p.lhs)]) { nullable_[size_t(p.lhs)] = true; changed = true; }
      }
    }
  }

  // FIRST of rhs[from..] and whether that tail can be empty.
  bool first_of_tail(const Production& p, size_t from, Bits* out) const {
    for (size_t i = from; i < p.rhs.size(); ++i) {
      int s = p.rhs[i];
      if (g_.is_terminal(s)) { set_bit(*out, s); return false; }
      add_bits(*out, first_[size_t(nt(s))]);
      if (!nullable_[size_t(nt(s))]) return false;
    }
    // This is also the result when from is already at the end of the body.
    return true;
  }

  // items grows while it is walked, hence the index instead of an iterator. Each nonterminal is
  // expanded once, so left recursion ends.
  std::vector<ItemKey> closure0(const std::vector<ItemKey>& kernel) const {
    std::vector<ItemKey> items = kernel;
    std::set<int> added;
    for (size_t i = 0; i < items.size(); ++i) {
      const Production& p = g_.productions[size_t(items[i].production)];
      if (size_t(items[i].dot) >= p.rhs.size()) continue;
      int s = p.rhs[size_t(items[i].dot)];
      if (g_.is_terminal(s) || !added.insert(nt(s)).second) continue;
      for (int q : by_lhs_[size_t(nt(s))]) items.push_back({q, 0});
    }
    return items;
  }

  // States are numbered as they are discovered, and the loop runs until every one has its edges.
  // One edge map is pushed per state, so goto_ and kernels_ share their index.
  void lr0_states() {
    std::map<std::vector<ItemKey>, int> index;
    kernels_.push_back({{0, 0}});
    index[kernels_[0]] = 0;
    for (size_t s = 0; s < kernels_.size(); ++s) {
      std::map<int, std::vector<ItemKey>> next;
      for (const ItemKey& it : closure0(kernels_[s])) {
        const Production& p = g_.productions[size_t(it.production)];
        if (size_t(it.dot) < p.rhs.size()) next[p.rhs[size_t(it.dot)]].push_back({it.production, it.dot + 1});
      }
      std::map<int, int> edges;
      for (auto& [symbol, kernel] : next) {
        // Sorting gives each set of items one form, without which the lookup below could miss an
        // existing state and add a duplicate.
        std::sort(kernel.begin(), kernel.end());
        kernel.erase(std::unique(kernel.begin(), kernel.end()), kernel.end());
        auto found = index.find(kernel);
        int target;
        if (found == index.end()) {
          target = int(kernels_.size());
          index[kernel] = target;
          kernels_.push_back(kernel);
        } else {
          target = found->second;
        }
        edges[symbol] = target;
      }
      goto_.push_back(edges);
    }
  }

  // Closure of a state with lookaheads, from the kernel lookaheads.
  std::map<ItemKey, Bits> closure1(size_t state) const {
    std::map<ItemKey, Bits> items;
    std::vector<ItemKey> work;
    for (size_t k = 0; k < kernels_[state].size(); ++k) {
      items[kernels_[state][k]] = kernel_la_[state][k];
      work.push_back(kernels_[state][k]);
    }
    while (!work.empty()) {
      ItemKey it = work.back();
      work.pop_back();
      const Production& p = g_.productions[size_t(it.production)];
      if (size_t(it.dot) >= p.rhs.size()) continue;
      int s = p.rhs[size_t(it.dot)];
      if (g_.is_terminal(s)) continue;
      Bits la(words_, 0);
      // For an item A -> x . B y with lookahead a, the items of B receive FIRST(y), and also a
      // when y can be empty.
      if (first_of_tail(p, size_t(it.dot) + 1, &la)) add_bits(la, items[it]);
      for (int q : by_lhs_[size_t(nt(s))]) {
        auto [pos, inserted] = items.try_emplace({q, 0}, Bits(words_, 0));
        // A grown set is propagated again, because the items derived from it may grow too. A new
        // item is queued even when its set is empty, as it still has to be expanded.
        if (add_bits(pos->second, la) || inserted) work.push_back({q, 0});
      }
    }
    return items;
  }

  // Lookaheads start with the end symbol on production 0 and flow along the gotos. Passes repeat
  // because an edge can lead back to a state already handled in this pass.
  void lookaheads() {
    kernel_la_.resize(kernels_.size());
    for (size_t s = 0; s < kernels_.size(); ++s) kernel_la_[s].assign(kernels_[s].size(), Bits(words_, 0));
    set_bit(kernel_la_[0][0], 0);
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t s = 0; s < kernels_.size(); ++s) {
        for (const auto& [it, la] : closure1(s)) {
          const Production& p = g_.productions[size_t(it.production)];
          if (size_t(it.dot) >= p.rhs.size()) continue;
          size_t target = size_t(goto_[s].at(p.rhs[size_t(it.dot)]));
          const std::vector<ItemKey>& kernel = kernels_[target];
          // The search finds the exact item: lr0_states built the target kernel from these same
          // items with the dot moved on, and sorted it.
          size_t k = size_t(std::lower_bound(kernel.begin(), kernel.end(), ItemKey{it.production, it.dot + 1}) - kernel.begin());
          if (add_bits(kernel_la_[target][k], la)) changed = true;
        }
      }
    }
  }

  std::string describe(const ItemKey& it) const {
    const Production& p = g_.productions[size_t(it.production)];
    std::ostringstream out;
    out << g_.nonterminals[size_t(p.lhs)] << " ->";
    // The loop goes one step past the last symbol so that a dot at the end of the body is printed
    // too.
    for (size_t i = 0; i <= p.rhs.size(); ++i) {
      if (int(i) == it.dot) out << " .";
      if (i < p.rhs.size()) out << " " << g_.symbol_name(p.rhs[i]);
    }
    out << "  (line " << p.source_line << ")";
    return out.str();
  }

  // Shifts enter a row first and reductions are laid over them, so an occupied cell reveals a
  // conflict. A shift to state 4 is stored as 5, a reduction of production 4 as -5.
  bool tables(Automaton* out, std::string* error) {
    size_t n = kernels_.size();
    out->actions.assign(n, {});
    out->gotos.assign(g_.nonterminals.size(), {});
    out->default_reduction.assign(n, -1);
    out->default_kind.assign(n, kDefaultNone);
    std::ostringstream conflicts;
    for (size_t s = 0; s < n; ++s) {
      std::map<int, int> row;
      // Remembers which item filled a cell, so that both sides of a reduce / reduce conflict can
      // be described.
      std::map<int, ItemKey> reducer;
      for (const auto& [symbol, target] : goto_[s]) {
        if (g_.is_terminal(symbol)) row[symbol] = target + 1;
        else out->gotos[size_t(nt(symbol))].push_back({int(s), target});
      }
      // The full closure is needed here, not just the kernel: an item with an empty body is
      // complete at once and appears only in the closure.
      for (const auto& [it, la] : closure1(s)) {
        const Production& p = g_.productions[size_t(it.production)];
        if (size_t(it.dot) < p.rhs.size()) continue;
        for (int t = 0; t < t_; ++t) {
          if (!test_bit(la, t)) continue;
          int value = it.production == 0 ? 0 : -(it.production + 1);
          auto existing = row.find(t);
          // The earlier entry stays and the scan goes on, so one run collects the conflicts of all
          // states.
          if (existing != row.end() && existing->second != value) {
            conflicts << "state " << s << " on " << g_.symbol_name(t) << ": "
                      << (existing->second > 0 ? "shift" : "reduce") << " / reduce\n  " << describe(it) << "\n";
            if (existing->second <= 0 && reducer.count(t)) conflicts << "  " << describe(reducer[t]) << "\n";
            else for (const ItemKey& k : kernels_[s]) conflicts << "  kernel " << describe(k) << "\n";
            continue;
          }
          row[t] = value;
          reducer[t] = it;
        }
      }
      // The reduction on most lookaheads becomes the state's default and leaves the
      // row; a wrong lookahead is then caught in a later state, before any shift.
      bool shifts = std::any_of(row.begin(), row.end(), [](const auto& e) { return e.second > 0; });
      std::map<int, int> uses;
      for (const auto& [t, v] : row)
        if (v < 0) ++uses[v];
      int best = 0;  // no reduction; accept (0) is never a default
      // The map runs upward from the most negative value and a tie keeps the first, so the higher
      // production number wins: with -8 and -5 used three times each, best is -8.
      for (const auto& [v, count] : uses)
        if (best == 0 || count > uses[best]) best = v;
      if (best < 0) {
        // Undoes the row encoding: -8 gives production 7.
        out->default_reduction[s] = -best - 1;
        out->default_kind[s] = !shifts && uses.size() == 1 && !row.count(0) ? kDefaultAlways : kDefaultOtherwise;
      }
      // The row map is ordered by terminal, so the stored entries are too. Without a default all
      // of them stay, accept included.
      for (const auto& [t, v] : row)
        if (best == 0 || v != best) out->actions[s].push_back({t, v});
    }
    // The tables have been filled even when there are conflicts, so the return value alone tells
    // whether they may be used.
    if (!conflicts.str().empty()) {
      *error = conflicts.str();
      return false;
    }
    return true;
  }

  const Grammar& g_;
  int t_;
  size_t words_;
  std::vector<std::vector<int>> by_lhs_;
  std::vector<bool> nullable_;
  std::vector<Bits> first_;
  std::vector<std::vector<ItemKey>> kernels_;
  // Keyed by symbol number, with terminals and nonterminals in the same map.
  std::vector<std::map<int, int>> goto_;
  // Parallel to kernels_: set k of a state belongs to item k of its kernel, so kernels must not be
  // reordered once this is filled.
  std::vector<std::vector<Bits>> kernel_la_;
};

}  // namespace

bool build_automaton(const Grammar& grammar, Automaton* automaton, std::string* error) {
  Builder builder(grammar);
  return builder.build(automaton, error);
}

}  // namespace lalrgen
