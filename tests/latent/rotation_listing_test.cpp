// An exploratory two-factor fit in a real vek run on data generated here: the rotated
// slopes the listing prints against a varimax of its unrotated slopes by an angle
// search, and the promax factor correlations.
#include <cmath>
#include <random>
#include <regex>
#include <sstream>

#include "tests/e2e/vek_fixture.h"
#include "tests/latent/varimax_search.h"

namespace {

// 800 responses to six binary items: x1-x3 load on one factor, x4-x6 on a second
// correlated with it.
std::string two_factor_data() {
  std::mt19937_64 engine(20261219);
  std::normal_distribution<double> normal;
  const double loadings[6][2] = {{0.8, 0.1}, {0.75, 0.15}, {0.7, 0.0}, {0.1, 0.8}, {0.15, 0.7}, {0.0, 0.75}};
  const double cuts[6] = {0.2, -0.3, 0.1, -0.1, 0.3, 0.0};
  std::ostringstream out;
  out << "x1,x2,x3,x4,x5,x6\n";
  for (int n = 0; n < 800; ++n) {
    const double a = normal(engine);
    const double b = 0.3 * a + std::sqrt(1 - 0.09) * normal(engine);
    for (int i = 0; i < 6; ++i) {
      const double y = loadings[i][0] * a + loadings[i][1] * b + 0.5 * normal(engine);
      out << (y > cuts[i] ? 1 : 0) << (i < 5 ? "," : "\n");
    }
  }
  return out.str();
}

std::string program(const char *rotation) {
  return std::string("proc vek data=twof nfactor=2 rotate=") + rotation +
         ";\n  var x1-x6;\n  model x1-x6 / resfunc=twop;\nrun;\n";
}

// The two numbers after "<item> <tag>" on each item's line after the title, item-major.
std::vector<double> table_rows(const std::string &listing, const std::string &title, const std::string &tag) {
  std::vector<double> values;
  const size_t start = listing.find(title);
  if (start == std::string::npos) return values;
  const std::string rest = listing.substr(start);
  for (int j = 1; j <= 6; ++j) {
    std::smatch match;
    const std::regex row("\nx" + std::to_string(j) + " +" + tag + "(-?[0-9.]+) +(-?[0-9.]+)");
    if (!std::regex_search(rest, match, row)) return {};
    values.push_back(std::stod(match[1].str()));
    values.push_back(std::stod(match[2].str()));
  }
  return values;
}

TEST_F(VekProgram, VarimaxSlopesAreTheVarimaxOfTheUnrotatedSlopes) {
  write("twof.csv", two_factor_data());
  const ProgramRun unrotated = run_program(program("none"));
  const ProgramRun rotated = run_program(program("varimax"));
  // Status 1: the sparse-pattern warning of the fit statistics; errors give 2.
  ASSERT_EQ(unrotated.status, 1) << unrotated.log;
  ASSERT_EQ(rotated.status, 1) << rotated.log;
  const std::vector<double> slopes = table_rows(unrotated.listing, "Item Slope Estimates", "Estimate +");
  const std::vector<double> printed = table_rows(rotated.listing, "Rotated Item Slope Estimates", "");
  ASSERT_EQ(slopes.size(), 12u) << unrotated.listing;
  ASSERT_EQ(printed.size(), 12u) << rotated.listing;
  // The printed slopes carry five decimals.
  EXPECT_LT(lattest::loading_distance(printed, lattest::kaiser_varimax(slopes, 6), 6), 2e-4) << rotated.listing;
  EXPECT_EQ(rotated.listing.find("Rotated Factor Correlations"), std::string::npos) << rotated.listing;
  EXPECT_EQ(rotated.log.find("ERROR"), std::string::npos) << rotated.log;
}

TEST_F(VekProgram, PromaxPrintsFactorCorrelations) {
  write("twof.csv", two_factor_data());
  const ProgramRun result = run_program(program("promax"));
  ASSERT_EQ(result.status, 1) << result.log;
  const std::string &l = result.listing;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(l, match,
                                std::regex("Rotated Factor Correlations[^]*?\n_Factor1 +(-?[0-9.]+) +(-?[0-9.]+)\n"
                                           "_Factor2 +(-?[0-9.]+) +(-?[0-9.]+)")))
      << l;
  EXPECT_EQ(std::stod(match[1].str()), 1.0);
  EXPECT_EQ(std::stod(match[4].str()), 1.0);
  EXPECT_EQ(match[2].str(), match[3].str());
  // The generated factors correlate; promax must see that, and stay a correlation.
  const double r = std::stod(match[2].str());
  EXPECT_GT(r, 0.1) << l;
  EXPECT_LT(r, 0.9) << l;
  EXPECT_NE(l.find("Rotated Item Slope Estimates"), std::string::npos) << l;
  EXPECT_EQ(result.log.find("ERROR"), std::string::npos) << result.log;
}

}  // namespace
