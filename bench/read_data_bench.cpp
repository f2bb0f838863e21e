// read_data with pattern collapsing, against the time of reading the same rows
// from the levels module alone: 1,000,000 observations of 20 binary items and
// 200,000 observations of 10 five-category items, drawn from a one-factor model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/kernel_context.h"
#include "engine/instance/engine_instance.h"
#include "engine/engine_state.h"
#include "host/kernel/kernel.h"
#include "host/kernel/module_registry.h"
#include "host/levels/levels_instance.h"
#include "host/modules/engine_modules.h"
#include "platform/host_data.h"
#include "platform/mod_catcodes.h"

namespace {

// The levels module over generated observations: one numeric DATA= value per item
// (1, 2, ... or missing), fed to the module as rows of doubles; its levels are
// formed once, before any timing.
class BenchLevels {
 public:
  // Draws all the data first, then takes the levels instance through its sequence: create,
  // register the variables, end registration, install the feed, run the view, compute the levels.
  // The benchmarks can then reread the observations without forming levels again.
  BenchLevels(int observations, int items, int categories, unsigned seed)
      : observations_(observations), items_(items), values_(static_cast<size_t>(observations) * items) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::vector<double> thresholds;
    // The cut points split (-1.5, 1.5) evenly: two categories give the single cut 0, five give
    // -0.9, -0.3, 0.3 and 0.9.
    for (int c = 1; c < categories; ++c) thresholds.push_back(-1.5 + 3.0 * c / categories);
    for (int o = 0; o < observations; ++o) {
      const double theta = normal(random);
      for (int i = 0; i < items; ++i) {
        double value = NAN;  // about one value in a hundred is missing
        if (uniform(random) >= 0.01) {
          const double latent = 1.2 * theta + normal(random);
          // The value is one plus the number of cuts at or below the latent response. With five
          // categories, 0.5 passes three cuts and becomes 4.
          value = 1.0 + static_cast<double>(std::upper_bound(thresholds.begin(), thresholds.end(), latent) -
                                            thresholds.begin());
        }
        values_[static_cast<size_t>(o) * items + i] = value;
      }
    }
    module_ = vekhost::create_levels_module(nullptr);
    auto *catcodes = reinterpret_cast<CatcodesModule *>(module_);
    LevelsCreationRecord record{};
    record.response_order = RORDER_INTERNAL;
    // A row is packed doubles, so 20 items take 160 bytes; the buffer offsets below follow the
    // same layout.
    record.row_size = items * static_cast<int>(sizeof(double));
    instance_ = catcodes->create_levels(catcodes, &record, 0);
    // The static feed finds its object through this pointer, so the object must stay at one
    // address for as long as the instance reads from it.
    instance_->host_word = this;
    const LevelsOperations *ops = instance_->operations;
    for (int i = 0; i < items; ++i) {
      LevelVariableDesc desc{};
      desc.role = ROLE_ITEM;
      desc.response_order = RORDER_INTERNAL;
      desc.type = HOST_VAR_NUMERIC;
      desc.storage_width = 8;
      desc.buffer_offset = i * static_cast<int>(sizeof(double));
      desc.level_variable = 1;
      desc.formatted_width = 12;
      // Names run from x0 with one or two digits, which holds for up to 100 items. Item 12 has
      // length 3: 'x', '1', '2'.
      desc.name_length = 1 + (i >= 10 ? 2 : 1);
      desc.name[0] = 'x';
      if (i >= 10) desc.name[1] = static_cast<char>('0' + i / 10);
      desc.name[desc.name_length - 1] = static_cast<char>('0' + i % 10);
      ops->register_variable(instance_, &desc);
    }
    ops->end_registration(instance_);
    // The feed has to be in place before the view runs, since it is the source of the
    // observations.
    instance_->callbacks->read_observations = feed;
    LevelsViewDefinition view{};
    view.name = u"Initial Model";
    view.name_length = 13;
    ops->run_view(instance_, ops->define_view(instance_, &view));
    ops->compute_levels(instance_);
  }
  // The instance goes first, while the module that created it still exists.
  ~BenchLevels() {
    instance_->operations->destroy_levels(&instance_);
    vekhost::destroy_levels_module(module_);
  }

