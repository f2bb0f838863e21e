// The shipped example: calibrate the LSAT6 items, save the model, score new
// examinees with it and draw the curves in the HTML report, as README and
// setup.sh --example run it.
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "vek_fixture.h"

namespace {

TEST_F(VekProgram, TheExampleCalibratesSavesAndScores) {
  const std::string examples = std::string(VEK_SOURCE_DIR) + "/examples";
  const std::string report = directory_ + "/getting_started.html";
  const ProgramRun result = run("--lib EX=" + examples + "/data --work " + directory_ + " --html " + report + " " +
                                examples + "/getting_started.vek");
  // Warnings about the sparse pattern table are the data's; errors would be 2.
  ASSERT_LE(result.status, 1) << result.log;
  EXPECT_EQ(result.log.find("ERROR"), std::string::npos) << result.log;
  for (const char *name : {"lsat6_model", "lsat6_scores", "new_scores"})
    EXPECT_TRUE(std::filesystem::exists(directory_ + "/" + name + ".csv")) << name << "\n" << result.log;
  const std::string html = read(report);
  for (const char *graph : {"data-name=\"ItemCharCurve\"", "data-name=\"TestInfoCurve\""})
    EXPECT_NE(html.find(graph), std::string::npos) << graph;
  // Six new examinees, each with a finite score; more right answers, a higher score.
  std::istringstream in(read(directory_ + "/new_scores.csv"));
  std::string line;
  std::getline(in, line);
  std::vector<std::pair<std::string, double>> scores;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    scores.emplace_back(line.substr(0, line.find(',')), std::stod(line.substr(line.rfind(',') + 1)));
  }
  ASSERT_EQ(scores.size(), 6u) << read(directory_ + "/new_scores.csv");
  for (const auto &[id, score] : scores) EXPECT_TRUE(std::isfinite(score)) << id;
  EXPECT_GT(scores[0].second, scores[1].second);  // 11111 above 10110
  EXPECT_GT(scores[1].second, scores[2].second);  // 10110 above 00001
}

}  // namespace
