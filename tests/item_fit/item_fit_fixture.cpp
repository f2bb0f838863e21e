/*
 * Sets up a small in-memory engine state that item fit can run on, and works out the expected
 * statistics separately by brute force. The model is set first, then the groups if there are any,
 * then the rows, because each step reads what the earlier ones stored: group tables point into the
 * model's number arrays, and the row layout depends on the factor count, the weight flag and the
 * presence of groups. Hooks in the pool and the journal record live blocks and reported messages.
 * The reference calculation starts from the row specifications and never reads the stored table.
 */
#include "tests/item_fit/item_fit_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "host/modules/engine_modules.h"
#include "include/item_records.h"
#include "include/missing_values.h"
#include "platform/mod_rowpass.h"

namespace itemfittest {

namespace {

// The map holds the blocks not yet freed: its size is the live count the tests compare, and its
// keys are what the fixture's destructor still has to free.
struct TestPool {
  HostPool api;  // first: the handle is the pool
  std::unordered_map<void *, size_t> blocks;
};

// The journal hook receives no fixture pointer, so it finds its target here. Only one fixture may
// be alive at a time: a second would take over the messages, and destroying either one clears the
// pointer.
ItemFitFixture *g_fixture = nullptr;

void *pool_alloc(HostPool *pool, size_t bytes, unsigned) {
  auto *p = reinterpret_cast<TestPool *>(pool);
  // calloc may return null for zero bytes, which would look like a failed allocation, so at least
  // one byte is requested. The recorded size stays the one asked for.
  void *block = std::calloc(1, bytes > 0 ? bytes : 1);
  if (block != nullptr) p->blocks[block] = bytes;
  return block;
}

void pool_free(HostPool *pool, void *block) {
  auto *p = reinterpret_cast<TestPool *>(pool);
  // A pointer that is not in the map, null included, is left alone, so the live count changes only
  // for blocks this pool handed out.
  if (p->blocks.erase(block) > 0) std::free(block);
}

// Blocks still live at this point stay in the map until the fixture's destructor frees them.
void pool_destroy(HostPool *) {}

int put_message(Journal *journal, int severity, uint32_t id, va_list args) {
  char16_t buffer[1024];
  int length = 0;
  va_list copy;
  // Formatting consumes an argument list, so it gets a copy and the caller's list stays as it was.
  va_copy(copy, args);
  journal->format_message(journal, id, buffer, 1024, &length, copy);
  va_end(copy);
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(buffer[i]);
  g_fixture->messages.push_back({severity, id, text});
  return 0;
}

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }
// Using erfc instead of 1 + erf keeps precision in the lower tail, where the probability is close
// to 0. At z = 0 it gives 0.5.
double normal(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

// Owns the arrays that the model and the groups refer to by bare pointer. They have to live as
// long as the fixture, and resizing one after its address was handed out would leave the engine
// with a dangling pointer.
struct ItemFitFixture::Storage {
  TestPool pool;
  ExtModule *rowpass = nullptr;
  bool with_weight = false;
  std::vector<double> values;  // the parameter vector, free part first
  int free_count = 0;
  std::vector<int32_t> links;
  // Per item: parameter numbers.
  std::vector<std::vector<int32_t>> intercepts, slopes;
  std::vector<int32_t> guessing, ceiling;
  // Per group, per item: the group's own number rows.
  std::vector<std::vector<int32_t *>> group_intercepts, group_slopes;
};

// state and model are references into tables, which works because tables is declared, and so
// constructed, before them.
ItemFitFixture::ItemFitFixture() : state(tables.state), model(tables.model), storage_(new Storage) {
  g_fixture = this;
  Storage &s = *storage_;
  s.pool.api = HostPool{pool_alloc, pool_free, pool_destroy};
  s.rowpass = vekhost::create_rowpass_module(nullptr);
  state.pool = &s.pool.api;
  state.rowpass = s.rowpass;
  // Only the reporting entry is replaced. The table fixture's format_message stays in place, and
  // put_message relies on it to turn an id and its arguments into text.
  state.journal->put_message = put_message;
  instance.state = &state;
  model.item_fit = 1;
  model.item_fit_groups = 10;
  // The texts consist of little but their arguments, so a test can check the minimum, the count
  // and the group that were passed, as in "min 4 N 2 g=B".
  for (uint32_t id : {0x863ff8f5u, 0x863ff8f7u}) tables.texts[id] = "min %d N %d";
  for (uint32_t id : {0x863ff8f6u, 0x863ff8f8u}) tables.texts[id] = "min %d N %d %S=%S";
  tables.texts[0x863ff92au] = "item %S";
  tables.texts[0x863ff92bu] = "item %S %S=%S";
  tables.texts[0x863ff81cu] = "m81c %S=%S";
}

ItemFitFixture::~ItemFitFixture() {
  // The table was created by the rowpass module, so it is destroyed before the module.
  if (state.raw_table != nullptr) state.raw_table->destroy_table(&state.raw_table);
  vekhost::destroy_rowpass_module(storage_->rowpass);
  for (auto &[block, bytes] : storage_->pool.blocks) std::free(block);
  delete storage_;
  g_fixture = nullptr;
}

long long ItemFitFixture::live_blocks() const { return static_cast<long long>(storage_->pool.blocks.size()); }

std::vector<Message> ItemFitFixture::messages_with(uint32_t id) const {
  std::vector<Message> found;
  for (const Message &m : messages)
    if (m.id == id) found.push_back(m);
  return found;
}

void ItemFitFixture::set_model(const std::vector<ItemSpec> &specs, bool with_weight, int factors) {
  Storage &s = *storage_;
  items = specs;
  s.with_weight = with_weight;
  std::vector<tabletest::ItemSpec> table_items;
  for (size_t i = 0; i < specs.size(); ++i)
    table_items.emplace_back("i" + std::to_string(i + 1), specs[i].model, specs[i].levels);
  tables.set_items(table_items);
  model.factor_count = factors;
  model.has_weight = with_weight ? 1 : 0;
  bool all_binary = true, all_polytomous = true;
  for (const ItemSpec &item : specs) {
    all_binary = all_binary && item.levels == 2;
    all_polytomous = all_polytomous && item.levels > 2;
  }
  // A model that mixes item kinds, such as one with 2 and 3 levels, has both flags at 0.
  model.all_binary = all_binary ? 1 : 0;
  model.all_polytomous = all_polytomous ? 1 : 0;

  // Free parameters first, then the fixed ones, each with its value.
  struct Slot {
    bool free;
    double value;
    int32_t *number;
  };
  const size_t n = specs.size();
  s.intercepts.assign(n, {});
  s.slopes.assign(n, std::vector<int32_t>(static_cast<size_t>(factors), 0));
  s.guessing.assign(n, 0);
  s.ceiling.assign(n, 0);
  s.links.clear();
  // A slot keeps the address of the cell that will receive its parameter number. The inner vectors
  // therefore get their final size before any address into them is taken.
  std::vector<Slot> slots;
  for (size_t i = 0; i < n; ++i) {
    const ItemSpec &item = specs[i];
    s.intercepts[i].assign(static_cast<size_t>(item.levels), 0);
    s.links.push_back(item.link);
    // An item with L levels has L - 1 free intercepts, one apart: tau 0.4 with 3 levels gives 0.4
    // and 1.4. The last level has no parameter to estimate and gets a fixed, missing one.
    for (int c = 0; c + 1 < item.levels; ++c) slots.push_back({true, item.tau + c, &s.intercepts[i][c]});
    slots.push_back({false, MISSING_STANDARD, &s.intercepts[i][item.levels - 1]});
    // Only the first factor carries the item's slope. Slopes on further factors are fixed at 0.
    for (int f = 0; f < factors; ++f) slots.push_back({f == 0 && item.free_slope, f == 0 ? item.a : 0.0, &s.slopes[i][f]});
    slots.push_back({item.free_c, item.c, &s.guessing[i]});
    slots.push_back({item.free_d, item.d, &s.ceiling[i]});
  }
  // A parameter's number is its position after this step, and stability keeps the items in order
  // within both parts. Two default items with one factor get tau and slope as 0 and 1, then 2 and
  // 3. The fixed last intercept, c and d follow as 4 to 6 and 7 to 9, so the free count is 4 of
  // 10.
  std::stable_partition(slots.begin(), slots.end(), [](const Slot &slot) { return slot.free; });
  s.values.clear();
  s.free_count = 0;
  for (Slot &slot : slots) {
    *slot.number = static_cast<int32_t>(s.values.size());
    s.values.push_back(slot.value);
    if (slot.free) ++s.free_count;
  }
  // The flat copies are made after the numbering loop, since the cells hold zeros until then.
  std::vector<int32_t> flat_intercepts, flat_slopes;
  for (size_t i = 0; i < n; ++i) {
    flat_intercepts.insert(flat_intercepts.end(), s.intercepts[i].begin(), s.intercepts[i].end());
    flat_slopes.insert(flat_slopes.end(), s.slopes[i].begin(), s.slopes[i].end());
  }
  tables.set_numbers(KIND_INTERCEPT, flat_intercepts);
  tables.set_numbers(KIND_SLOPE, flat_slopes);
  tables.set_numbers(KIND_GUESSING, s.guessing);
  tables.set_numbers(KIND_CEILING, s.ceiling);
  tables.set_vector(s.free_count, s.values);
  model.free_parameter_count = s.free_count;
  model.parameter_count = static_cast<int>(s.values.size());
  // The model borrows this array, and another call of set_model refills it.
  model.item_links = s.links.data();
}

void ItemFitFixture::set_groups(const std::vector<std::string> &values,
                                const std::vector<std::vector<std::vector<int32_t>>> &present) {
  Storage &s = *storage_;
  tables.set_groups(values);
  s.group_intercepts.assign(values.size(), {});
  s.group_slopes.assign(values.size(), {});
  for (size_t g = 0; g < values.size(); ++g) {
    tables.set_group_categories(static_cast<int>(g), present[g]);
    GroupRecord &group = tables.groups[g];
    bool all_binary = true, all_polytomous = true;
    for (size_t i = 0; i < items.size(); ++i) {
      // Judged by the categories the group sees, not by the item's levels: a three-level item seen
      // as {0, 2} counts as binary here.
      all_binary = all_binary && present[g][i].size() == 2;
      all_polytomous = all_polytomous && present[g][i].size() > 2;
      s.group_intercepts[g].push_back(s.intercepts[i].data());
      s.group_slopes[g].push_back(s.slopes[i].data());
    }
    group.all_binary = all_binary ? 1 : 0;
    group.all_polytomous = all_polytomous ? 1 : 0;
    // These addresses are taken after the loop because push_back may move the arrays while they
    // grow.
    group.intercept_numbers = s.group_intercepts[g].data();
    group.slope_numbers = s.group_slopes[g].data();
    group.guessing_numbers = s.guessing.data();
    group.ceiling_numbers = s.ceiling.data();
  }
}

void ItemFitFixture::set_rows(const std::vector<RowSpec> &rows) {
  Storage &s = *storage_;
  const int n = static_cast<int>(items.size());
  const int F = model.factor_count;
  const int g = model.has_group ? 1 : 0;
  const int w = s.with_weight ? 1 : 0;
  RowLayout &layout = state.row_layout;
  layout = RowLayout{};
  // Absent columns are marked -1 and the later ones move up. With 2 items, one factor and neither
  // group nor weight, frequency is column 4, the items are 5 and 6, the pattern probability 7, the
  // raw score 8, the score 9, and the width is 12.
  layout.group = g ? 4 : -1;
  layout.frequency = 4 + g;
  layout.weight = w ? 5 + g : -1;
  layout.first_item = 5 + g + w;
  layout.pattern_probability = layout.first_item + n;
  layout.raw_score = layout.pattern_probability + 1;
  layout.score_block = layout.raw_score + 1;
  layout.factor_matrix = layout.score_block + F;
  layout.jacobian = layout.factor_matrix + F * (F + 1) / 2;
  layout.width = layout.jacobian + 1;
  layout.extended = 1;

  auto *rowpass = reinterpret_cast<RowpassModule *>(s.rowpass);
  const int32_t bytes = static_cast<int32_t>(sizeof(double)) * layout.width;
  const RowTableDesc desc{0, bytes, 0, 0, 0, bytes};
  // Dropping the previous table lets a test change its rows and call this again on the same
  // fixture.
  if (state.raw_table != nullptr) state.raw_table->destroy_table(&state.raw_table);
  state.raw_table = rowpass->create_row_table(rowpass, &desc);
  for (const RowSpec &r : rows) {
    std::vector<double> row(static_cast<size_t>(layout.width), 0.0);
    row[ROW_USED] = r.used ? 1.0 : 0.0;
    row[ROW_RESPONSE] = 1.0;
    if (g) row[static_cast<size_t>(layout.group)] = r.group;
    row[static_cast<size_t>(layout.frequency)] = r.frequency;
    if (w) row[static_cast<size_t>(layout.weight)] = r.weight;
    for (int i = 0; i < n; ++i) row[static_cast<size_t>(layout.first_item + i)] = r.x[static_cast<size_t>(i)];
    row[static_cast<size_t>(layout.pattern_probability)] = 1.0;
    // A missing score is stored as missing on all factors. Otherwise the first factor takes the
    // score and the others get 0.
    for (int f = 0; f < F; ++f)
      row[static_cast<size_t>(layout.score_block + f)] = std::isnan(r.score) ? MISSING_STANDARD : (f == 0 ? r.score : 0.0);
    std::memcpy(state.raw_table->row_buffer, row.data(), static_cast<size_t>(bytes));
    state.raw_table->append_row(state.raw_table, bytes, bytes);
  }
  state.raw_table->close_table(state.raw_table);
  state.raw_row_count = state.raw_table->row_count;
}

GroupReference reference(const ItemFitFixture &f, const std::vector<RowSpec> &rows, int g, int K) {
  struct Observation {
    double score;
    double weight;
    const RowSpec *row;
  };
  std::vector<Observation> observations;
  for (const RowSpec &r : rows) {
    const double weight = std::isnan(r.weight) ? 1.0 : r.weight;
    // Written as a negated comparison so that a NaN weight would be rejected as well. A frequency
    // of 0 needs no test, because the loop below then makes no copies.
    if (r.group != g || !r.used || std::isnan(r.score) || !(weight > 0.0)) continue;
    for (int copy = 0; copy < static_cast<int>(r.frequency); ++copy) observations.push_back({r.score, weight, &r});
  }
  // Stability keeps equal scores in row order, so the place where a tie is cut between two score
  // groups is well defined.
  std::stable_sort(observations.begin(), observations.end(),
                   [](const Observation &a, const Observation &b) { return a.score < b.score; });

  GroupReference ref;
  ref.N = static_cast<long long>(observations.size());
  // The remainder is spread one by one over the first groups: 23 observations in 10 groups give q
  // = 2 and extra = 3, hence sizes 3, 3, 3 and then seven times 2.
  const long long q = ref.N / K, extra = ref.N % K;
  std::vector<int> score_group;
  for (int p = 0; p < K; ++p) {
    ref.sizes.push_back(static_cast<double>(p < extra ? q + 1 : q));
    for (long long j = 0; j < (p < extra ? q + 1 : q); ++j) score_group.push_back(p);
  }
  ref.weights.assign(static_cast<size_t>(K), 0.0);
  const bool groups = f.model.multi_group != 0;
  for (size_t i = 0; i < f.items.size(); ++i) {
    const ItemSpec &spec = f.items[i];
    ItemReference item;
    // The categories this group sees; a response is its position among them.
    std::vector<int32_t> seen;
    if (groups)
      seen = f.tables.group_categories[static_cast<size_t>(g)][i];
    else
      for (int c = 0; c < spec.levels; ++c) seen.push_back(c);
    item.binary = seen.size() == 2;
    item.W.assign(static_cast<size_t>(K), 0.0);
    item.O = item.E = item.W;
    for (size_t j = 0; j < observations.size(); ++j) {
      const Observation &o = observations[j];
      const int p = score_group[j];
      // The group's total weight is added up during the first item only, or it would be counted
      // once per item. It comes before the check for a missing response, so it includes
      // observations that this item's W leaves out.
      if (i == 0) ref.weights[static_cast<size_t>(p)] += o.weight;
      const int x = o.row->x[i];
      if (!item.binary || x < 0) continue;
      const double z = spec.a * o.score - spec.tau;
      const double P = spec.c + (spec.d - spec.c) * (spec.link == 1 ? normal(z) : logistic(z));
      item.W[static_cast<size_t>(p)] += o.weight;
      // Success means the upper of the two categories seen: for a group that sees {0, 2}, a
      // response of 2 counts as 1.
      item.O[static_cast<size_t>(p)] += o.weight * (x == seen[1] ? 1.0 : 0.0);
      item.E[static_cast<size_t>(p)] += o.weight * P;
    }
    if (item.binary) {
      const int free_parameters = 1 + (spec.free_slope ? 1 : 0) + (spec.free_c ? 1 : 0) + (spec.free_d ? 1 : 0);
      item.df = K - free_parameters;
      for (int p = 0; p < K; ++p) {
        const double W = item.W[static_cast<size_t>(p)];
        const double e = item.E[static_cast<size_t>(p)] / W, o = item.O[static_cast<size_t>(p)] / W;
        // The Pearson term divides by e(1 - e), so it is undefined at 0 or 1. The likelihood ratio
        // only breaks down if the observed proportion differs: e = 1 with o = 1 adds nothing,
        // while e = 1 with o = 0.5 would need the logarithm of 0.5 / 0.
        if (e <= 0.0 || e >= 1.0) {
          item.pearson_missing = true;
          if ((o > 0.0 && e <= 0.0) || (o < 1.0 && e >= 1.0)) item.lr_missing = true;
          continue;
        }
        item.pearson += W * (o - e) * (o - e) / (e * (1.0 - e));
        // o log o tends to 0 as o does, so that part is dropped at o = 0, and likewise the other
        // part at o = 1.
        item.lr += 2.0 * W * ((o > 0 ? o * std::log(o / e) : 0.0) + (o < 1 ? (1 - o) * std::log((1 - o) / (1 - e)) : 0.0));
      }
    }
    ref.items.push_back(item);
  }
  return ref;
}

double chi_square_upper(double x, int df) {
  const double h = x / 2.0;
  // For even df this is exp(-h) times the first df / 2 terms of the exponential series. x = 2
  // gives h = 1, so df 2 yields 0.368 and df 4 yields 0.736. The caller must pass a positive df.
  if (df % 2 == 0) {
    double term = 1.0, sum = 0.0;
    for (int k = 0; k < df / 2; ++k) {
      sum += term;
      term *= h / (k + 1);
    }
    return std::exp(-h) * sum;
  }
  // For odd df the sum adds (df - 1) / 2 terms to the result for df 1, which is the erfc alone.
  // The factor grows as x / 3, x / 5 and so on.
  double term = std::sqrt(2.0 * x / M_PI) * std::exp(-h), sum = 0.0;
  for (int k = 1; k <= (df - 1) / 2; ++k) {
    sum += term;
    term *= x / (2 * k + 1);
  }
  return std::erfc(std::sqrt(h)) + sum;
}

}  // namespace itemfittest
