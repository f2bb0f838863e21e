// The OUT= writer after a fit, in process over the host's data layer with an engine
// whose score rows the test gives: the rows follow DATA= with their scores, and a
// group whose scores cannot be had gets a message and no row at all.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "front/host_calls/host_calls.h"
#include "host/data/data_library.h"
#include "include/missing_values.h"
#include "output/datasets/output_datasets.h"
#include "report_fixture.h"

namespace report_testing {
namespace {

namespace fs = std::filesystem;

// What the fake engine's score operations do.
struct FakeScores {
  int compute_result = 0;
  std::vector<std::vector<double>> rows;
  size_t next = 0;
  int ends = 0;
};
FakeScores *g_scores = nullptr;

int count_of(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

int fake_compute_scores(EngineInstance *) { return g_scores->compute_result; }
double *fake_next_score_row(EngineInstance *) {
  FakeScores &s = *g_scores;
  return s.next < s.rows.size() ? s.rows[s.next++].data() : nullptr;
}
int fake_end_score_rows(EngineInstance *) {
  g_scores->ends += 1;
  return 0;
}

class ScoresWriter : public ReportTablesTest {
 protected:
  void SetUp() override {
    ReportTablesTest::SetUp();
    static const bool installed = [] {
      vekhost::data::install_data_services(vekhost::host_session().tables());
      return true;
    }();
    (void)installed;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ = fs::temp_directory_path() / ("vek_scores_" + std::to_string(::getpid())) / info->name();
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    std::string error;
    ASSERT_TRUE(vekhost::data::define_library("WORK", directory_, &error)) << error;
    std::ofstream(directory_ / "d.csv", std::ios::binary) << "id,x\n1,0\n2,1\n3,1\n";
    state_->options.data = vekhost::data::open_input("WORK.D");
    ASSERT_NE(state_->options.data, nullptr);
    ASSERT_NE(host_next_by_group(state_->options.data), 0);
    state_->options.out = vekhost::data::create_output("WORK.OUT");
    ASSERT_NE(state_->options.out, nullptr);
    factors_[0] = {0, "theta", 5, 0};
    factors_[1] = {0, "speed", 5, 1};
    structure_.factor_count = 2;
    structure_.factors = factors_;
    state_->structure.factor_structure = &structure_;
    state_->model_block.factor_count = 2;
    state_->model_block.scoring_method = 2;
    methods_.compute_scores = fake_compute_scores;
    methods_.next_score_row = fake_next_score_row;
    methods_.end_score_rows = fake_end_score_rows;
    g_scores = &scores_;
  }
  void TearDown() override {
    g_scores = nullptr;
    vekhost::data::clear_libraries();
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
    ReportTablesTest::TearDown();
  }

  // Closes the step's data sets and reads OUT= back; empty when it was not written.
  std::string written() {
    vekhost::data::close_step_data_sets();
    std::ifstream in(directory_ / "out.csv");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path directory_;
  NameEntry factors_[2]{};
  FactorStructure structure_{};
  FakeScores scores_;
};

TEST_F(ScoresWriter, EveryObservationWithItsScoresInInputOrder) {
  scores_.rows = {{0.5, -1.0}, {MISSING_STANDARD, MISSING_STANDARD}, {1.25, 2.0}};
  EXPECT_EQ(write_scores_dataset(), 0);
  EXPECT_EQ(scores_.ends, 1);
  EXPECT_EQ(written(), "id,x,theta,speed\r\n1,0,0.5,-1\r\n2,1,.,.\r\n3,1,1.25,2\r\n");
  EXPECT_NE(log_text().find("missing factor scores in the OUT= data set: 1."), std::string::npos) << log_text();
}

// A group whose scores cannot be computed, or that has no score row at all, gets
// its message and leaves no OUT= behind; one whose rows end early keeps every
// observation, the rest with missing scores.
TEST_F(ScoresWriter, AGroupWithoutScoresWritesNoRow) {
  scores_.compute_result = -1;
  scores_.rows = {{0.5, -1.0}, {0.0, 0.0}, {1.25, 2.0}};
  EXPECT_EQ(write_scores_dataset(), -1);
  scores_.compute_result = 0;
  scores_.rows.clear();
  EXPECT_EQ(write_scores_dataset(), 1);
  EXPECT_EQ(written(), "");
  EXPECT_EQ(count_of(log_text(), "The factor scores of this BY group could not be computed"), 2) << log_text();
  EXPECT_GE(state_->return_code, 2000);
}

// An infinite score is a failed computation: written as missing. A group none of
// whose observations has a score ends with a warning; one score of a row is a score.
struct ScoreRowsCase {
  const char *name;
  std::vector<std::vector<double>> rows;
  const char *written;
  bool warned;
};

class ScoresWithoutValue : public ScoresWriter, public ::testing::WithParamInterface<ScoreRowsCase> {};

TEST_P(ScoresWithoutValue, AreMissingAndAGroupWithoutAnyIsAWarning) {
  const ScoreRowsCase &c = GetParam();
  scores_.rows = c.rows;
  EXPECT_EQ(write_scores_dataset(), 0);
  EXPECT_EQ(written(), c.written);
  EXPECT_EQ(count_of(log_text(), "WARNING: None of the 3 observations of this BY group has factor scores"),
            c.warned ? 1 : 0)
      << log_text();
  EXPECT_EQ(count_of(log_text(), "missing factor scores in the OUT= data set: 3."), c.warned ? 0 : 1) << log_text();
  EXPECT_EQ(state_->return_code, c.warned ? 4 : 0);
}

const double kInfinity = HUGE_VAL;
INSTANTIATE_TEST_SUITE_P(
    Rows, ScoresWithoutValue,
    ::testing::Values(ScoreRowsCase{"none",
                                    {{kInfinity, -kInfinity}, {MISSING_STANDARD, kInfinity}, {-kInfinity, MISSING_STANDARD}},
                                    "id,x,theta,speed\r\n1,0,.,.\r\n2,1,.,.\r\n3,1,.,.\r\n",
                                    true},
                      ScoreRowsCase{"one",
                                    {{kInfinity, -kInfinity}, {MISSING_STANDARD, 0.5}, {-kInfinity, MISSING_STANDARD}},
                                    "id,x,theta,speed\r\n1,0,.,.\r\n2,1,.,0.5\r\n3,1,.,.\r\n",
                                    false}),
    [](const ::testing::TestParamInfo<ScoreRowsCase> &param) { return std::string(param.param.name); });

TEST_F(ScoresWriter, RowsThatEndEarlyLeaveNoObservationOut) {
  scores_.rows = {{0.5, -1.0}};
  EXPECT_EQ(write_scores_dataset(), 0);
  EXPECT_EQ(written(), "id,x,theta,speed\r\n1,0,0.5,-1\r\n2,1,.,.\r\n3,1,.,.\r\n");
  EXPECT_NE(log_text().find("fewer score rows"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace report_testing
