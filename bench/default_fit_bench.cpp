// The default run of the vek program (adaptive quadrature, automatic points, the
// direct optimizer, standard errors and the report) on four simulated data sets:
// 2PL 20 items x 10,000 persons; graded 10 items x 5 categories x 5,000; generalized
// partial credit 10 items x 4 categories x 5,000; 3PL with its default priors 20
// items x 5,000; each on one thread and on eight. Besides the seconds per run:
// bare_passes, the run as a multiple of the one-thread bare pass of bench/bare_pass.h
// over as many persons and items at 61 nodes; the points, adaptive cycles and
// objective evaluations the listing shows; the thread and core counts.
// VEK_BENCH_KEEP_DATA=1 keeps the data and programs in the temporary directory.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_pass.h"

namespace {

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

struct Run {
  const char *name;
  const char *resfunc;
  int items, categories, persons;
};

const Run kRuns[] = {
    {"2PL", "twop", 20, 2, 10000},
    {"graded", "graded", 10, 5, 5000},
    {"GPC", "gpc", 10, 4, 5000},
    {"3PL", "threep", 20, 2, 5000},
};

// Category probabilities of item j at theta: slopes rise over the items and their
// locations spread over -1.5 .. 1.5.
std::vector<double> probabilities(const Run &run, int j, double theta) {
  const int K = run.categories;
  const double location = -1.5 + 3.0 * j / (run.items - 1);
  std::vector<double> p(K);
  if (std::string(run.resfunc) == "gpc") {
    const double a = 0.7 + 0.1 * j;
    double sum = 0.0, step_sum = 0.0;
    for (int k = 0; k < K; ++k) {
      if (k > 0) step_sum += location + (k - 2.0);
      p[k] = std::exp(a * (k * theta - step_sum));
      sum += p[k];
    }
    for (double &v : p) v /= sum;
  } else if (K > 2) {
    const double a = 0.8 + 0.15 * j;
    double above = 1.0;
    for (int k = 0; k < K; ++k) {
      const double next = k + 1 < K ? logistic(a * (theta - location - (k - 1.5))) : 0.0;
      p[k] = above - next;
      above = next;
    }
  } else {
    const bool guessing = std::string(run.resfunc) == "threep";
    const double a = guessing ? 1.0 + 0.05 * j : 0.8 + 0.1 * j;
    p[1] = (guessing ? 0.2 + 0.8 * logistic(a * (theta - location)) : logistic(a * (theta - location)));
    p[0] = 1.0 - p[1];
  }
  return p;
}

std::string data_of(const Run &run) {
  std::mt19937_64 engine(20260417);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::ostringstream out;
  for (int j = 0; j < run.items; ++j) out << (j ? "," : "") << "x" << j + 1;
  out << "\n";
  for (int n = 0; n < run.persons; ++n) {
    const double theta = normal(engine);
    for (int j = 0; j < run.items; ++j) {
      const std::vector<double> p = probabilities(run, j, theta);
      double u = uniform(engine);
      int k = 0;
      while (k + 1 < run.categories && u > p[k]) u -= p[k++];
      out << (j ? "," : "") << k;
    }
    out << "\n";
  }
  return out.str();
}

std::string read(const std::filesystem::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last value of an iteration-history column (0-based) and the point count.
struct Shown {
  double points = 0, cycles = 0, evaluations = 0;
};

Shown shown_in(const std::string &listing) {
  Shown s;
  std::smatch match;
  if (std::regex_search(listing, match, std::regex("Quadrature Points per Dimension +([0-9]+)")))
    s.points = std::stod(match[1].str());
  const size_t header = listing.find("Cycles  Iteration  Evaluations");
  if (header == std::string::npos) return s;
  std::istringstream in(listing.substr(header));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double cycles, iteration, evaluations;
    if (!(fields >> cycles >> iteration >> evaluations)) break;
    s.cycles = cycles + 1;
    s.evaluations = evaluations;
  }
  return s;
}

void BM_DefaultRun(benchmark::State &bench) {
  const Run &run = kRuns[bench.range(0)];
  const int threads = static_cast<int>(bench.range(1));
  bench.SetLabel(run.name);
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / (std::string("vek-bench-default-") + run.name);
  std::filesystem::create_directories(directory);
  std::ofstream(directory / "items.csv") << data_of(run);
  std::ofstream(directory / "fit.vek") << "proc vek data=items;\n  var x1-x" << run.items << ";\n  model x1-x"
                                       << run.items << " / resfunc=" << run.resfunc << ";\nrun;\n";
  const std::string command = std::string(VEK_PROGRAM_PATH) + " --threads " + std::to_string(threads) + " --work " +
                              directory.string() + " " + (directory / "fit.vek").string() + " >" +
                              (directory / "fit.lst").string() + " 2>" + (directory / "fit.log").string();
  // Exit status 1 is a run with warnings (the sparse-pattern ones of these data).
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      bench.SkipWithError("the run ended with errors");
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(std::max<benchmark::IterationCount>(bench.iterations(), 1));
  const std::string listing = read(directory / "fit.lst");
  if (listing.find("Fit Statistics") == std::string::npos) bench.SkipWithError("the run printed no fit");
  const Shown shown = shown_in(listing);
  const double bare_seconds = benchbare::bare_pass_ms(run.persons, run.items, 61) / 1e3;
  bench.counters["threads"] = threads;
  bench.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
  bench.counters["bare_passes"] = seconds / bare_seconds;
  bench.counters["points"] = shown.points;
  bench.counters["cycles"] = shown.cycles;
  bench.counters["evaluations"] = shown.evaluations;
  const char *keep = std::getenv("VEK_BENCH_KEEP_DATA");
  if (keep == nullptr || std::string(keep) != "1") std::filesystem::remove_all(directory);
}

}  // namespace

BENCHMARK(BM_DefaultRun)->ArgsProduct({{0, 1, 2, 3}, {1, 8}})->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
