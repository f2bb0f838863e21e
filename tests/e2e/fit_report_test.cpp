// The two-parameter logistic model of the LSAT6 data (Bock and Lieberman, 1970):
// vek prints the fit statistics and parameter estimates after the fit, and the
// printed values agree with the published marginal maximum likelihood solution
// and with the marginal likelihood recomputed here from the printed estimates; the
// same fit ended by its cycle and iteration limits.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "lsat6_data.h"
#include "vek_fixture.h"

namespace {

std::vector<std::string> tokens(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string token; in >> token;) out.push_back(token);
  return out;
}

// The last number on the first line after `after` that starts with `label`.
double value_after(const std::string &text, const std::string &after, const std::string &label) {
  const size_t from = text.find(after);
  if (from == std::string::npos) return NAN;
  std::istringstream in(text.substr(from));
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, label.size(), label) == 0) {
      const std::vector<std::string> t = tokens(line);
      return std::stod(t.back());
    }
  }
  return NAN;
}

// Marginal log likelihood of the patterns under P(x = 1 | theta) =
// 1 / (1 + exp(-a (theta - b))), theta standard normal; the integral by the
// trapezoidal rule on [-10, 10], which is exact to far below the printed digits
// for this smooth, rapidly decaying integrand.
double marginal_log_likelihood(const std::vector<double> &a, const std::vector<double> &b) {
  std::istringstream in(kLsat6);
  std::string line;
  std::getline(in, line);
  const int points = 4001;
  const double step = 20.0 / (points - 1);
  double total = 0.0;
  while (std::getline(in, line)) {
    int x[5], count;
    std::sscanf(line.c_str(), "%d,%d,%d,%d,%d,%d", &x[0], &x[1], &x[2], &x[3], &x[4], &count);
    double integral = 0.0;
    for (int k = 0; k < points; ++k) {
      const double theta = -10.0 + step * k;
      double density = std::exp(-0.5 * theta * theta) / std::sqrt(2.0 * M_PI);
      for (int i = 0; i < 5; ++i) {
        const double p = 1.0 / (1.0 + std::exp(-a[i] * (theta - b[i])));
        density *= x[i] == 1 ? p : 1.0 - p;
      }
      integral += (k == 0 || k == points - 1 ? 0.5 : 1.0) * density;
    }
    total += count * std::log(integral * step);
  }
  return total;
}

// Threshold and slope of each item from the printed estimates.
std::map<std::string, std::pair<double, double>> printed_estimates(const std::string &text) {
  std::map<std::string, std::pair<double, double>> estimates;
  const size_t table = text.find("Parameter Estimates");
  if (table == std::string::npos) return estimates;
  std::istringstream in(text.substr(table));
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> t = tokens(line);
    if (t.size() < 3 || t[0].rfind("item", 0) != 0) continue;
    if (t[1] == "Threshold") estimates[t[0]].first = std::stod(t[2]);
    if (t[1] == "Slope") estimates[t[0]].second = std::stod(t[2]);
  }
  return estimates;
}

TEST_F(VekProgram, Lsat6TwoParameterFitPrintsThePublishedSolution) {
  write("lsat6.csv", kLsat6);
  const ProgramRun result = run_program(
      "proc vek data=lsat6;\n"
      "  var item1-item5;\n"
      "  freq count;\n"
      "  model item1-item5 / resfunc=twop;\n"
      "run;\n");
  EXPECT_NE(result.log.find("ended with return code 0"), std::string::npos) << result.log;
  const std::string &text = result.listing;
  ASSERT_NE(text.find("Fit Statistics"), std::string::npos) << text;
  ASSERT_NE(text.find("Parameter Estimates"), std::string::npos) << text;
  // The fit statistics come before the estimates.
  EXPECT_LT(text.find("Fit Statistics"), text.find("Parameter Estimates"));

  // Published log likelihood -2466.653 (Bock and Aitkin, 1981; also Rizopoulos,
  // 2006, ltm), with 10 free parameters and N = 1000.
  const double log_likelihood = value_after(text, "Fit Statistics", "Log Likelihood");
  EXPECT_NEAR(log_likelihood, -2466.653, 0.0005);
  EXPECT_NEAR(value_after(text, "Fit Statistics", "AIC"), 20.0 - 2.0 * log_likelihood, 1e-3);
  EXPECT_NEAR(value_after(text, "Fit Statistics", "BIC"), 10.0 * std::log(1000.0) - 2.0 * log_likelihood, 1e-3);

  // Published difficulties and slopes (Rizopoulos, 2006); the fit stops at its
  // gradient criterion, on a flat ridge of the likelihood, so the last digits may
  // differ by much less than one standard error.
  const double difficulty[5] = {-3.3597, -1.3696, -0.2799, -1.8659, -3.1236};
  const double slope[5] = {0.8254, 0.7229, 0.8905, 0.6886, 0.6575};
  std::map<std::string, std::pair<double, double>> estimates = printed_estimates(text);
  ASSERT_EQ(estimates.size(), 5u) << text;
  std::vector<double> a, b;
  for (int i = 0; i < 5; ++i) {
    const std::string item = "item" + std::to_string(i + 1);
    SCOPED_TRACE(item);
    EXPECT_NEAR(estimates[item].first, difficulty[i], 0.005);
    EXPECT_NEAR(estimates[item].second, slope[i], 0.005);
    b.push_back(estimates[item].first);
    a.push_back(estimates[item].second);
  }
  // The printed estimates reproduce the printed log likelihood.
  EXPECT_NEAR(marginal_log_likelihood(a, b), log_likelihood, 0.001);
}

