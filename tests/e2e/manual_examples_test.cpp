// The worked examples of the manual (docs/examples.md), run as they ship under
// examples/: each prints the log likelihood the manual quotes, and that value is
// the marginal log likelihood of the data at the estimates of the model data set
// the example writes, integrated here by the trapezoidal rule (so the printed log
// likelihood of the three-parameter fit is that of the data alone, without its
// priors).
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scores/out_fixture.h"

namespace {

using outtest::read_csv;
using CsvTable = outtest::Table;

struct ItemParameters {
  double guessing = 0, ceiling = 1;
  std::vector<double> intercepts;  // of slope * theta + intercept, one per boundary
  std::vector<double> slopes;      // one per factor
};

struct GroupParameters {
  std::map<std::string, ItemParameters> items;
  std::vector<double> mean;
  std::vector<std::vector<double>> cov;
};

// A fitted model as the model data set holds it (logit link, one or two factors).
struct FittedModel {
  std::vector<std::string> items, factors, group_values;
  std::map<std::string, std::vector<std::string>> categories;  // formatted values in category order
  std::vector<GroupParameters> groups;
  std::string link;
  int factor_index(const std::string &name) const {
    for (size_t f = 0; f < factors.size(); ++f)
      if (factors[f] == name) return static_cast<int>(f);
    return -1;
  }
};

FittedModel read_model(const std::string &path) {
  const CsvTable t = read_csv(path);
  const int gp = t.column("_GPNUM_"), type = t.column("_TYPE_"), sub = t.column("_SUBTYP_"), name = t.column("_NAME_"),
            var1 = t.column("_VAR1_"), var2 = t.column("_VAR2_"), est = t.column("_EST_");
  FittedModel m;
  for (const auto &r : t.rows) {
    const bool per_group = gp >= 0 && r[gp] != ".";
    if (r[type] == "FACTOR") m.factors.push_back(r[name]);
    if (r[type] == "MODEL" && r[name] == "LINK") m.link = r[var1];
    if (r[type] == "GPVAR" && r[sub] == "LEVINFO") m.group_values.push_back(r[var1]);
    if (r[type] == "VAR" && r[sub].empty() && !per_group) m.items.push_back(r[name]);
    if (r[type] == "VAR" && r[sub] == "LEVINFO") m.categories[r[name]].push_back(r[var1]);
  }
  m.groups.resize(m.group_values.empty() ? 1 : m.group_values.size());
  const size_t F = m.factors.size();
  for (GroupParameters &g : m.groups) {
    g.mean.assign(F, 0.0);
    g.cov.assign(F, std::vector<double>(F, 0.0));
  }
  for (const auto &r : t.rows) {
    if (r[type] != "PARM") continue;
    GroupParameters &g = m.groups[gp >= 0 ? static_cast<size_t>(std::stoi(r[gp])) : 0];
    const double value = std::stod(r[est]);
    const std::string &kind = r[sub];
    if (kind == "MEAN") {
      g.mean[static_cast<size_t>(m.factor_index(r[var1]))] = value;
    } else if (kind == "COV") {
      const size_t i = static_cast<size_t>(m.factor_index(r[var1])), j = static_cast<size_t>(m.factor_index(r[var2]));
      g.cov[i][j] = g.cov[j][i] = value;
    } else {
      ItemParameters &item = g.items[r[var1]];
      item.slopes.resize(F);
      if (kind == "GUESSING") item.guessing = value;
      if (kind == "CEILING") item.ceiling = value;
      if (kind == "INTERCEPT") item.intercepts.push_back(value);
      if (kind == "SLOPE") item.slopes[static_cast<size_t>(m.factor_index(r[var2]))] = value;
    }
  }
  return m;
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// P(category k | theta): two categories from the guessing and ceiling
// asymptotes, more as differences of the cumulative curves.
double category_probability(const ItemParameters &item, size_t categories, size_t k, const std::vector<double> &theta) {
  double linear = 0;
  for (size_t f = 0; f < theta.size(); ++f) linear += item.slopes[f] * theta[f];
  if (categories == 2) {
    const double upper = item.guessing + (item.ceiling - item.guessing) * logistic(linear + item.intercepts[0]);
    return k == 1 ? upper : 1.0 - upper;
  }
  const double above = k == 0 ? 1.0 : logistic(linear + item.intercepts[k - 1]);
  const double beyond = k + 1 == categories ? 0.0 : logistic(linear + item.intercepts[k]);
  return above - beyond;
}

// Sum over the groups and response patterns of frequency * log of the integral of
// the pattern's probability against the group's normal trait density: theta =
// mean + L z with L L' the covariance, z on a trapezoidal grid over [-8, 8] per
// factor. The integrand is analytic in a strip of half-width pi / (largest slope
// times the trait's spread) about the real axis, so the rule's error falls as
// exp(-2 pi width / step): far below the printed digits at these steps.
double marginal_log_likelihood(const FittedModel &m, const CsvTable &data, const std::string &freq,
                               const std::string &group) {
  const size_t F = m.factors.size();
  const double step = F == 1 ? 0.1 : 0.2;
  const int points = static_cast<int>(std::lround(16.0 / step)) + 1;
  std::vector<double> z(static_cast<size_t>(points)), w(static_cast<size_t>(points));
  for (int k = 0; k < points; ++k) {
    z[static_cast<size_t>(k)] = -8.0 + step * k;
    w[static_cast<size_t>(k)] = std::exp(-0.5 * z[static_cast<size_t>(k)] * z[static_cast<size_t>(k)]) /
                                std::sqrt(2.0 * M_PI) * step;
  }
  const int freq_column = freq.empty() ? -1 : data.column(freq);
  const int group_column = group.empty() ? -1 : data.column(group);
  double total = 0;
  for (size_t g = 0; g < m.groups.size(); ++g) {
    const GroupParameters &gm = m.groups[g];
    // Cholesky factor of the covariance (one or two factors).
    std::vector<std::vector<double>> L(F, std::vector<double>(F, 0.0));
    L[0][0] = std::sqrt(gm.cov[0][0]);
    if (F == 2) {
      L[1][0] = gm.cov[1][0] / L[0][0];
      L[1][1] = std::sqrt(gm.cov[1][1] - L[1][0] * L[1][0]);
    }
    std::vector<std::vector<double>> nodes;
    std::vector<double> weights;
    for (int a = 0; a < points; ++a)
      for (int b = 0; b < (F == 2 ? points : 1); ++b) {
        std::vector<double> theta(F);
        theta[0] = gm.mean[0] + L[0][0] * z[static_cast<size_t>(a)];
        if (F == 2) theta[1] = gm.mean[1] + L[1][0] * z[static_cast<size_t>(a)] + L[1][1] * z[static_cast<size_t>(b)];
        nodes.push_back(theta);
        weights.push_back(w[static_cast<size_t>(a)] * (F == 2 ? w[static_cast<size_t>(b)] : 1.0));
      }
    std::map<std::vector<int>, double> patterns;
    for (const auto &row : data.rows) {
      if (group_column >= 0 && row[static_cast<size_t>(group_column)] != m.group_values[g]) continue;
      std::vector<int> pattern;
      for (const std::string &item : m.items) {
        const std::string &value = row[static_cast<size_t>(data.column(item))];
        const std::vector<std::string> &values = m.categories.at(item);
        int k = -1;
        for (size_t c = 0; c < values.size(); ++c)
          if (values[c] == value) k = static_cast<int>(c);
        pattern.push_back(k);
      }
      patterns[pattern] += freq_column >= 0 ? std::stod(row[static_cast<size_t>(freq_column)]) : 1.0;
    }
    for (const auto &[pattern, count] : patterns) {
      double integral = 0;
      for (size_t n = 0; n < nodes.size(); ++n) {
        double p = weights[n];
        for (size_t i = 0; i < m.items.size(); ++i)
          if (pattern[i] >= 0)
            p *= category_probability(gm.items.at(m.items[i]), m.categories.at(m.items[i]).size(),
                                      static_cast<size_t>(pattern[i]), nodes[n]);
        integral += p;
      }
      total += count * std::log(integral);
    }
  }
  return total;
}

// The value after each "Log Likelihood" of the listing, in order.
std::vector<std::string> printed_log_likelihoods(const std::string &listing) {
  std::vector<std::string> values;
  const std::string label = "Log Likelihood";
  for (size_t at = listing.find(label); at != std::string::npos; at = listing.find(label, at + 1)) {
    std::istringstream line(listing.substr(at + label.size(), listing.find('\n', at) - at - label.size()));
    std::string value;
    line >> value;
    values.push_back(value);
  }
  return values;
}

// Estimate and standard error of the first PARM row of this kind, first variable
// and group ("." without groups).
std::pair<double, double> parameter(const std::string &path, const std::string &kind, const std::string &var1,
                                    const std::string &var2, const std::string &group = ".") {
  const CsvTable t = read_csv(path);
  const int gp = t.column("_GPNUM_");
  for (const auto &r : t.rows)
    if (r[static_cast<size_t>(t.column("_TYPE_"))] == "PARM" && r[static_cast<size_t>(t.column("_SUBTYP_"))] == kind &&
        r[static_cast<size_t>(t.column("_VAR1_"))] == var1 && r[static_cast<size_t>(t.column("_VAR2_"))] == var2 &&
        (gp < 0 || r[static_cast<size_t>(gp)] == group)) {
      const std::string &se = r[static_cast<size_t>(t.column("_STDERR_"))];
      return {std::stod(r[static_cast<size_t>(t.column("_EST_"))]), se == "." ? NAN : std::stod(se)};
    }
  return {NAN, NAN};
}

// The 2023 cohort's trait mean and variance get labels: free parameters when the
// model data set is read back.
void free_second_cohort(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string csv = text.str();
  for (const auto &[from, to] : {std::pair<std::string, std::string>{"\n1,PARM,MEAN,,", "\n1,PARM,MEAN,Mean2023,"},
                                 {"\n1,PARM,COV,,", "\n1,PARM,COV,Var2023,"}}) {
    const size_t at = csv.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    csv.replace(at, from.size(), to);
  }
  std::ofstream(path) << csv;
}

TEST_F(VekProgram, TheManualsExamplesPrintTheLogLikelihoodOfTheirEstimates) {
  struct Fit {
    const char *printed;  // as docs/examples.md quotes it
    const char *model;    // the model data set the step writes
  };
  struct Case {
    const char *program;
    std::vector<Fit> fits;  // one per step
    const char *data;
    const char *freq;
    const char *group;
  };
  const Case cases[] = {
      {"two_parameter", {{"-2466.6534", "lsat6_2pl"}}, "lsat6", "count", ""},
      {"three_parameter", {{"-7380.4818", "math_3pl"}, {"-7376.7825", "math_3pl_noprior"}}, "mathtest", "", ""},
      {"graded_survey", {{"-4104.2866", "survey_graded"}}, "survey", "", ""},
      {"two_groups", {{"-6985.1211", "cohorts"}}, "two_groups", "", "cohort"},
      {"two_groups_latent", {{"-6968.2825", "cohorts_fitted"}}, "two_groups", "", "cohort"},
      {"exploratory", {{"-4989.8926", "attitudes_efa"}}, "attitudes", "", ""},
      {"getting_started", {{"-2466.6534", "lsat6_model"}}, "lsat6", "count", ""},
  };
  const std::string examples = std::string(VEK_SOURCE_DIR) + "/examples";
  const std::string manual = read(std::string(VEK_SOURCE_DIR) + "/docs/examples.md");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    if (std::string(c.program) == "two_groups_latent") free_second_cohort(directory_ + "/cohorts.csv");
    const ProgramRun result =
        run("--lib EX=" + examples + "/data --work " + directory_ + " " + examples + "/" + c.program + ".vek");
    // 1: warnings about sparse pattern tables; errors would be 2.
    ASSERT_LE(result.status, 1) << result.log;
    EXPECT_EQ(result.log.find("ERROR"), std::string::npos) << result.log;
    const std::vector<std::string> printed = printed_log_likelihoods(result.listing);
    ASSERT_EQ(printed.size(), c.fits.size()) << result.listing;
    const CsvTable data = read_csv(examples + "/data/" + c.data + ".csv");
    for (size_t f = 0; f < c.fits.size(); ++f) {
      const Fit &fit = c.fits[f];
      EXPECT_EQ(printed[f], fit.printed) << result.listing;
      EXPECT_NE(manual.find(fit.printed), std::string::npos) << "docs/examples.md quotes " << fit.printed;
      // The integration of the fit is promised to 1e-6 relative; the printed value
      // is rounded to its last digit.
      const FittedModel model = read_model(directory_ + "/" + fit.model + ".csv");
      ASSERT_EQ(model.link, "LOGIT");
      const double recomputed = marginal_log_likelihood(model, data, c.freq, c.group);
      EXPECT_NEAR(recomputed, std::stod(fit.printed), 1e-6 * std::fabs(recomputed) + 5e-5) << fit.model;
    }
  }
  // Published: -2466.653 (Bock and Aitkin, 1981).
  EXPECT_NEAR(std::stod(cases[0].fits[0].printed), -2466.653, 5e-4);

  // Simulated values (examples/data/simulate.py): the 2023 cohort's trait has mean
  // 0.5 and variance 1.44 on the scale of the 2019 cohort's, which stays at 0 and 1;
  // the two attitude traits correlate 0.4.
  const std::string cohorts = directory_ + "/cohorts_fitted.csv";
  const auto mean = parameter(cohorts, "MEAN", "_Factor1", "", "1");
  const auto variance = parameter(cohorts, "COV", "_Factor1", "_Factor1", "1");
  EXPECT_NEAR(mean.first, 0.5, 3 * mean.second);
  EXPECT_NEAR(variance.first, 1.44, 3 * variance.second);
  EXPECT_EQ(parameter(cohorts, "MEAN", "_Factor1", "", "0").first, 0.0);
  EXPECT_EQ(parameter(cohorts, "COV", "_Factor1", "_Factor1", "0").first, 1.0);
  EXPECT_NEAR(parameter(directory_ + "/attitudes_efa.csv", "COV", "_Factor2", "_Factor1").first, 0.4, 0.1);
}

}  // namespace
