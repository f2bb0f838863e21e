// read_data with pattern collapsing, against the time of reading the same rows
// from a levels instance alone: 1,000,000 observations of 20 binary items and
// 200,000 observations of 10 five-category items, drawn from a one-factor model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "common/kernel_context.h"
#include "engine/engine_instance.h"
#include "engine/engine_state.h"
#include "host/api/mod_catcodes.h"
#include "host/kernel/kernel.h"
#include "host/kernel/module_registry.h"
#include "host/modules/engine_modules.h"

namespace {

// A levels instance over raw numeric values: each item value is turned into its
// 0-based level index by a search of the item's sorted level values, as a levels
// module does for the current observation.
class BenchLevels {
 public:
  BenchLevels(int observations, int items, int categories, unsigned seed)
      : items_(items), values_(static_cast<size_t>(observations) * items) {
    for (int c = 0; c < categories; ++c) level_values_.push_back(1.0 + c);
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::vector<double> thresholds;
    for (int c = 1; c < categories; ++c) thresholds.push_back(-1.5 + 3.0 * c / categories);
    for (int o = 0; o < observations; ++o) {
      const double theta = normal(random);
      for (int i = 0; i < items; ++i) {
        double value = NAN;  // about one value in a hundred is missing
        if (uniform(random) >= 0.01) {
          const double latent = 1.2 * theta + normal(random);
          const int category = static_cast<int>(std::upper_bound(thresholds.begin(), thresholds.end(), latent) -
                                                thresholds.begin());
          value = level_values_[static_cast<size_t>(category)];
        }
        values_[static_cast<size_t>(o) * items + i] = value;
      }
    }
    observations_ = observations;
    ops_.open_view = open_view;
    ops_.rewind_observations = rewind;
    ops_.next_observation = next;
    ops_.load_observation = load;
    ops_.get_variable = get_variable;
    instance_.operations = &ops_;
    instance_.host_word = this;
  }

  LevelsInstance *instance() { return &instance_; }
  int observations() const { return observations_; }

 private:
  static BenchLevels *of(LevelsInstance *instance) { return static_cast<BenchLevels *>(instance->host_word); }
  static LevelsView *open_view(LevelsInstance *instance, const char16_t *, int) { return &of(instance)->view_; }
  static int rewind(LevelsInstance *instance) {
    of(instance)->current_ = -1;
    return 0;
  }
  static int64_t next(LevelsInstance *instance) {
    BenchLevels *self = of(instance);
    return ++self->current_ < self->observations_ ? 1 : 0;
  }
  static int load(LevelsInstance *, LevelsView *view) {
    view->status = 0;
    return 0;
  }
  static LevelValueRecord *get_variable(LevelsInstance *instance, LevelsView *, int role, int index, int) {
    BenchLevels *self = of(instance);
    LevelValueRecord &record = self->record_;
    record.value = 1.0;
    record.level_index = -1;
    if (role != ROLE_ITEM) return &record;
    const double value = self->values_[static_cast<size_t>(self->current_) * self->items_ + index];
    record.value = value;
    if (!std::isnan(value)) {
      const auto &levels = self->level_values_;
      record.level_index = static_cast<int>(std::lower_bound(levels.begin(), levels.end(), value) - levels.begin());
    }
    return &record;
  }

  int items_;
  int observations_ = 0;
  std::vector<double> values_;
  std::vector<double> level_values_;
  long long current_ = -1;
  LevelsOperations ops_{};
  LevelsInstance instance_{};
  LevelsView view_{};
  LevelValueRecord record_{};
};

ExtModule *create_plain_module(HostKernel *) { return static_cast<ExtModule *>(std::calloc(1, sizeof(ExtModule))); }
void destroy_plain_module(ExtModule *module) { std::free(module); }

void bind_host() {
  static bool bound = [] {
    vekhost::register_engine_modules();
    // The optimizer and the factor solver are only loaded by create_instance.
    vekhost::register_host_module(u"minsolve", {create_plain_module, destroy_plain_module});
    vekhost::register_host_module(u"loadrot", {create_plain_module, destroy_plain_module});
    kernel_context = vekhost::host_kernel();
    return true;
  }();
  (void)bound;
}

BenchLevels &levels_for(int observations, int items, int categories) {
  static std::vector<std::unique_ptr<BenchLevels>> made;
  for (auto &levels : made)
    if (levels->observations() == observations) return *levels;
  made.push_back(std::make_unique<BenchLevels>(observations, items, categories, 20261219u));
  return *made.back();
}

// Reading only: what read_data asks of the levels instance for each observation.
void BM_ReadRowsFromLevels(benchmark::State &state) {
  const int observations = static_cast<int>(state.range(0));
  const int items = static_cast<int>(state.range(1));
  BenchLevels &levels = levels_for(observations, items, static_cast<int>(state.range(2)));
  LevelsInstance *instance = levels.instance();
  const LevelsOperations *ops = instance->operations;
  for (auto _ : state) {
    LevelsView *view = ops->open_view(instance, u"Initial Model", 13);
    ops->rewind_observations(instance);
    double sum = 0.0;
    while (ops->next_observation(instance) != 0) {
      ops->load_observation(instance, view);
      for (int i = 0; i < items; ++i) sum += ops->get_variable(instance, view, ROLE_ITEM, i, 0)->level_index;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * observations);
}

// The whole read_data: rows, counts and the collapse into the pattern table.
void BM_ReadDataWithCollapsing(benchmark::State &state) {
  bind_host();
  const int observations = static_cast<int>(state.range(0));
  const int items = static_cast<int>(state.range(1));
  const int categories = static_cast<int>(state.range(2));
  BenchLevels &levels = levels_for(observations, items, categories);
  std::vector<int> item_levels(static_cast<size_t>(items), categories);
  ModelBlock block{};
  block.item_count = items;
  block.item_levels = item_levels.data();
  block.factor_count = 1;
  block.levels = levels.instance();
  int64_t patterns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EngineInstance *instance = create_instance(nullptr, &block, nullptr);
    state.ResumeTiming();
    if (instance == nullptr || instance->methods->read_data(instance) != 0) {
      state.SkipWithError("read_data failed");
      break;
    }
    state.PauseTiming();
    patterns = instance->state->pattern_count;
    destroy_instance(&instance);
    state.ResumeTiming();
  }
  state.counters["patterns"] = static_cast<double>(patterns);
  state.SetItemsProcessed(state.iterations() * observations);
}

// observations, items, categories
BENCHMARK(BM_ReadRowsFromLevels)->Args({1000000, 20, 2})->Args({200000, 10, 5})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDataWithCollapsing)->Args({1000000, 20, 2})->Args({200000, 10, 5})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
