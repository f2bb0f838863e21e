// The starting-value test fixture: a pool that counts its live blocks, a journal
// that records (severity, id) pairs, host modules from their factories, and the
// model block and pattern table built the way read_data leaves them.
#include "tests/starting_values/engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_map>

#include "host/loadrot/loadrot_module.h"
#include "host/modules/engine_modules.h"
#include "include/missing_values.h"

namespace svtest {

namespace {

struct TestPool {
  HostPool api;  // first: the handle is the pool
  // Requested size of each block still held; live_bytes adds these up, and the fixture's
  // destructor frees whatever is left.
  std::unordered_map<void *, size_t> blocks;
};

struct TestJournal {
  Journal api;  // first: the handle is the journal
  // Points at the fixture's public messages vector, so a test sees each message as soon as it is
  // put.
  std::vector<Reported> *messages;
};

}  // namespace

// Owns what the raw pointers in the state and the group records refer to. It sits on the heap for
// the fixture's whole life, so those addresses stay fixed.
struct EngineFixture::Storage {
  TestPool pool;
  TestJournal journal;
  ExtModule *rowpass = nullptr;
  ExtModule *loadrot = nullptr;
  std::vector<GroupWork> group_work;
  std::vector<std::string> value_texts;
  // Per group, per item.
  std::vector<std::vector<std::vector<int32_t>>> present;
  // The group records take an array of pointers, one per item, so each nested table has a
  // companion vector of row pointers.
  std::vector<std::vector<int32_t *>> present_rows;
  std::vector<std::vector<int32_t>> present_counts;
  std::vector<std::vector<std::vector<int64_t>>> group_frequencies;
  std::vector<std::vector<int64_t *>> group_frequency_rows;
};

namespace {

void *pool_alloc(HostPool *pool, size_t bytes, unsigned) {
  auto *p = reinterpret_cast<TestPool *>(pool);
  // Blocks come zeroed. A request for 0 bytes still gets a real block of its own, but is entered
  // with size 0 and adds nothing to live_bytes.
  void *block = std::calloc(1, bytes > 0 ? bytes : 1);
  if (block != nullptr) p->blocks[block] = bytes;
  return block;
}

void pool_free(HostPool *pool, void *block) {
  auto *p = reinterpret_cast<TestPool *>(pool);
  // Frees only what the pool has on record; null or a pointer it does not hold is ignored.
  if (p->blocks.erase(block) > 0) std::free(block);
}

void pool_destroy(HostPool *) {}

// Keeps severity and id only; the message arguments are never read.
int put_message(Journal *journal, int severity, uint32_t id, va_list) {
  auto *j = reinterpret_cast<TestJournal *>(journal);
  j->messages->push_back({severity, id});
  return 0;
}

int put_text(Journal *, int, const char16_t *, int, va_list) { return 0; }

// Reports an empty text through the length and leaves the buffer untouched.
int format_message(Journal *, uint32_t, char16_t *, int, int *length, va_list) {
  *length = 0;
  return 0;
}

}  // namespace

EngineFixture::EngineFixture() : storage_(new Storage) {
  Storage &s = *storage_;
  s.pool.api = HostPool{pool_alloc, pool_free, pool_destroy};
  s.journal.api = Journal{};
  s.journal.api.put_message = put_message;
  s.journal.api.put_text = put_text;
  s.journal.api.format_message = format_message;
  s.journal.messages = &messages;
  s.rowpass = vekhost::create_rowpass_module(nullptr);
  s.loadrot = vekhost::create_loadrot_module(nullptr);
  state.pool = &s.pool.api;
  state.journal = &s.journal.api;
  state.model = &model;
  state.rowpass = s.rowpass;
  state.loadrot = s.loadrot;
  // Copied without a terminator; the length below delimits the name.
  std::memcpy(model.group_var_name, "grp", 3);
  model.group_var_name_length = 3;
}

// The tables go first, while the row-pass module that made the pattern table still exists. Blocks
// the engine never returned to the pool are freed last, so a test need not release them itself.
EngineFixture::~EngineFixture() {
  if (state.pattern_table != nullptr) state.pattern_table->destroy_table(&state.pattern_table);
  if (state.raw_table != nullptr) state.raw_table->destroy_table(&state.raw_table);
  vekhost::destroy_rowpass_module(storage_->rowpass);
  vekhost::destroy_loadrot_module(storage_->loadrot);
  for (auto &[block, bytes] : storage_->pool.blocks) std::free(block);
}

long long EngineFixture::live_bytes() const {
  long long total = 0;
  for (const auto &[block, bytes] : storage_->pool.blocks) total += static_cast<long long>(bytes);
  return total;
}

std::vector<Reported> EngineFixture::messages_with(uint32_t id) const {
  std::vector<Reported> found;
  for (const Reported &m : messages)
    if (m.id == id) found.push_back(m);
  return found;
}

// Comes before the other builders, which read the item count, the factor count and the levels set
// here.
void EngineFixture::set_items(const std::vector<int> &item_levels, int factors) {
  const int n = static_cast<int>(item_levels.size());
  levels.assign(item_levels.begin(), item_levels.end());
  items.assign(n, ItemRecord{});
  for (int i = 0; i < n; ++i) {
    const std::string name = "item" + std::to_string(i + 1);
    std::memcpy(items[i].name, name.data(), name.size());
    items[i].name_length = static_cast<int32_t>(name.size());
    items[i].category_count = levels[i];
  }
  category_counts.assign(n, {});
  // Both outer vectors get their full size before any row pointer is taken, so filling the rows
  // moves nothing.
  category_count_rows.assign(n, nullptr);
  for (int i = 0; i < n; ++i) {
    category_counts[i].assign(levels[i], 0);
    category_count_rows[i] = category_counts[i].data();
  }
  model.item_count = n;
  model.factor_count = factors;
  model.items = items.data();
  model.item_levels = levels.data();
  model.category_counts = category_count_rows.data();
  state.item_count = n;
  state.factor_count = factors;
}

// Needs set_items first, and must itself precede set_patterns, whose row layout and group tallies
// depend on it. present[g] must have an entry for every item.
void EngineFixture::set_groups(const std::vector<std::vector<std::vector<int>>> &present) {
  Storage &s = *storage_;
  const int g_count = static_cast<int>(present.size());
  const int n = model.item_count;
  groups.assign(g_count, GroupRecord{});
  s.group_work.assign(g_count, GroupWork{});
  s.value_texts.assign(g_count, "");
  s.present.assign(g_count, {});
  s.present_rows.assign(g_count, {});
  s.present_counts.assign(g_count, {});
  s.group_frequencies.assign(g_count, {});
  s.group_frequency_rows.assign(g_count, {});
  for (int g = 0; g < g_count; ++g) {
    // Groups are named A, B, C and so on. The strings are assigned in place in a vector already at
    // full size, because value_text points into them and a short string may hold its characters
    // inside the object.
    s.value_texts[g] = std::string(1, static_cast<char>('A' + g));
    groups[g].value_text = s.value_texts[g].c_str();
    groups[g].value_length = 1;
    s.present[g].assign(n, {});
    s.present_rows[g].assign(n, nullptr);
    s.present_counts[g].assign(n, 0);
    s.group_frequencies[g].assign(n, {});
    s.group_frequency_rows[g].assign(n, nullptr);
    for (int i = 0; i < n; ++i) {
      s.present[g][i].assign(present[g][i].begin(), present[g][i].end());
      s.present_rows[g][i] = s.present[g][i].data();
      s.present_counts[g][i] = static_cast<int32_t>(s.present[g][i].size());
      // Indexed by the original category, not by the position among the present ones: an item with
      // 3 levels of which 0 and 2 are present has 3 frequencies but a present count of 2.
      s.group_frequencies[g][i].assign(levels[i], 0);
      s.group_frequency_rows[g][i] = s.group_frequencies[g][i].data();
    }
    groups[g].present_categories = s.present_rows[g].data();
    groups[g].present_counts = s.present_counts[g].data();
    groups[g].category_frequencies = s.group_frequency_rows[g].data();
  }
  model.groups = groups.data();
  model.group_count = g_count;
  model.has_group = 1;
  // One group alone still has a group column in the rows, through has_group, but does not count as
  // multi-group.
  model.multi_group = g_count > 1 ? 1 : 0;
  state.groups = s.group_work.data();
}

// Replaces any earlier pattern table, and lays out the columns from the items, groups and adaptive
// flag as they stand at the call.
void EngineFixture::set_patterns(const std::vector<Pattern> &patterns) {
  const int n = model.item_count;
  RowLayout &layout = state.row_layout;
  layout = RowLayout{};
  // Without groups the frequency is in column 4 and the items start at 5; a group column shifts
  // both by one. Three ungrouped items take columns 5 to 7, the pattern probability 8 and the raw
  // score 9, for a width of 10.
  layout.group = model.has_group ? 4 : -1;
  layout.frequency = model.has_group ? 5 : 4;
  layout.weight = -1;
  layout.first_item = layout.frequency + 1;
  layout.mixed_flag = ROW_MIXED;
  layout.pattern_probability = layout.first_item + n;
  layout.raw_score = layout.first_item + n + 1;
  layout.width = layout.first_item + n + 2;
  layout.score_block = layout.factor_matrix = layout.jacobian = -1;
  // With adaptive quadrature the rows carry the mode, factor and Jacobian that
  // read_data starts at 0, the identity and 1.
  const int k = model.factor_count;
  // The adaptive columns follow the ordinary ones. From a width of 10 with two factors, the scores
  // start at 10, the packed triangle of three values at 12, the Jacobian is at 15 and the width
  // becomes 16.
  if (model.adaptive_quadrature) {
    layout.extended = 1;
    layout.score_block = layout.width;
    layout.factor_matrix = layout.score_block + k;
    layout.jacobian = layout.factor_matrix + k * (k + 1) / 2;
    layout.width = layout.jacobian + 1;
  }

  auto *rowpass = reinterpret_cast<RowpassModule *>(state.rowpass);
  if (state.pattern_table != nullptr) state.pattern_table->destroy_table(&state.pattern_table);
  RowTableDesc descriptor{};
  descriptor.row_bytes = descriptor.stored_row_bytes = layout.width * static_cast<int32_t>(sizeof(double));
  state.pattern_table = rowpass->create_row_table(rowpass, &descriptor);

  state.total_frequency = 0;
  // Zeroed in place, which keeps the row pointers held by the model block valid.
  for (auto &counts : category_counts) std::fill(counts.begin(), counts.end(), 0);
  for (GroupWork &work : storage_->group_work) work.counts = ObservationCounts{};
  std::vector<double> row(layout.width, 0.0);
  for (const Pattern &pattern : patterns) {
    std::fill(row.begin(), row.end(), 0.0);
    row[ROW_USED] = pattern.used ? 1.0 : 0.0;
    row[layout.frequency] = pattern.frequency;
    if (layout.group >= 0) row[layout.group] = pattern.group;
    for (int i = 0; i < n; ++i) row[layout.first_item + i] = pattern.categories[i];
    if (layout.extended) {
      // Diagonal d of a packed lower triangle is at d * (d + 1) / 2 + d, that is 0, 2, 5; the
      // other entries stay 0 from the fill above.
      for (int d = 0; d < k; ++d) row[layout.factor_matrix + d * (d + 1) / 2 + d] = 1.0;
      row[layout.jacobian] = 1.0;
    }
    std::memcpy(state.pattern_table->row_buffer, row.data(), row.size() * sizeof(double));
    state.pattern_table->append_row(state.pattern_table, state.pattern_table->row_size,
                                    state.pattern_table->row_size);
    // An unused pattern has its row in the table by now, but adds to no total.
    if (!pattern.used) continue;
    // The tallies are whole numbers, so a frequency of 1.25 adds 1 here while the row keeps 1.25.
    const auto f = static_cast<int64_t>(pattern.frequency);
    state.total_frequency += f;
    // A row outside every group counts in the pooled records only.
    const bool grouped = pattern.group >= 0 && static_cast<size_t>(pattern.group) < storage_->group_work.size();
    if (grouped) storage_->group_work[pattern.group].counts.frequencies_used += f;
    for (int i = 0; i < n; ++i) {
      const int c = pattern.categories[i];
      // A missing answer drops out of this item's counts only; the pattern's frequency is already
      // in the totals. Any other category must be below the item's level count, as it is used as
      // an index.
      if (c < 0) continue;
      category_counts[i][c] += f;
      if (grouped) storage_->group_frequencies[pattern.group][i][c] += f;
    }
  }
  state.pattern_table->close_table(state.pattern_table);
  state.pattern_count = state.pattern_table->row_count;
  state.obs_totals.frequencies_used = state.total_frequency;
}

// Needs set_items first. Two items of three levels and one factor give 14 records: 2 guessing, 2
// ceiling, 6 intercepts, 2 slopes, 1 mean and 1 covariance, of which 4 intercepts and 2 slopes are
// free.
void EngineFixture::set_graded_parameters() {
  const int n = model.item_count;
  const int k = model.factor_count;
  for (auto &kind : records) kind.clear();
  auto make = [](int status, double value) {
    ParamRecord record{};
    record.status = status;
    record.value = value;
    return record;
  };
  for (int i = 0; i < n; ++i) {
    records[KIND_GUESSING].push_back(make(PARAM_NOT_IN_MODEL, 0.0));
    records[KIND_CEILING].push_back(make(PARAM_FIXED_ONE, 1.0));
    // Each item takes as many intercept slots as it has levels, the last one a placeholder: three
    // levels give free, free, none.
    for (int c = 0; c < levels[i]; ++c)
      records[KIND_INTERCEPT].push_back(c + 1 < levels[i] ? make(PARAM_FREE, MISSING_STANDARD)
                                                          : make(PARAM_NONE, MISSING_STANDARD));
    for (int f = 0; f < k; ++f) records[KIND_SLOPE].push_back(make(PARAM_FREE, MISSING_STANDARD));
  }
  for (int f = 0; f < k; ++f) records[KIND_LATENT_MEAN].push_back(make(PARAM_NOT_IN_MODEL, 0.0));
  // Row by row through the lower triangle, diagonal included, so k factors give k * (k + 1) / 2
  // records.
  for (int r = 0; r < k; ++r)
    for (int c = 0; c <= r; ++c)
      records[KIND_LATENT_COV].push_back(r == c ? make(PARAM_FIXED_ONE, 1.0) : make(PARAM_NOT_IN_MODEL, 0.0));
  number_parameters();
}

// Two passes keep the free indices contiguous from 0. With 6 free records among 14, the free ones
// get 0 to 5 and the rest, placeholders included, 6 to 13. Call it again after changing a status
// or adding records, as the indices, counts and array pointers are all set here.
void EngineFixture::number_parameters() {
  int next = 0;
  for (auto &kind : records)
    for (ParamRecord &record : kind)
      if (record.status == PARAM_FREE) record.parameter_index = next++;
  const int free_count = next;
  for (auto &kind : records)
    for (ParamRecord &record : kind)
      if (record.status != PARAM_FREE) record.parameter_index = next++;
  model.free_parameter_count = free_count;
  model.parameter_count = next;
  model.fixed_parameter_count = next - free_count;
  for (int kind = 0; kind < PARAMETER_KIND_COUNT; ++kind) model.parameter_arrays[kind] = records[kind].data();
}

std::vector<Pattern> random_patterns(int items, int categories, int count, unsigned seed) {
  // Responses from one normal factor cut at fixed thresholds, so that the pairs
  // are correlated; about one response in twenty is missing.
  std::mt19937_64 engine(seed);
  // Both distributions draw from the one engine, so changing the number or order of draws changes
  // every later pattern for the same seed.
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::vector<Pattern> patterns;
  for (int p = 0; p < count; ++p) {
    Pattern pattern;
    const double theta = normal(engine);
    for (int i = 0; i < items; ++i) {
      // Loadings cycle through 0.4, 0.6 and 0.8 over the items.
      const double loading = 0.4 + 0.4 * (i % 3) / 2.0;
      // The noise is scaled to give y unit variance: a loading of 0.6 goes with noise of 0.8. Two
      // items then correlate by the product of their loadings, such as 0.4 * 0.6 = 0.24.
      const double y = loading * theta + std::sqrt(1 - loading * loading) * normal(engine);
      int c = 0;
      // The cuts run evenly from -1.2 to 1.2 and the last one passed gives the category. Five
      // categories have cuts at -1.2, -0.4, 0.4 and 1.2, so y = 0.5 falls in category 3. With two
      // categories the max avoids a division by zero and leaves one cut at -1.2.
      for (int t = 1; t < categories; ++t)
        if (y > -1.2 + 2.4 * (t - 1) / std::max(1, categories - 2)) c = t;
      pattern.categories.push_back(uniform(engine) < 0.05 ? -1 : c);
    }
    // A whole frequency from 1 to 3: a draw of 0.5 gives 1 + 1 = 2.
    pattern.frequency = 1 + static_cast<int>(uniform(engine) * 3);
    patterns.push_back(pattern);
  }
  return patterns;
}

}  // namespace svtest
