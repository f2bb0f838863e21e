// The log-likelihood pass with its gradient, as the optimizer calls it, over
// patterns x quadrature points x items x categories, on one thread, on eight and on
// every core; small tables too, among them tables of fewer rows than a pass has
// workers, whose pass splits the nodes. Items processed are item probabilities
// (patterns x nodes x items).
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "engine/fit/grid_setup.h"
#include "engine/pass/likelihood.h"
#include "engine/prepare/parameter_vector.h"
#include "engine/pass/pass_work_records.h"
#include "engine/numerics/quadrature_grid.h"
#include "host/modules/engine_modules.h"
#include "platform/mod_minsolve.h"
#include "tests/starting_values/engine_fixture.h"

namespace {

// A graded model on random patterns: intercepts spread over (-1, 1), slopes 0.8,
// standard normal latent factors.
struct Setup {
  svtest::EngineFixture fx;
  std::vector<int32_t> numbers[PARAMETER_KIND_COUNT];
  std::vector<double> estimates, gradient, latent[3];
  EngineInstance instance{};
  Optimizer optimizer{};

  bool build(int items, int categories, int patterns, int factors, int points) {
    fx.set_items(std::vector<int>(items, categories), factors);
    auto rows = svtest::random_patterns(items, categories, patterns, 23);
    fx.set_patterns(rows);
    fx.set_graded_parameters();
    ModelBlock &m = fx.model;
    m.no_priors = 1;
    estimates.assign(m.parameter_count, 0.0);
    for (int kind = 0; kind < PARAMETER_KIND_COUNT; ++kind) {
      for (const ParamRecord &r : fx.records[kind]) {
        numbers[kind].push_back(r.parameter_index);
        estimates[r.parameter_index] = r.status == PARAM_FREE ? 0.0 : r.value;
      }
      m.parameter_numbers[kind] = numbers[kind].data();
    }
    m.mean_parameter_index = numbers[KIND_LATENT_MEAN].data();
    m.cov_parameter_index = numbers[KIND_LATENT_COV].data();
    for (int i = 0, flat = 0; i < items; ++i)
      for (int c = 0; c < categories; ++c, ++flat) {
        const ParamRecord &r = fx.records[KIND_INTERCEPT][flat];
        if (r.status == PARAM_FREE) estimates[r.parameter_index] = -1.0 + 2.0 * (c + 1) / categories;
      }
    for (const ParamRecord &r : fx.records[KIND_SLOPE]) estimates[r.parameter_index] = 0.8;
    gradient.assign(m.free_parameter_count, 0.0);
    ParamVectors &v = fx.state.param_vectors;
    v.free_count = m.free_parameter_count;
    v.count = m.parameter_count;
    v.estimates = estimates.data();
    v.gradient = gradient.data();
    const int h = factors * (factors + 1) / 2;
    latent[0].assign(factors, 0.0);
    latent[1].assign(h, 0.0);
    latent[2].assign(h, 0.0);
    for (int f = 0; f < factors; ++f) latent[1][f * (f + 1) / 2 + f] = 1.0;
    fx.state.latent.means = latent[0].data();
    fx.state.latent.covariance = latent[1].data();
    fx.state.latent.inverse = latent[2].data();
    check_latent_covariance(&fx.state.latent, factors);
    fx.state.latent_positive_definite = 1;
    if (build_quadrature_grid(&fx.state, points) != 0 || allocate_pattern_and_score_records(&fx.state) != 0)
      return false;
    instance = EngineInstance{nullptr, &fx.state, nullptr, nullptr};
    optimizer.options.user_context = &instance;
    fx.state.want_gradient = 1;
    return true;
  }
};

// Arguments: threads, patterns, quadrature points per dimension, items,
// categories, factors.
void BM_LoglikGradientPass(benchmark::State &bench) {
  vekhost::set_pass_threads(static_cast<int>(bench.range(0)));
  const int patterns = static_cast<int>(bench.range(1));
  const int points = static_cast<int>(bench.range(2));
  const int items = static_cast<int>(bench.range(3));
  const int categories = static_cast<int>(bench.range(4));
  const int factors = static_cast<int>(bench.range(5));
  Setup setup;
  if (!setup.build(items, categories, patterns, factors, points)) {
    bench.SkipWithError("set-up failed");
    vekhost::set_pass_threads(0);
    return;
  }
  int evaluations = 0;
  for (auto _ : bench) {
    // A point of its own each time: an evaluation at the last point would reuse it.
    setup.estimates[0] += ++evaluations % 2 == 0 ? 1e-9 : -1e-9;
    if (evaluate_objective(&setup.optimizer) != 0) {
      bench.SkipWithError("evaluation failed");
      break;
    }
    benchmark::DoNotOptimize(setup.optimizer.objective);
  }
  const long long nodes = setup.fx.state.quad_grid->point_count;
  bench.SetItemsProcessed(bench.iterations() * setup.fx.state.pattern_count * nodes * items);
  bench.counters["threads"] = static_cast<double>(vekhost::pass_threads());
  vekhost::set_pass_threads(0);
}

const int CORES = static_cast<int>(std::thread::hardware_concurrency()) > 0
                      ? static_cast<int>(std::thread::hardware_concurrency())
                      : 1;

void shapes(benchmark::internal::Benchmark *b) {
  for (int threads : {1, 8, CORES}) {
    b->Args({threads, 2000, 21, 20, 3, 1});  // one factor, many patterns
    b->Args({threads, 500, 41, 10, 5, 1});   // a fine rule, five categories
    b->Args({threads, 500, 11, 12, 2, 2});   // two factors: 121 nodes
    b->Args({threads, 40, 21, 20, 3, 1});    // a small table
    b->Args({threads, 10, 21, 12, 2, 2});    // ten rows on 441 nodes: split by nodes
  }
}

}  // namespace

BENCHMARK(BM_LoglikGradientPass)->Apply(shapes)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
