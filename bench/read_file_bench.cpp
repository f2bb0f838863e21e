// Reading a CSV file by the vek program, beside a bare reference in the same
// program: the file read line by line with every field converted by
// std::from_chars on one thread. Files: 1,000,000 x 20 and 100,000 x 100 binary
// items, and 200,000 rows of 18 binary items, a five-category item and a
// character item. The runs fit nothing (TECHNIQUE=NONE NOPRINT), once as given and
// once without the adaptive preparation (NOAD QPOINTS=9), which leaves the reading.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct FileShape {
  int rows;
  int binary_items;
  bool mixed;  // a five-category item and a character item after the binary ones
};

const FileShape kShapes[] = {{1000000, 20, false}, {100000, 100, false}, {200000, 18, true}};

fs::path directory() { return fs::temp_directory_path() / "vek-bench-read-file"; }

std::string file_name(int shape) { return "shape" + std::to_string(shape); }

int item_count(const FileShape &shape) { return shape.binary_items + (shape.mixed ? 2 : 0); }

// Responses of a two-parameter logistic model with slopes 0.8-1.6 and thresholds
// over -1.5..1.5; the character item takes "low", "mid" or "high" by ability.
const fs::path &data_file(int index) {
  static std::vector<fs::path> made(std::size(kShapes));
  fs::path &path = made[static_cast<std::size_t>(index)];
  if (!path.empty()) return path;
  const FileShape &shape = kShapes[index];
  fs::create_directories(directory());
  path = directory() / (file_name(index) + ".csv");
  std::mt19937_64 random(20270104u + static_cast<unsigned>(index));
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::vector<double> slopes, thresholds;
  for (int j = 0; j < shape.binary_items; ++j) {
    slopes.push_back(0.8 + 0.8 * uniform(random));
    thresholds.push_back(-1.5 + 3.0 * uniform(random));
  }
  std::ofstream out(path, std::ios::binary);
  const int items = item_count(shape);
  for (int j = 0; j < items; ++j) out << (j ? "," : "") << "x" << j + 1;
  out << "\n";
  std::string line;
  for (int r = 0; r < shape.rows; ++r) {
    const double theta = normal(random);
    line.clear();
    for (int j = 0; j < shape.binary_items; ++j) {
      const double p = 1.0 / (1.0 + std::exp(-slopes[j] * (theta - thresholds[j])));
      if (j) line += ',';
      line += uniform(random) < p ? '1' : '0';
    }
    if (shape.mixed) {
      const double latent = theta + normal(random);
      line += ',';
      line += static_cast<char>('0' + (latent < -1.2 ? 0 : latent < -0.4 ? 1 : latent < 0.4 ? 2 : latent < 1.2 ? 3 : 4));
      line += latent < -0.5 ? ",low" : latent < 0.5 ? ",mid" : ",high";
    }
    line += '\n';
    out << line;
  }
  return path;
}

const fs::path &program_file(int index, bool adaptive) {
  static std::vector<fs::path> made(2 * std::size(kShapes));
  fs::path &path = made[static_cast<std::size_t>(2 * index + (adaptive ? 1 : 0))];
  if (!path.empty()) return path;
  const FileShape &shape = kShapes[index];
  const int items = item_count(shape);
  path = directory() / (file_name(index) + (adaptive ? "_none.vek" : "_noad.vek"));
  std::ofstream out(path);
  out << "proc vek data=" << file_name(index) << " technique=none noprint" << (adaptive ? "" : " noad qpoints=9")
      << ";\n  var x1-x" << items << ";\n";
  if (shape.mixed) {
    out << "  model x1-x" << shape.binary_items << " / resfunc=twop, x" << shape.binary_items + 1 << "-x" << items
        << " / resfunc=graded;\n";
  } else {
    out << "  model x1-x" << items << " / resfunc=twop;\n";
  }
  out << "run;\n";
  return path;
}

// The bare reference: each line split at its commas and every field converted.
void BM_BareReference(benchmark::State &bench) {
  const fs::path &path = data_file(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    double sum = 0;
    long fields = 0;
    while (std::getline(in, line)) {
      const char *p = line.data();
      const char *end = p + line.size();
      while (p <= end) {
        const char *comma = p;
        while (comma < end && *comma != ',') ++comma;
        double value = 0;
        std::from_chars(p, comma, value);
        sum += value;
        ++fields;
        p = comma + 1;
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(fields);
  }
  bench.SetItemsProcessed(bench.iterations() * kShapes[bench.range(0)].rows);
}

// One run of the vek program; false when it ended with errors. The program's own
// peak resident memory goes to *peak_kilobytes.
bool spawn_vek(const std::vector<std::string> &arguments, long *peak_kilobytes) {
  std::vector<char *> argv;
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (directory() / "run.lst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (directory() / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return false;
  *peak_kilobytes = std::max(*peak_kilobytes, usage.ru_maxrss);
  // Exit status 1 is a run with warnings.
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

void run_vek(benchmark::State &bench, bool adaptive) {
  const int index = static_cast<int>(bench.range(0));
  const int threads = static_cast<int>(bench.range(1));
  data_file(index);
  const fs::path &program = program_file(index, adaptive);
  // VEK_BENCH_PROGRAM names another build of the program to compare with.
  const char *other = std::getenv("VEK_BENCH_PROGRAM");
  const std::vector<std::string> arguments = {other != nullptr ? other : VEK_PROGRAM_PATH, "--threads", std::to_string(threads), "--work",
                                              directory().string(), program.string()};
  long peak = 0;
  for (auto _ : bench) {
    if (!spawn_vek(arguments, &peak)) bench.SkipWithError("the run ended with errors");
  }
  bench.counters["peak_rss_mb"] = static_cast<double>(peak) / 1024.0;
  bench.counters["threads"] = threads;
  bench.SetItemsProcessed(bench.iterations() * kShapes[index].rows);
}

void BM_VekTechniqueNone(benchmark::State &bench) { run_vek(bench, true); }
void BM_VekTechniqueNoneFixedPoints(benchmark::State &bench) { run_vek(bench, false); }

}  // namespace

// Arguments: the file (0: 1,000,000 x 20, 1: 100,000 x 100, 2: mixed items), threads.
BENCHMARK(BM_BareReference)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VekTechniqueNoneFixedPoints)
    ->ArgsProduct({{0, 1, 2}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_VekTechniqueNone)->ArgsProduct({{0}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
