// The starting values of a wide test: 5,000 binary items answered by 300 persons,
// exploratory with two factors. Each step of the preparation on one thread and on
// every core: the pair-table pass, the polychoric correlations of the 12,497,500
// pairs, and the factor extraction with the eigenvalues of the 5,000 x 5,000
// matrix. bare_passes is each time as a multiple of the bare likelihood pass of
// bench/bare_pass.h over as many persons and items at 21 nodes. Items processed are
// item pairs. Several GB and minutes: run it on its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "bench/bare_pass.h"
#include "engine/prepare/loadings_setup.h"
#include "engine/prepare/pair_tables.h"
#include "engine/prepare/polychoric_matrices.h"
#include "host/modules/engine_modules.h"
#include "tests/starting_values/engine_fixture.h"

namespace {

constexpr int ITEMS = 5000;
constexpr int PERSONS = 300;
constexpr int FACTORS = 2;
constexpr int BARE_NODES = 21;

enum Step { PAIR_TABLES, CORRELATIONS, EXTRACTION };

// Complete answers from two correlated-free factors, each item loading on one of
// them, with intercepts spread over (-1.5, 1.5).
std::vector<svtest::Pattern> two_factor_answers() {
  std::mt19937_64 engine(5);
  std::normal_distribution<double> normal;
  std::vector<svtest::Pattern> persons(PERSONS);
  for (svtest::Pattern &person : persons) {
    const double theta[FACTORS] = {normal(engine), normal(engine)};
    for (int i = 0; i < ITEMS; ++i) {
      const double loading = 0.5 + 0.3 * (i % 5) / 4.0;
      const double y = loading * theta[i % FACTORS] + std::sqrt(1 - loading * loading) * normal(engine);
      person.categories.push_back(y > -1.5 + 3.0 * (i % 7) / 6.0 ? 1 : 0);
    }
  }
  return persons;
}

double bare_ms() {
  static const double ms = benchbare::bare_pass_ms(PERSONS, ITEMS, BARE_NODES, 5);
  return ms;
}

void prepare(benchmark::State &bench, Step step) {
  const int threads = static_cast<int>(bench.range(0));
  vekhost::set_pass_threads(threads);
  svtest::EngineFixture fx;
  fx.set_items(std::vector<int>(ITEMS, 2), FACTORS);
  fx.model.exploratory = 1;
  fx.set_patterns(two_factor_answers());
  // The steps before the one measured run once, outside the timing.
  if ((step > PAIR_TABLES && build_pair_tables(&fx.state) != 0) ||
      (step > CORRELATIONS && compute_polychoric_matrices(&fx.state) != 0)) {
    bench.SkipWithError("the steps before the one measured failed");
    vekhost::set_pass_threads(0);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    int status = 0;
    switch (step) {
      case PAIR_TABLES: status = build_pair_tables(&fx.state); break;
      case CORRELATIONS: status = compute_polychoric_matrices(&fx.state); break;
      case EXTRACTION: status = initial_loadings_by_factor_extraction(&fx.state); break;
    }
    if (status != 0) {
      bench.SkipWithError("the step failed");
      break;
    }
    benchmark::DoNotOptimize(fx.state.start_loadings);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(std::max<benchmark::IterationCount>(bench.iterations(), 1));
  bench.SetItemsProcessed(bench.iterations() * static_cast<int64_t>(ITEMS) * (ITEMS - 1) / 2);
  bench.counters["threads"] = static_cast<double>(vekhost::pass_threads());
  bench.counters["bare_ms"] = bare_ms();
  bench.counters["bare_passes"] = ms / bare_ms();
  vekhost::set_pass_threads(0);
}

void BM_WidePairTables(benchmark::State &bench) { prepare(bench, PAIR_TABLES); }
void BM_WideCorrelations(benchmark::State &bench) { prepare(bench, CORRELATIONS); }
void BM_WideExtraction(benchmark::State &bench) { prepare(bench, EXTRACTION); }

const int CORES = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));

}  // namespace

BENCHMARK(BM_WidePairTables)->Arg(1)->Arg(CORES)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WideCorrelations)->Arg(1)->Arg(CORES)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WideExtraction)->Arg(1)->Arg(CORES)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
