// Allocation failures: the host's pools fail the k-th allocation of a small fit,
// for every k the fit makes, in one process. Each failure must end the step with
// an out-of-memory message and a return code of at least 1016; nothing may crash,
// and under the sanitizer build nothing may leak (LeakSanitizer reports at exit).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/kernel/pools.h"
#include "host/kernel/step.h"
#include "host/messages/log.h"
#include "host/program/step_runner.h"

namespace {

// Three two-category items of one trait; g splits the observations into two BY
// groups of twenty, each with every category of every item and a fit with a finite
// maximum.
const char kItems[] =
    "g,x1,x2,x3\n"
    "1,1,0,0\n1,1,1,1\n1,0,1,0\n1,1,1,1\n1,0,0,0\n1,1,0,0\n1,0,0,0\n1,0,0,0\n1,0,0,0\n1,1,1,1\n"
    "1,1,1,1\n1,1,1,0\n1,0,0,0\n1,0,0,0\n1,1,1,1\n1,0,0,0\n1,0,0,1\n1,0,1,1\n1,0,1,0\n1,1,1,1\n"
    "2,1,0,1\n2,0,0,0\n2,1,1,1\n2,1,1,0\n2,1,1,1\n2,0,0,0\n2,1,1,1\n2,1,0,0\n2,1,0,1\n2,0,0,1\n"
    "2,0,0,0\n2,0,1,1\n2,0,0,0\n2,0,0,0\n2,0,0,0\n2,1,1,1\n2,0,1,1\n2,1,1,1\n2,0,0,0\n2,1,1,1\n";

constexpr int kOutOfMemory = 1016;

class AllocationFailures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                           ("vek-alloc-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*directory_);
    std::ofstream(*directory_ / "items.csv") << kItems;
    log_ = std::tmpfile();
    vekhost::set_log_stream(log_);
    vekhost::program::CommandLine line;
    line.work_directory = directory_->string();
    line.listing_file = (*directory_ / "run.lst").string();
    line.threads = 2;
    runner_ = new vekhost::program::ProgramRunner;
    ASSERT_TRUE(runner_->start(line)) << logged();
  }
  static void TearDownTestSuite() {
    delete runner_;
    vekhost::set_log_stream(nullptr);
    std::fclose(log_);
    std::filesystem::remove_all(*directory_);
    delete directory_;
  }

  // The log written since the last call.
  static std::string logged() {
    std::fflush(log_);
    const long end = std::ftell(log_);
    std::string text(static_cast<size_t>(end - read_), '\0');
    std::fseek(log_, read_, SEEK_SET);
    text.resize(std::fread(text.data(), 1, text.size(), log_));
    std::fseek(log_, end, SEEK_SET);
    read_ = end;
    return text;
  }

  struct Run {
    int status;
    int return_code;
    std::string log;
  };
  static Run run(const std::string &program) {
    const int status = runner_->run_text(program, "alloc.vek");
    return {status, vekhost::current_step_status().return_code, logged()};
  }

  // Runs the program once counting its pool allocations, then once failing each
  // of them in turn.
  static void fail_each_allocation(const std::string &program) {
    vekhost::fail_pool_allocation(0);
    const Run clean = run(program);
    const int64_t count = vekhost::pool_allocations_counted();
    ASSERT_EQ(clean.return_code, 0) << clean.log;
    ASSERT_GT(count, 0);
    for (int64_t k = 1; k <= count; ++k) {
      vekhost::fail_pool_allocation(k);
      const Run failed = run(program);
      SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
      EXPECT_EQ(failed.status, vekhost::program::EXIT_ERRORS) << failed.log;
      EXPECT_GE(failed.return_code, kOutOfMemory) << failed.log;
      EXPECT_NE(failed.log.find("memory"), std::string::npos) << failed.log;
      if (HasFailure()) break;  // one account of a fault is enough
    }
    vekhost::fail_pool_allocation(0);
    const Run again = run(program);
    EXPECT_EQ(again.return_code, 0) << again.log;
  }

  static std::filesystem::path *directory_;
  static std::FILE *log_;
  static long read_;
  static vekhost::program::ProgramRunner *runner_;
};

std::filesystem::path *AllocationFailures::directory_ = nullptr;
std::FILE *AllocationFailures::log_ = nullptr;
long AllocationFailures::read_ = 0;
vekhost::program::ProgramRunner *AllocationFailures::runner_ = nullptr;

TEST_F(AllocationFailures, OneGroup) {
  fail_each_allocation("proc vek data=items; var x1-x3; model x1-x3 / resfunc=twop; run;\n");
}

TEST_F(AllocationFailures, ByGroups) {
  fail_each_allocation("proc vek data=items; var x1-x3; model x1-x3 / resfunc=twop; by g; run;\n");
}

// The output data sets of a fit, and a scoring run over the model it saved.
TEST_F(AllocationFailures, OutputDataSetsAndScoring) {
  fail_each_allocation("proc vek data=items out=scores outmodel=model; var x1-x3; model x1-x3 / resfunc=twop; run;\n");
  fail_each_allocation("proc vek data=items inmodel(score)=model out=rescored; run;\n");
}

}  // namespace
