// The adaptive quadrature update pass and one EM cycle on 10,000 patterns of 20
// two-parameter items, and the whole default fit of a two-factor exploratory model
// on 20 items and 5,000 persons by the vek program, each on one thread and on
// eight. Items processed: rows searched (update), patterns (EM cycle), persons
// (whole fit).
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/fit/em_cycles.h"
#include "engine/fit/adaptive_update.h"
#include "host/modules/engine_modules.h"
#include "tests/adaptive/row_model.h"
#include "tests/fit/fit_fixture.h"

namespace {

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Responses of persons to items with slopes 0.8 .. 2.7 and thresholds -1.5 .. 1.5,
// one factor or two (items alternate between them); patterns of people alike are
// merged as the engine's read does.
std::vector<std::vector<int>> responses(int persons, int items, int factors, uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::vector<std::vector<int>> rows;
  for (int n = 0; n < persons; ++n) {
    const double theta[2] = {normal(engine), normal(engine)};
    std::vector<int> row;
    for (int j = 0; j < items; ++j) {
      const double a = 0.8 + 0.1 * j, b = -1.5 + 3.0 * j / (items - 1);
      row.push_back(uniform(engine) < logistic(a * (theta[factors == 2 ? j % 2 : 0] - b)) ? 1 : 0);
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<svtest::Pattern> patterns_of(const std::vector<std::vector<int>> &rows) {
  std::vector<svtest::Pattern> out;
  for (const auto &row : rows) {
    svtest::Pattern p;
    p.categories = row;
    out.push_back(p);
  }
  return out;
}

// Arguments: threads, factors, whether the nodes start where a previous update
// left them (the restarts of a fit) or at the read's start (prepare).
void BM_AdaptiveUpdatePass(benchmark::State &bench) {
  vekhost::set_pass_threads(static_cast<int>(bench.range(0)));
  const int factors = static_cast<int>(bench.range(1));
  const bool again = bench.range(2) != 0;
  const int items = 20;
  std::vector<adaptivetest::Item> model;
  for (int j = 0; j < items; ++j) {
    const double a = 0.8 + 0.1 * j, b = -1.5 + 3.0 * j / (items - 1);
    adaptivetest::Item item{0, {a * b}, std::vector<double>(factors, 0.0)};
    item.slopes[factors == 2 ? j % 2 : 0] = a;
    model.push_back(item);
  }
  adaptivetest::RowModel m;
  const std::vector<double> mean(factors, 0.0);
  const std::vector<double> cov = factors == 1 ? std::vector<double>{1.0} : std::vector<double>{1.0, 0.3, 1.0};
  m.build(model, mean, cov, patterns_of(responses(10000, items, factors, 7)), true);
  if (again && update_adaptive_quadrature(&m.fx.state) != 0) bench.SkipWithError("update failed");
  for (auto _ : bench) {
    if (!again) {
      bench.PauseTiming();
      m.build(model, mean, cov, m.patterns, true);
      bench.ResumeTiming();
    }
    if (update_adaptive_quadrature(&m.fx.state) != 0) {
      bench.SkipWithError("update failed");
      break;
    }
  }
  bench.SetItemsProcessed(bench.iterations() * m.fx.state.pattern_count);
  bench.counters["threads"] = static_cast<double>(vekhost::pass_threads());
  vekhost::set_pass_threads(0);
}

// One EM cycle (the E-step at the starting values and a full M-step) on 10,000
// patterns of 20 items with adaptive nodes, 21 points; the cycle limit of 1 ends
// the fit after it.
void BM_EmCycle(benchmark::State &bench) {
  vekhost::set_pass_threads(static_cast<int>(bench.range(0)));
  fittest::FitModel m;
  m.fx.model.adaptive_quadrature = 1;
  m.fx.model.adaptive_tolerance = 0.1;
  m.build(std::vector<int>(20, 2), patterns_of(responses(10000, 20, 1, 11)), false, 21);
  ModelBlock &b = m.fx.model;
  b.technique = -1;
  b.em_technique = 10;
  b.print_iteration_history = 0;
  for (double &c : b.em_criteria) c = NAN;
  b.em_criteria[EM_MAX_CYCLES] = 1;
  b.em_criteria[EM_MAX_M_ITERATIONS] = 20;
  b.em_criteria[EM_MAX_M_FUNCTION_CALLS] = 500;
  b.em_criteria[EM_ABSPCONV] = 1e-4;
  b.restart_limit = 20;
  if (update_adaptive_quadrature(&m.fx.state) != 0) bench.SkipWithError("update failed");
  const std::vector<double> start = m.estimates;
  for (auto _ : bench) {
    bench.PauseTiming();
    std::copy(start.begin(), start.end(), m.estimates.begin());
    bench.ResumeTiming();
    fit_by_em_cycles(&m.instance);
  }
  bench.SetItemsProcessed(bench.iterations() * m.fx.state.pattern_count);
  bench.counters["threads"] = static_cast<double>(vekhost::pass_threads());
  vekhost::set_pass_threads(0);
}

// The whole default run of the vek program: reading, starting values, the point
// choice and the adaptive fit with its standard errors and report.
void BM_DefaultTwoFactorFit(benchmark::State &bench) {
  const int threads = static_cast<int>(bench.range(0));
  const std::filesystem::path directory = std::filesystem::temp_directory_path() / "vek-bench-two-factor";
  std::filesystem::create_directories(directory);
  {
    std::ofstream data(directory / "twof.csv");
    for (int j = 0; j < 20; ++j) data << (j ? "," : "") << "x" << j + 1;
    data << "\n";
    for (const auto &row : responses(5000, 20, 2, 13)) {
      for (int j = 0; j < 20; ++j) data << (j ? "," : "") << row[j];
      data << "\n";
    }
    std::ofstream(directory / "fit.vek") << "proc vek data=twof nfactor=2;\n  var x1-x20;\n  model x1-x20 / resfunc=twop;\nrun;\n";
  }
  const std::string command = std::string(VEK_PROGRAM_PATH) + " --threads " + std::to_string(threads) + " --work " +
                              directory.string() + " " + (directory / "fit.vek").string() + " >" +
                              (directory / "fit.lst").string() + " 2>" + (directory / "fit.log").string();
  // Exit status 1 is a run with warnings (the sparse-pattern ones of these data).
  for (auto _ : bench) {
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) bench.SkipWithError("the run ended with errors");
  }
  bench.SetItemsProcessed(bench.iterations() * 5000);
  bench.counters["threads"] = threads;
  std::filesystem::remove_all(directory);
}

}  // namespace

BENCHMARK(BM_AdaptiveUpdatePass)
    ->ArgsProduct({{1, 8}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EmCycle)->Args({1})->Args({8})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DefaultTwoFactorFit)->Args({1})->Args({8})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