  LevelsInstance *instance() { return instance_; }
  int observations() const { return observations_; }

 private:
  // The observation feed: rows of doubles, from the start again when *count < 0.
  static int feed(LevelsInstance *instance, void *destination, int64_t *count, int64_t wanted, int stride) {
    auto *self = static_cast<BenchLevels *>(instance->host_word);
    if (*count < 0) self->fed_ = 0;
    *count = 0;
    auto *out = static_cast<unsigned char *>(destination);
    const size_t row_bytes = static_cast<size_t>(self->items_) * sizeof(double);
    // Stops at the requested count or at the end of the data. The output advances by the caller's
    // stride, which may differ from the bytes copied per row.
    while (*count < wanted && self->fed_ < self->observations_) {
      std::memcpy(out, &self->values_[static_cast<size_t>(self->fed_) * self->items_], row_bytes);
      out += stride;
      ++self->fed_;
      ++*count;
    }
    // Returns 1 when fewer rows than wanted were left, with *count holding those delivered. A
    // request that takes exactly the last rows returns 0, and the next one returns 1 with a count
    // of 0.
    return *count == wanted ? 0 : 1;
  }

  int observations_;
  int items_;
  std::vector<double> values_;
  // Read position shared by all calls of the feed, so two interleaved readings of one object would
  // take rows from each other.
  long long fed_ = 0;
  ExtModule *module_ = nullptr;
  LevelsInstance *instance_ = nullptr;
};

// The module is a zero-filled block, so every pointer in it is null and nothing may be called
// through it. calloc pairs with the free in destroy_plain_module.
ExtModule *create_plain_module(HostKernel *) { return static_cast<ExtModule *>(std::calloc(1, sizeof(ExtModule))); }
void destroy_plain_module(ExtModule *module) { std::free(module); }

// The initializer of the static runs once per process, so repeated benchmark runs don't register
// the modules again.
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

// Keeps each generated data set for the life of the process, so both benchmarks read the same rows
// and pay for generation once. The lookup compares the observation count alone, so every shape
// registered below needs a count of its own. The unique_ptr keeps the address held in host_word
// valid when the vector grows.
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
    // Every iteration starts from the first observation; without this the second would find the
    // data used up.
    ops->rewind_observations(instance);
    double sum = 0.0;
    while (ops->next_observation(instance) != 0) {
      ops->load_observation(instance, view);
      // Summing the level indexes gives the lookups a result that DoNotOptimize can keep alive.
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
  // The block holds only a pointer to this vector, so it must outlive every instance created from
  // the block.
  std::vector<int> item_levels(static_cast<size_t>(items), categories);
  ModelBlock block{};
  block.item_count = items;
  block.item_levels = item_levels.data();
  block.factor_count = 1;
  block.levels = levels.instance();
  int64_t patterns = 0;
  for (auto _ : state) {
    // Creating and destroying the instance stay off the clock. Each iteration needs a new one so
    // that read_data starts without an earlier pattern table.
    state.PauseTiming();
    EngineInstance *instance = create_instance(nullptr, &block, nullptr);
    state.ResumeTiming();
    if (instance == nullptr || instance->methods->read_data(instance) != 0) {
      state.SkipWithError("read_data failed");
      break;
    }
    state.PauseTiming();
    // The count is copied out before destroy_instance ends the life of the state it is read from.
    patterns = instance->state->pattern_count;
    destroy_instance(&instance);
    state.ResumeTiming();
  }
  state.counters["patterns"] = static_cast<double>(patterns);
  state.SetItemsProcessed(state.iterations() * observations);
}

// observations, items, categories
BENCHMARK(BM_ReadRowsFromLevels)->Args({1000000, 20, 2})->Args({200000, 10, 5})->Unit(benchmark::kMillisecond);
// The shapes match those of the reading benchmark, so the difference between the two times is what
// read_data adds to plain reading.
BENCHMARK(BM_ReadDataWithCollapsing)->Args({1000000, 20, 2})->Args({200000, 10, 5})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
