// The score pass after a fit, as compute_scores runs it, over 1,000,000 stored
// observations of 20 two-parameter logistic items by ML, MAP and EAP (on the
// standard nodes and adaptive), on one thread and on every core. Items processed
// are observations scored; peak_rss_growth_mb is what the pass added to the
// process's peak memory beyond the stored rows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>
#include <thread>

#include "engine/scores/factor_scores.h"
#include "host/modules/engine_modules.h"
#include "tests/scores/score_model.h"

namespace {

constexpr int kItems = 20;
constexpr long long kRows = 1000000;

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

scoretest::Model twenty_items() {
  scoretest::Model model;
  for (int i = 0; i < kItems; ++i)
    model.items.push_back({0, {-1.5 + 3.0 * i / (kItems - 1)}, {0.6 + 0.8 * (i % 5) / 4.0}});
  model.groups = {{{0.0}, {1.0}}};
  return model;
}

// Responses drawn from the model itself, about one in twenty missing.
scoretest::Row draw(long long r) {
  std::mt19937_64 engine(static_cast<unsigned long long>(r) * 2654435761u + 17);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  const double theta = normal(engine);
  scoretest::Row row;
  for (int i = 0; i < kItems; ++i) {
    const double b = -1.5 + 3.0 * i / (kItems - 1), a = 0.6 + 0.8 * (i % 5) / 4.0;
    const int response = uniform(engine) < 1.0 / (1.0 + std::exp(-(a * theta - b))) ? 1 : 0;
    row.categories.push_back(uniform(engine) < 0.05 ? -1 : response);
  }
  return row;
}

// Arguments: threads (0: every core), method (1 ML, 2 MAP, 3 EAP), adaptive.
void BM_ScorePass(benchmark::State &bench) {
  const int threads = static_cast<int>(bench.range(0));
  vekhost::set_pass_threads(threads);
  scoretest::ScoreModel scores;
  scores.build(twenty_items(), kRows, draw, static_cast<int>(bench.range(1)), bench.range(2) != 0, 21);
  const double before = peak_rss_mb();
  for (auto _ : bench) {
    // Each pass starts from the stored scores of the last, as compute_scores does.
    if (scores.compute() != 0) bench.SkipWithError("the score pass did not run");
  }
  bench.counters["threads"] = vekhost::pass_threads();
  bench.counters["peak_rss_growth_mb"] = peak_rss_mb() - before;
  bench.SetItemsProcessed(bench.iterations() * kRows);
  vekhost::set_pass_threads(0);
}

void arguments(benchmark::internal::Benchmark *b) {
  for (int threads : {1, 0})
    for (const auto &[method, adaptive] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{3, 0}, std::pair{3, 1}})
      b->Args({threads, method, adaptive});
}

BENCHMARK(BM_ScorePass)->Apply(arguments)->ArgNames({"threads", "method", "adaptive"})->Unit(benchmark::kMillisecond)
    ->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
