// Polychoric correlations of 50 five-category items on 10,000 observations: the
// pair-table pass over the pattern table and the pair solutions, on one thread
// and on every core. Items processed are item pairs.
#include <benchmark/benchmark.h>

#include <thread>

#include "engine/prepare/pair_tables.h"
#include "engine/prepare/polychoric_matrices.h"
#include "host/modules/engine_modules.h"
#include "tests/starting_values/engine_fixture.h"

namespace {

constexpr int ITEMS = 50;
constexpr int CATEGORIES = 5;
constexpr int OBSERVATIONS = 10000;

// Pattern generation and fixture set-up run before the timed loop, so neither enters the
// measurement.
void BM_PolychoricMatrix(benchmark::State &bench) {
  vekhost::set_pass_threads(static_cast<int>(bench.range(0)));
  svtest::EngineFixture fx;
  fx.set_items(std::vector<int>(ITEMS, CATEGORIES));
  auto patterns = svtest::random_patterns(ITEMS, CATEGORIES, OBSERVATIONS, 11);
  // Each pattern weighs one observation, so rows are counted singly in the pair tables.
  for (svtest::Pattern &p : patterns) p.frequency = 1;
  fx.set_patterns(patterns);
  for (auto _ : bench) {
    // The order matters: the correlations are solved from the tables the first call leaves in
    // fx.state, and || skips the second call when the first returns nonzero.
    if (build_pair_tables(&fx.state) != 0 || compute_polychoric_matrices(&fx.state) != 0) {
      bench.SkipWithError("polychoric matrix failed");
      break;
    }
    benchmark::DoNotOptimize(fx.state.polychoric);
  }
  // 50 items give 50 * 49 / 2 = 1,225 pairs per iteration.
  bench.SetItemsProcessed(bench.iterations() * ITEMS * (ITEMS - 1) / 2);
  bench.counters["threads"] = static_cast<double>(vekhost::pass_threads());
  // The thread count outlives this function, so it is put back to 0 for whatever runs next, after
  // the counter has read it.
  vekhost::set_pass_threads(0);
}

// The pair-table pass alone.
void BM_PairTablePass(benchmark::State &bench) {
  vekhost::set_pass_threads(static_cast<int>(bench.range(0)));
  svtest::EngineFixture fx;
  fx.set_items(std::vector<int>(ITEMS, CATEGORIES));
  auto patterns = svtest::random_patterns(ITEMS, CATEGORIES, OBSERVATIONS, 11);
  for (svtest::Pattern &p : patterns) p.frequency = 1;
  fx.set_patterns(patterns);
  for (auto _ : bench) {
    if (build_pair_tables(&fx.state) != 0) {
      bench.SkipWithError("pair tables failed");
      break;
    }
    benchmark::DoNotOptimize(fx.state.pairs.cells);
  }
  // The rate here is in observations, so it can't be compared with the pair rate of the benchmark
  // above.
  bench.SetItemsProcessed(bench.iterations() * OBSERVATIONS);
  bench.counters["threads"] = static_cast<double>(vekhost::pass_threads());
  vekhost::set_pass_threads(0);
}

// hardware_concurrency may return 0 when the count is unknown; the registrations below then use 1.
const int CORES = static_cast<int>(std::thread::hardware_concurrency());

}  // namespace

// Wall time is reported because CPU time of the calling thread would miss work done on other
// threads.
BENCHMARK(BM_PolychoricMatrix)->Arg(1)->Arg(CORES > 0 ? CORES : 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PairTablePass)->Arg(1)->Arg(CORES > 0 ? CORES : 1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
