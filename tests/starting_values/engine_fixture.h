// An engine state for the starting-value tests: a counting pool, a journal that
// records message ids, the row-pass and loadrot modules, and builders for the
// model block (items, groups, parameter records) and the pattern table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "include/item_records.h"
#include "include/model_block.h"
#include "include/param_record.h"

namespace svtest {

struct Reported {
  int severity;
  uint32_t id;
};

// One pattern row: categories (-1 missing), frequency, group, used flag.
struct Pattern {
  std::vector<int> categories;
  double frequency = 1.0;
  int group = 0;
  bool used = true;
};

class EngineFixture {
 public:
  EngineFixture();
  ~EngineFixture();
  EngineFixture(const EngineFixture &) = delete;
  EngineFixture &operator=(const EngineFixture &) = delete;

  // Items with these category counts and one factor; names "item1", "item2", ...
  void set_items(const std::vector<int> &levels, int factors = 1);
  // Groups with the present categories of every item (per group, per item).
  void set_groups(const std::vector<std::vector<std::vector<int>>> &present);
  // Appends the patterns to a fresh pattern table and closes it; with
  // model.adaptive_quadrature set the rows have the adaptive columns.
  void set_patterns(const std::vector<Pattern> &patterns);
  // Single-group records of a two-parameter graded model: guessing held at 0,
  // ceiling at 1, free intercepts but the last, free slopes, latent mean held at
  // 0 and the latent covariance held at the identity. Numbers free parameters in
  // item order, then the fixed ones each in a slot of its own.
  void set_graded_parameters();
  // Numbers every record of the single-group arrays: free ones 0.. in record
  // order, then fixed ones; sets the counts in the model block.
  void number_parameters();

  std::vector<Reported> messages_with(uint32_t id) const;
  long long live_bytes() const;

  EngineState state{};
  ModelBlock model{};
  std::vector<Reported> messages;
  std::vector<ItemRecord> items;
  std::vector<int32_t> levels;
  std::vector<std::vector<int64_t>> category_counts;
  std::vector<int64_t *> category_count_rows;
  std::vector<GroupRecord> groups;
  std::vector<ParamRecord> records[PARAMETER_KIND_COUNT];

 private:
  struct Storage;
  std::unique_ptr<Storage> storage_;
};

// A fresh pattern table of the fixture's layout cannot be shared between states;
// tests that compare thread counts build two fixtures from the same patterns.
std::vector<Pattern> random_patterns(int items, int categories, int count, unsigned seed);

}  // namespace svtest
