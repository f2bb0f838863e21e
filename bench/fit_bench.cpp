// The likelihood passes and the whole fit with standard errors at fixed nodes, each
// reported beside the bare pass of bench/bare_pass.h over as many persons, items and
// nodes: bare_ms is that pass and bare_passes the time as a multiple of it. Items
// processed are person-item-node products of one pass.
//   one evaluation (objective and gradient) of a 2PL, 20 items x 10,000 persons, 61 nodes,
//   and at 21 nodes moved to each row's posterior; an EM M-step evaluation there; the
//   observed information there;
//   fit_model with standard errors: 2PL 20 x 10,000; graded 10 items x 5 categories x
//   5,000; generalized partial credit 10 x 4 x 5,000; 3PL 20 x 5,000 with the guessing
//   prior; at one thread and at 8;
//   BM_LargeFit: a 2PL of 100 items x 1,000,000 persons on 8 threads (several GB and
//   about a minute: run it on its own, --benchmark_filter=BM_LargeFit).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <memory>
#include <thread>

#include "bench/bare_pass.h"
#include "bench/bench_model.h"
#include "host/modules/engine_modules.h"

namespace {

using benchmodel::BenchModel;
using benchmodel::Kind;
using benchmodel::Spec;

// Models are simulated once per shape and thread count (the pass records are sized
// by the workers) and kept for every run of it.
BenchModel &model_of(const Spec &spec, int threads) {
  static std::map<std::tuple<int, int, int, int64_t, int, int, bool>, std::unique_ptr<BenchModel>> models;
  auto key = std::make_tuple(static_cast<int>(spec.kind), spec.items, spec.categories, spec.persons, spec.points,
                             threads, spec.adaptive);
  auto &slot = models[key];
  if (!slot) slot = std::make_unique<BenchModel>(spec);
  return *slot;
}

double bare_ms_of(int64_t persons, int items, int points) {
  static std::map<std::tuple<int64_t, int, int>, double> times;
  auto key = std::make_tuple(persons, items, points);
  auto it = times.find(key);
  if (it != times.end()) return it->second;
  const int reps = persons > 100000 ? 2 : 10;
  return times[key] = benchbare::bare_pass_ms(static_cast<int>(persons), items, points, reps);
}

template <typename Body>
void run(benchmark::State &bench, const Spec &spec, int threads, Body body) {
  vekhost::set_pass_threads(threads);
  BenchModel &m = model_of(spec, threads);
  const double bare = bare_ms_of(spec.persons, spec.items, spec.points);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    if (body(m) != 0) {
      bench.SkipWithError("the evaluation or the fit failed");
      break;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(std::max<benchmark::IterationCount>(bench.iterations(), 1));
  bench.counters["threads"] = threads;
  bench.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
  bench.counters["rows"] = static_cast<double>(m.rows());
  bench.counters["bare_ms"] = bare;
  bench.counters["bare_passes"] = ms / bare;
  bench.counters["iterations"] = m.iterations();
  bench.counters["evaluations"] = m.evaluations();
  bench.SetItemsProcessed(bench.iterations() * spec.persons * spec.items * spec.points);
  vekhost::set_pass_threads(0);
}

Spec shape(Kind kind, int items, int categories, int64_t persons) {
  Spec s;
  s.kind = kind;
  s.items = items;
  s.categories = categories;
  s.persons = persons;
  return s;
}

const Spec TWO_PARAMETER = shape(Kind::TwoParameter, 20, 2, 10000);

void BM_Evaluation(benchmark::State &bench) {
  run(bench, TWO_PARAMETER, static_cast<int>(bench.range(0)), [](BenchModel &m) { return m.evaluate(true); });
}

// The same on nodes moved to each row's posterior, at 21 points.
void BM_AdaptiveEvaluation(benchmark::State &bench) {
  Spec spec = TWO_PARAMETER;
  spec.adaptive = true;
  spec.points = 21;
  run(bench, spec, static_cast<int>(bench.range(0)), [](BenchModel &m) { return m.evaluate(true); });
}

// An M-step evaluation of the EM objective with its gradient and, on request, its
// Hessian: at fixed nodes from the expected counts, on moved nodes by a pass.
void BM_EmEvaluation(benchmark::State &bench) {
  Spec spec = TWO_PARAMETER;
  spec.adaptive = bench.range(1) != 0;
  if (spec.adaptive) spec.points = 21;
  const bool hessian = bench.range(2) != 0;
  bench.SetLabel(std::string(spec.adaptive ? "moved nodes" : "fixed nodes") + (hessian ? ", Hessian" : ""));
  run(bench, spec, static_cast<int>(bench.range(0)), [hessian](BenchModel &m) { return m.evaluate_em(hessian); });
}

// The observed information of the standard errors, at fixed and at moved nodes.
void BM_Information(benchmark::State &bench) {
  Spec spec = TWO_PARAMETER;
  spec.adaptive = bench.range(1) != 0;
  if (spec.adaptive) spec.points = 21;
  bench.SetLabel(spec.adaptive ? "moved nodes" : "fixed nodes");
  run(bench, spec, static_cast<int>(bench.range(0)), [](BenchModel &m) { return m.information(); });
}

void BM_FitWithStandardErrors(benchmark::State &bench) {
  static const Spec shapes[] = {TWO_PARAMETER, shape(Kind::Graded, 10, 5, 5000),
                                shape(Kind::PartialCredit, 10, 4, 5000), shape(Kind::ThreeParameter, 20, 2, 5000)};
  static const char *names[] = {"2PL", "graded", "GPC", "3PL"};
  const Spec &spec = shapes[bench.range(0)];
  bench.SetLabel(names[bench.range(0)]);
  run(bench, spec, static_cast<int>(bench.range(1)), [](BenchModel &m) { return m.fit(); });
}

void BM_LargeFit(benchmark::State &bench) {
  Spec spec = shape(Kind::TwoParameter, 100, 2, 1000000);
  spec.collapse = false;
  run(bench, spec, static_cast<int>(bench.range(0)), [](BenchModel &m) { return m.fit(); });
}

}  // namespace

BENCHMARK(BM_Evaluation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdaptiveEvaluation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmEvaluation)->ArgsProduct({{1}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Information)->ArgsProduct({{1, 8}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FitWithStandardErrors)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LargeFit)->Arg(8)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
