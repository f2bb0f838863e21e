// MAP and ML scores written to OUT=, after a fit and in score-only mode, must solve
// their score equation: the derivative in theta of the log likelihood (plus the
// log prior for MAP), written out here from the exact estimates OUTMODEL= wrote,
// is below 1e-6 at every written score.
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/lsat7_data.h"
#include "tests/scores/model_parameters.h"
#include "tests/scores/out_fixture.h"

namespace {

using outtest::OutDataSet;
using outtest::Table;

double logistic(double z) { return 1 / (1 + std::exp(-z)); }
double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
double normal_pdf(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI); }

// One-factor items as the model data set describes them: slope a and intercepts
// b_k of categories k = 0, 1, ...; cumulative items have P(X > k) = G(a theta + b_k)
// under the logistic or normal G, partial-credit items P(X = k) proportional to
// exp(sum_{i=1..k} (a theta + b_i)).
struct Item {
  double a;
  std::vector<double> b;
};

// d/dtheta log P(x | theta).
double item_score(const Item &item, int x, double theta, bool probit, bool partial_credit) {
  const int K = static_cast<int>(item.b.size()) + (partial_credit ? 0 : 1);
  if (partial_credit) {
    double e[16], sum = 0, log_e = 0;
    for (int k = 0; k < K; ++k) {
      if (k > 0) log_e += item.a * theta + item.b[static_cast<size_t>(k)];
      e[k] = std::exp(log_e);
      sum += e[k];
    }
    double mean = 0;
    for (int k = 0; k < K; ++k) mean += k * e[k] / sum;
    return item.a * (x - mean);
  }
  auto G = [&](double z) { return probit ? normal_cdf(z) : logistic(z); };
  auto g = [&](double z) { return probit ? normal_pdf(z) : logistic(z) * (1 - logistic(z)); };
  // P(X > k - 1) - P(X > k), the ends 1 and 0.
  const bool top = x == K - 1, bottom = x == 0;
  const double upper = bottom ? 1 : G(item.a * theta + item.b[static_cast<size_t>(x - 1)]);
  const double lower = top ? 0 : G(item.a * theta + item.b[static_cast<size_t>(x)]);
  const double d_upper = bottom ? 0 : item.a * g(item.a * theta + item.b[static_cast<size_t>(x - 1)]);
  const double d_lower = top ? 0 : item.a * g(item.a * theta + item.b[static_cast<size_t>(x)]);
  return (d_upper - d_lower) / (upper - lower);
}

// Graded items from P(X > k) = logistic(a theta - d_k), or partial-credit items from
// P(X = k) proportional to exp(sum_{i<=k} (a theta - d_i)); four categories each.
std::string simulated_items(bool partial_credit, int persons, uint64_t seed) {
  const double slopes[5] = {1.2, 0.8, 1.6, 1.0, 2.0};
  const double steps[3] = {-1.0, 0.2, 1.1};
  std::mt19937_64 engine(seed);
  auto uniform = [&] { return (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53; };
  std::ostringstream out;
  out << "y1,y2,y3,y4,y5\n";
  for (int n = 0; n < persons; ++n) {
    const double theta = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
    for (int j = 0; j < 5; ++j) {
      const double shift = 0.3 * (j - 2);
      double p[4];
      if (partial_credit) {
        double sum = 0, log_e = 0;
        for (int k = 0; k < 4; ++k) {
          if (k > 0) log_e += slopes[j] * theta - steps[k - 1] - shift;
          p[k] = std::exp(log_e);
          sum += p[k];
        }
        for (double &v : p) v /= sum;
      } else {
        double above = 1;
        for (int k = 0; k < 4; ++k) {
          const double next = k < 3 ? logistic(slopes[j] * theta - steps[k] - shift) : 0;
          p[k] = above - next;
          above = next;
        }
      }
      double u = uniform();
      int k = 0;
      while (k < 3 && u > p[k]) u -= p[k++];
      out << (j ? "," : "") << k;
    }
    out << "\n";
  }
  return out.str();
}

TEST_F(OutDataSet, EveryWrittenMapAndMlScoreSolvesItsScoreEquation) {
  struct Case {
    const char *name;
    const char *data;       // data set name
    const char *fit;        // the fit's options, or empty to score with the model of the case before
    const char *method;
    bool probit, partial_credit;
  };
  const Case cases[] = {
      {"two-parameter logistic, MAP", "lsat7", "resfunc=twop", "map", false, false},
      {"two-parameter logistic, ML", "lsat7", "resfunc=twop", "ml", false, false},
      {"two-parameter normal ogive, ML", "lsat7", "resfunc=twop link=probit", "ml", true, false},
      {"graded, MAP", "graded", "resfunc=graded", "map", false, false},
      {"graded from the stored model, MAP", "graded", "", "map", false, false},
      {"graded from the stored model, ML", "graded", "", "ml", false, false},
      {"partial credit, ML", "gpc", "resfunc=gpc", "ml", false, true},
      {"partial credit, MAP", "gpc", "resfunc=gpc", "map", false, true},
  };
  write("lsat7.csv", kLsat7);
  write("graded.csv", simulated_items(false, 300, 17));
  write("gpc.csv", simulated_items(true, 300, 19));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = c.data;
    const std::string statements = data == "lsat7" ? "  var item1-item5;\n  freq count;\n" : "  var y1-y5;\n";
    const ProgramRun run =
        run_program(*c.fit != '\0'
                        ? "proc vek data=" + data + " noprint outmodel=model out=scores scoremethod=" + c.method +
                              " " + c.fit + ";\n" + statements + "run;\n"
                        : "proc vek data=" + data + " inmodel(score)=model out=scores scoremethod=" + c.method +
                              ";\nrun;\n");
    ASSERT_LE(run.status, 1) << run.log;
    const ModelParameters model(directory_ + "/model.csv");
    ASSERT_FALSE(model.empty()) << run.log;
    const Table scores = out("scores");
    const int J = 5;
    std::vector<Item> items(J);
    std::vector<std::string> names(J);
    for (int j = 0; j < J; ++j) {
      names[j] = (data == "lsat7" ? "item" : "y") + std::to_string(j + 1);
      items[j].a = model.get("SLOPE", names[j], "_Factor1");
      for (int k = 0;; ++k) {
        const double b = model.get("INTERCEPT", names[j], std::to_string(k));
        if (std::isnan(b)) break;
        items[j].b.push_back(b);
      }
    }
    const double mean = model.get("MEAN", "_Factor1"), variance = model.get("COV", "_Factor1", "_Factor1");
    int checked = 0;
    for (size_t r = 0; r < scores.rows.size(); ++r) {
      const double theta = scores.number(r, "_Factor1");
      ASSERT_FALSE(std::isnan(theta)) << "row " << r;
      if (std::string(c.method) == "ml" && std::fabs(theta) == 99) continue;  // no finite maximum
      double gradient = std::string(c.method) == "map" ? -(theta - mean) / variance : 0;
      for (int j = 0; j < J; ++j)
        gradient += item_score(items[j], static_cast<int>(scores.number(r, names[j])), theta, c.probit,
                               c.partial_credit);
      EXPECT_LT(std::fabs(gradient), 1e-6) << "row " << r << ", score " << theta;
      ++checked;
    }
    EXPECT_GT(checked, 20);
  }
}

}  // namespace