TEST_F(VekProgram, NoprintFitPrintsNoResults) {
  write("lsat6.csv", kLsat6);
  const ProgramRun result = run_program(
      "proc vek data=lsat6 noprint;\n"
      "  var item1-item5;\n"
      "  freq count;\n"
      "  model item1-item5 / resfunc=twop;\n"
      "run;\n");
  EXPECT_NE(result.log.find("ended with return code 0"), std::string::npos) << result.log;
  EXPECT_EQ(result.listing.find("Fit Statistics"), std::string::npos) << result.listing;
  EXPECT_EQ(result.listing.find("Parameter Estimates"), std::string::npos) << result.listing;
}

// The largest adaptive cycle number in the iteration history, -1 without one.
int largest_cycle_shown(const std::string &text) {
  const size_t header = text.find("Cycles  Iteration");
  if (header == std::string::npos) return -1;
  std::istringstream in(text.substr(header));
  std::string line;
  std::getline(in, line);
  int largest = -1;
  while (std::getline(in, line) && !tokens(line).empty()) largest = std::max(largest, std::stoi(tokens(line)[0]));
  return largest;
}

// How MAXCYCLE, MAXITER and a failing EM step end a fit: the messages, the exit
// status and step return code, and what the listing holds. Without a cycle the fit
// goes on from its starting values; a fit that reaches a cycle or iteration limit
// is not converged, a warning; only a step that cannot be taken is an error.
TEST_F(VekProgram, CycleAndIterationLimitsEndTheFitAsTheyShould) {
  struct Case {
    const char *options;
    int exit_status;
    const char *step_return_code;
    std::vector<std::string> said, not_said;
    bool estimates;       // and fit statistics, with standard errors
    const char *reason;   // in the convergence status, or null
    int largest_cycle;    // in the iteration history; -1 for none, -2 not looked at
  };
  const std::string limit = "maximum number of cycles was reached";
  const std::string not_converged = "The optimization did not converge";
  const std::string step_failed = "An EM step could not be taken";
  const Case cases[] = {
      {"maxcycle=0", 1, "0", {limit}, {not_converged}, true,
       "No optimization was needed; the starting values were evaluated", -1},
      {"technique=em maxcycle=0", 1, "0", {limit}, {not_converged}, true, "The EM algorithm converged", -1},
      // With ADQTOL=0 every update moves some row's nodes: two runs end where they stand.
      {"maxcycle=2 adqtol=0", 1, "0", {limit}, {not_converged}, true, "Convergence criterion", 1},
      {"technique=em maxcycle=2 adqtol=0", 1, "0", {limit}, {not_converged}, true, "The EM algorithm converged", 1},
      {"maxiter=2", 1, "0", {not_converged, "the iteration limit was reached"}, {limit}, false, nullptr, -2},
      {"technique=em maxiter=3", 1, "0", {not_converged}, {limit, step_failed}, false, nullptr, -2},
      {"technique=em maxmfunc=1", 2, "2000", {step_failed, "the function call limit was reached"}, {}, false,
       nullptr, -2},
  };
  write("lsat6.csv", kLsat6);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    const ProgramRun run =
        run_program(std::string("proc vek data=lsat6 ") + c.options +
                    ";\n  var item1-item5;\n  freq count;\n  model item1-item5 / resfunc=twop;\nrun;\n");
    EXPECT_EQ(run.status, c.exit_status) << run.log;
    EXPECT_NE(run.log.find(std::string("ended with return code ") + c.step_return_code + "."), std::string::npos)
        << run.log;
    for (const std::string &message : c.said) EXPECT_NE(run.log.find(message), std::string::npos) << message;
    for (const std::string &message : c.not_said) EXPECT_EQ(run.log.find(message), std::string::npos) << message;
    if (c.reason != nullptr) {
      EXPECT_NE(run.listing.find(c.reason), std::string::npos) << run.listing;
    }
    if (c.largest_cycle > -2) {
      EXPECT_EQ(largest_cycle_shown(run.listing), c.largest_cycle) << run.listing;
    }
    const auto estimates = printed_estimates(run.listing);
    if (!c.estimates) {
      EXPECT_TRUE(estimates.empty()) << run.listing;
      EXPECT_EQ(run.listing.find("Fit Statistics"), std::string::npos) << run.listing;
      continue;
    }
    if (estimates.size() != 5u) {
      ADD_FAILURE() << "no estimates\n" << run.listing;
      continue;
    }
    std::vector<double> a, b;
    for (const auto &[item, estimate] : estimates) {
      b.push_back(estimate.first);
      a.push_back(estimate.second);
    }
    // The printed log likelihood is that of the printed estimates (the starting
    // values without a cycle), up to their five printed decimals.
    EXPECT_NEAR(value_after(run.listing, "Fit Statistics", "Log Likelihood"), marginal_log_likelihood(a, b), 0.01);
    // Every estimate has a positive standard error.
    std::istringstream rows(run.listing.substr(run.listing.find("Parameter Estimates")));
    for (std::string line; std::getline(rows, line);) {
      const std::vector<std::string> t = tokens(line);
      if (t.size() < 4 || t[0].rfind("item", 0) != 0) continue;
      char *end = nullptr;
      const double error = std::strtod(t[3].c_str(), &end);
      EXPECT_TRUE(*end == '\0' && error > 0.0) << line;
    }
  }
}

}  // namespace
