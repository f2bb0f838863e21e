// The fit in a real vek run on the LSAT6 data: the fit statistics and parameter
// estimates the listing shows against the published two-parameter solution
// (-2 log L = 4933.3; difficulties -3.36, -1.37, -0.28, -1.87, -3.12; slopes 0.83,
// 0.72, 0.89, 0.69, 0.66).
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/vek_fixture.h"

namespace {

// The first number after the label on its line of the listing.
double value_after(const std::string &listing, const std::string &label) {
  std::smatch match;
  if (!std::regex_search(listing, match, std::regex("(^|\n) *" + label + " +(-?[0-9.]+)"))) return 1e300;
  return std::stod(match[2].str());
}

TEST_F(VekProgram, Lsat6FitPrintsThePublishedSolution) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/examples/data/lsat6.csv");
  std::stringstream data;
  data << in.rdbuf();
  write("lsat6.csv", data.str());
  const ProgramRun result = run_program(
      "proc vek data=lsat6;\n"
      "  freq count;\n"
      "  var item1-item5;\n"
      "run;\n");
  const std::string &l = result.listing;
  EXPECT_NEAR(-2.0 * value_after(l, "Log Likelihood"), 4933.3, 0.1) << l;
  EXPECT_NEAR(value_after(l, "Likelihood Ratio Chi-Square DF"), 21.0, 0.0) << l;
  const double difficulty[5] = {-3.36, -1.37, -0.28, -1.87, -3.12};
  const double slope[5] = {0.83, 0.72, 0.89, 0.69, 0.66};
  for (int j = 0; j < 5; ++j) {
    const std::string item = "item" + std::to_string(j + 1);
    EXPECT_NEAR(value_after(l, item + " +Threshold"), difficulty[j], 0.01) << l;
    EXPECT_NEAR(value_after(l, item + " +Slope"), slope[j], 0.01) << l;
  }
  EXPECT_EQ(result.log.find("ERROR"), std::string::npos) << result.log;
}

}  // namespace
