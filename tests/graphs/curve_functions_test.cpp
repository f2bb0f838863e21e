// The item curve functions against closed forms written here: the two-, three-
// and four-parameter logistic item information of Birnbaum (1968) and its
// normal-ogive counterpart, Samejima's graded items as differences of boundary
// curves with information sum (P')^2 / P, and the generalized partial credit
// item, whose information is a^2 times the variance of the category score
// (Muraki, 1993).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "include/missing_values.h"
#include "output/graphs/curve_functions.h"

namespace {

constexpr int kLogit = 0, kProbit = 1;

std::vector<ParamRecord> records(std::initializer_list<double> values) {
  std::vector<ParamRecord> out;
  for (double v : values) {
    ParamRecord r{};
    r.value = v;
    out.push_back(r);
  }
  return out;
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }
double normal_cdf_plain(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double normal_pdf_plain(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI); }

double item_information(int K, int link, double a, double theta, const std::vector<ParamRecord> &tau, double u,
                        double g) {
  double sum = 0;
  for (int k = 0; k < K; ++k) sum += curve_graded_category_information(k, K, link, a, theta, tau.data(), u, g);
  return sum;
}

const double kTraits[] = {-3.2, -0.5, 0.0, 0.9, 2.6};

TEST(CurveFunctions, TwoCategoryItemsMatchTheLogisticAndNormalOgiveForms) {
  struct Case {
    const char *what;
    int link;
    double a, tau, guessing, ceiling;
  };
  const Case cases[] = {
      {"2PL logit", kLogit, 1.5, 0.4, 0.0, 1.0},
      {"2PL logit, negative threshold", kLogit, 0.7, -1.2, 0.0, 1.0},
      {"2PL probit", kProbit, 1.1, 0.3, 0.0, 1.0},
      {"3PL logit", kLogit, 1.3, 0.5, 0.2, 1.0},
      {"4PL logit", kLogit, 1.8, -0.2, 0.15, 0.9},
      {"3PL probit", kProbit, 0.9, -0.4, 0.25, 1.0},
  };
  for (const Case &c : cases) {
    const std::vector<ParamRecord> tau = records({c.tau});
    for (double theta : kTraits) {
      SCOPED_TRACE(std::string(c.what) + " at theta " + std::to_string(theta));
      const double z = c.a * theta - c.tau;
      const double F = c.link == kLogit ? logistic(z) : normal_cdf_plain(z);
      const double p = c.guessing + (c.ceiling - c.guessing) * F;
      EXPECT_NEAR(curve_graded_category_probability(1, 2, c.link, c.a, theta, tau.data(), c.ceiling, c.guessing), p,
                  1e-14);
      EXPECT_NEAR(curve_graded_category_probability(0, 2, c.link, c.a, theta, tau.data(), c.ceiling, c.guessing),
                  1 - p, 1e-14);
      // P' = a (d - c) f(z); the information of a binary item is P'^2 / (P Q).
      double expected;
      if (c.link == kLogit) {
        // Birnbaum's form: a^2 (P - c)^2 (d - P)^2 / ((d - c)^2 P Q).
        expected = c.a * c.a * std::pow(p - c.guessing, 2) * std::pow(c.ceiling - p, 2) /
                   (std::pow(c.ceiling - c.guessing, 2) * p * (1 - p));
      } else {
        const double slope = c.a * (c.ceiling - c.guessing) * normal_pdf_plain(z);
        expected = slope * slope / (p * (1 - p));
      }
      EXPECT_NEAR(item_information(2, c.link, c.a, theta, tau, c.ceiling, c.guessing), expected, 1e-12 * (1 + expected));
    }
  }
}

TEST(CurveFunctions, GradedItemsAreDifferencesOfBoundaryCurves) {
  const std::vector<ParamRecord> tau = records({-1.4, 0.1, 1.3});
  const double a = 1.7;
  for (int link : {kLogit, kProbit}) {
    for (double theta : kTraits) {
      SCOPED_TRACE("link " + std::to_string(link) + " at theta " + std::to_string(theta));
      // Boundary curves: P*_j, the probability of a category above j.
      double boundary[5], derivative[5];
      boundary[0] = 1, derivative[0] = 0, boundary[4] = 0, derivative[4] = 0;
      for (int j = 0; j < 3; ++j) {
        const double z = a * theta - tau[static_cast<size_t>(j)].value;
        boundary[j + 1] = link == kLogit ? logistic(z) : normal_cdf_plain(z);
        derivative[j + 1] = a * (link == kLogit ? boundary[j + 1] * (1 - boundary[j + 1]) : normal_pdf_plain(z));
      }
      double expected_information = 0, total = 0;
      for (int k = 0; k < 4; ++k) {
        const double p = boundary[k] - boundary[k + 1];
        const double dp = derivative[k] - derivative[k + 1];
        const double got = curve_graded_category_probability(k, 4, link, a, theta, tau.data(), 1.0, 0.0);
        EXPECT_NEAR(got, p, 1e-14) << "category " << k;
        total += got;
        expected_information += dp * dp / p;
      }
      EXPECT_NEAR(total, 1.0, 1e-14);
      EXPECT_NEAR(item_information(4, link, a, theta, tau, 1.0, 0.0), expected_information, 1e-12);
    }
  }
}

TEST(CurveFunctions, PartialCreditItemsFollowTheDivideByTotalForm) {
  const std::vector<ParamRecord> steps = records({0.3, -0.8, 0.9});
  const double a = 1.2, g = 0.0, u = 1.0;
  const int K = 3;
  for (double theta : kTraits) {
    SCOPED_TRACE("theta " + std::to_string(theta));
    // exp of the running sums of a theta - tau_j, normalised.
    double numerators[K], sum = 0, running = 0;
    for (int k = 0; k < K; ++k) {
      running += a * theta - steps[static_cast<size_t>(k)].value;
      numerators[k] = std::exp(running);
      sum += numerators[k];
    }
    double mean = 0, square = 0, information = 0;
    for (int k = 0; k < K; ++k) {
      const double p = numerators[k] / sum;
      EXPECT_NEAR(curve_partial_credit_category_probability(k, K, a, theta, steps.data(), u, g), p, 1e-14);
      mean += k * p;
      square += k * k * p;
      information += curve_partial_credit_category_information(k, K, a, theta, steps.data(), u, g);
    }
    EXPECT_NEAR(information, a * a * (square - mean * mean), 1e-12);
  }
}

TEST(CurveFunctions, OverflowGuardsGiveMissingOrBoundedValues) {
  // s K above the exponent limit: every partial credit category is missing.
  const std::vector<ParamRecord> steps = records({0.0, 0.0, 0.0});
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(is_missing(curve_partial_credit_category_probability(k, 3, 1.0, 300.0, steps.data(), 1.0, 0.0)));
    EXPECT_TRUE(is_missing(curve_partial_credit_category_information(k, 3, 1.0, 300.0, steps.data(), 1.0, 0.0)));
  }
  // Logit with |z| at the limit: F is the smallest double or 1 and the density 0,
  // so the probabilities stay in [0, 1] and the information is 0, not NaN.
  const std::vector<ParamRecord> tau = records({0.0});
  EXPECT_EQ(curve_graded_category_probability(0, 2, kLogit, 1.0, 800.0, tau.data(), 1.0, 0.0), DBL_MIN);
  EXPECT_EQ(curve_graded_category_probability(1, 2, kLogit, 1.0, -800.0, tau.data(), 1.0, 0.0), DBL_MIN);
  EXPECT_EQ(curve_graded_category_probability(0, 2, kLogit, 1.0, -800.0, tau.data(), 1.0, 0.0), 1.0);
  for (double theta : {800.0, -800.0}) EXPECT_EQ(item_information(2, kLogit, 1.0, theta, tau, 1.0, 0.0), 0.0);
  // The upper tail changes form above z = 5; both sides of the switch agree on
  // the probability scale (1 - F(5) itself carries the rounding of 1 - F).
  const std::vector<ParamRecord> at = records({5.0});
  const std::vector<ParamRecord> above = records({std::nextafter(5.0, 6.0)});
  for (int link : {kLogit, kProbit}) {
    const double p_at = curve_graded_category_probability(1, 2, link, 1.0, 0.0, at.data(), 1.0, 0.0);
    const double p_above = curve_graded_category_probability(1, 2, link, 1.0, 0.0, above.data(), 1.0, 0.0);
    EXPECT_NEAR(p_above, p_at, 1e-15) << "link " << link;
  }
}

}  // namespace
