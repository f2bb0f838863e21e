// Item probability kernels against closed forms written here, derivatives against
// central differences of those closed forms, category sums, and extreme arguments.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/engine_state.h"
#include "engine/kernels/item_kernels.h"

namespace {

// Parameter layout of the test items: c, d, the intercepts, then the slopes.
struct TestItem {
  // Cumulative items carry categories - 1 intercepts and partial credit items one per category,
  // because the two reference functions read them that way.
  int categories;
  int link;  // LINK_LOGIT or LINK_PROBIT
  int factors;
  std::vector<double> parameters;
  // These hold positions in parameters, not values. Two entries may hold the same position, which
  // is how one parameter comes to serve two slopes.
  std::vector<int32_t> intercepts, slopes;
  std::vector<int32_t> code_map;
  // Points into the vectors above, so a copied TestItem would still refer to the vectors of its
  // source. The tests build items in place and pass them by reference or pointer.
  KernelItem kernel{};

  // Appends the values behind c and d and records where each one lands. Three taus and two slopes
  // give intercepts {2, 3, 4}, slopes {5, 6} and a count of 7.
  TestItem(int K, int link_code, double c, double d, std::vector<double> taus, std::vector<double> a)
      : categories(K), link(link_code), factors(static_cast<int>(a.size())) {
    parameters = {c, d};
    for (double t : taus) {
      intercepts.push_back(static_cast<int32_t>(parameters.size()));
      parameters.push_back(t);
    }
    for (double s : a) {
      slopes.push_back(static_cast<int32_t>(parameters.size()));
      parameters.push_back(s);
    }
    // The kernel view is filled last: a push_back can move a vector's storage, so data() is taken
    // after both index lists are complete.
    kernel.categories = K;
    kernel.intercepts = intercepts.data();
    kernel.link = link;
    kernel.slopes = slopes.data();
    // Positions of c and d in parameters, not their values. Tests that reorder the vector have to
    // set these two again.
    kernel.guessing = 0;
    kernel.ceiling = 1;
  }
  // Includes c and d. Passed as the free count, it makes every parameter of the item free, since
  // numbers at or above that count are fixed.
  int count() const { return static_cast<int>(parameters.size()); }
};

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }
// Normal distribution function through erfc, which keeps its relative accuracy far in the lower
// tail, where 1 + erf would cancel to zero.
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Cumulative model written from its definition: the lowest category carries
// 1 - d, the highest c, and d - c scales both outer categories.
double reference_cumulative(const TestItem &item, const std::vector<double> &p, const std::vector<double> &theta,
                            int k) {
  // G rises with its argument and satisfies G(-z) = 1 - G(z) for both links, which lets the
  // highest category below be written as G(s - tau) and not as a difference from one.
  auto G = [&](double z) { return item.link == LINK_PROBIT ? phi(z) : logistic(z); };
  double s = 0.0;
  for (int f = 0; f < item.factors; ++f) s += p[item.slopes[f]] * theta[f];
  const int K = item.categories;
  const double c = p[0], d = p[1];
  auto tau = [&](int j) { return p[item.intercepts[j]]; };
  // With two categories the outer terms add up to (1 - d) + c + (d - c) = 1 for any c and d. With
  // more, the middle categories are not scaled by d - c, so the total is one only when d - c is 1;
  // the graded items here therefore use c = 0 and d = 1.
  if (k == 0) return 1.0 - d + (d - c) * G(tau(0) - s);
  if (k == K - 1) return c + (d - c) * G(s - tau(K - 2));
  // Needs ascending intercepts: with tau(k) below tau(k - 1) the difference would turn negative
  // and its logarithm would be NaN in the difference quotients.
  return G(tau(k) - s) - G(tau(k - 1) - s);
}

// Partial credit model from its definition, in long double.
double reference_partial_credit(const TestItem &item, const std::vector<double> &p,
                                const std::vector<double> &theta, int r) {
  long double s = 0.0L;
  for (int f = 0; f < item.factors; ++f) s += p[item.slopes[f]] * theta[f];
  long double b = 0.0L, total = 0.0L, matched = 0.0L;
  for (int k = 0; k < item.categories; ++k) {
    // b is a running sum, so the intercept of category k enters the exponents of k and of every
    // later category. The first one enters all of them and divides out of the ratio.
    b += p[item.intercepts[k]];
    // For intercepts 5.0 and 0.35, slope 1 and theta 0.9 the exponents are 0.9 - 5.0 = -4.1 and
    // 1.8 - 5.35 = -3.55. Their gap, 0.55, equals 0.9 - 0.35, so the first intercept has no
    // effect.
    const long double e = std::exp(static_cast<long double>(k + 1) * s - b);
    total += e;
    if (k == r) matched = e;
  }
  return static_cast<double>(p[0] + (p[1] - p[0]) * (matched / total));
}

using Reference = std::function<double(const std::vector<double> &, const std::vector<double> &)>;

// Central differences of log P in the parameters (first and second order).
std::vector<double> log_gradient_fd(const Reference &f, std::vector<double> p, const std::vector<double> &theta) {
  // The truncation error is of order h squared, 1e-10, and rounding adds about 1e-16 / 1e-5 =
  // 1e-11. Both stay well below the 1e-7 the gradient checks allow.
  const double h = 1e-5;
  std::vector<double> g(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    const double keep = p[i];
    p[i] = keep + h;
    const double up = std::log(f(p, theta));
    p[i] = keep - h;
    const double down = std::log(f(p, theta));
    // Put back from the saved value, not by adding h again, so that no rounding residue reaches
    // the differences of the next parameter.
    p[i] = keep;
    g[i] = (up - down) / (2 * h);
  }
  return g;
}

double log_second_fd(const Reference &f, std::vector<double> p, const std::vector<double> &theta, size_t i,
                     size_t j) {
  // Rounding is divided by 4 h^2, so the step is wider than for the gradient: an error of 1e-16
  // grows to about 2.5e-9 here, but would reach 2.5e-7 with h = 1e-5.
  const double h = 1e-4;
  // For i == j both shifts fall on the same entry: the mixed terms return to the centre and the
  // outer ones sit at +2h and -2h. The formula then becomes the ordinary second difference with
  // step 2h, whose divisor is also 4 h^2.
  auto at = [&](double di, double dj) {
    std::vector<double> q = p;
    q[i] += di;
    q[j] += dj;
    return std::log(f(q, theta));
  };
  return (at(h, h) - at(h, -h) - at(-h, h) + at(-h, -h)) / (4 * h * h);
}

// Position in a symmetric matrix stored as its lower triangle, row by row. The order of the
// arguments does not matter: (2, 1) and (1, 2) both give 2 * 3 / 2 + 1 = 4.
size_t packed(size_t i, size_t j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }

// Owns the buffers that the EM kernels add into and exposes them through work. They start at zero,
// so a fresh Node per category holds the terms of that category alone.
struct Node {
  std::vector<double> first, gradient, second, products;
  NodeWork work{};
  // n is the number of free parameters. The two matrices are packed triangles, so n = 3 needs 6
  // entries each.
  explicit Node(int n)
      : first(n, 0.0), gradient(n, 0.0), second(n * (n + 1) / 2, 0.0), products(n * (n + 1) / 2, 0.0) {
    // work refers to this object's own vectors, so a copy of a Node would write into the buffers
    // of the original.
    work.first_derivatives = first.data();
    work.node_gradient = gradient.data();
    work.node_second_derivatives = second.data();
    work.node_products = products.data();
  }
};

TEST(CumulativeKernel, ProbabilitiesMatchClosedForms) {
  struct Case {
    const char *what;
    int K, link;
    double c, d;
    std::vector<double> taus, slopes, theta;
  };
  const Case cases[] = {
      {"2PL logit", 2, LINK_LOGIT, 0.0, 1.0, {0.3}, {1.2}, {0.7}},
      {"3PL logit", 2, LINK_LOGIT, 0.2, 1.0, {-0.4}, {0.8}, {-1.1}},
      {"4PL probit", 2, LINK_PROBIT, 0.15, 0.9, {0.5}, {1.5}, {0.2}},
      {"graded logit, two factors", 4, LINK_LOGIT, 0.0, 1.0, {-1.0, 0.2, 1.4}, {0.9, 0.6}, {0.3, -0.8}},
      {"graded probit", 5, LINK_PROBIT, 0.0, 1.0, {-1.5, -0.5, 0.4, 1.3}, {1.1}, {0.25}},
  };
  for (const Case &cs : cases) {
    TestItem item(cs.K, cs.link, cs.c, cs.d, cs.taus, cs.slopes);
    // Two kernels compute the same probability by separate entry points, and both are held to the
    // closed form, so they cannot drift apart unnoticed.
    for (int k = 0; k < cs.K; ++k) {
      const double expected = reference_cumulative(item, item.parameters, cs.theta, k);
      std::vector<double> g(item.count(), 0.0);
      const double by_gradient_kernel = item_prob_cumulative_param_gradient(
          item.kernel, k, item.parameters.data(), g.data(), cs.theta.data(), item.factors, item.count(), false);
      // Three entries hold the packed 2 by 2 matrix of second derivatives in theta, enough for the
      // largest number of factors among the cases.
      std::vector<double> slopes(item.factors), ig(item.factors), tg(item.factors), th(3);
      const double by_theta_kernel =
          item_prob_cumulative_theta(item.kernel, k, item.parameters.data(), slopes.data(), ig.data(), tg.data(),
                                     th.data(), cs.theta.data(), item.factors, item.count(), false, false);
      EXPECT_NEAR(by_gradient_kernel, expected, 1e-14) << cs.what << " category " << k;
      EXPECT_NEAR(by_theta_kernel, expected, 1e-14) << cs.what << " category " << k;
      // The slopes come back even though no derivatives are asked for. They are copied parameters
      // rather than computed values, hence the exact comparison.
      for (int f = 0; f < item.factors; ++f) EXPECT_EQ(slopes[f], cs.slopes[f]);
    }
  }
  // The guessing value only enters the highest category: 0.8 G(tau - s) below.
  TestItem three(2, LINK_LOGIT, 0.2, 1.0, {0.1}, {1.0});
  const std::vector<double> theta{0.5};
  std::vector<double> g(three.count());
  // Here s = 0.5 and tau = 0.1, so G(-0.4) is about 0.4013 and the lowest category comes to about
  // 0.321, leaving 0.679 for the highest.
  EXPECT_NEAR(item_prob_cumulative_param_gradient(three.kernel, 0, three.parameters.data(), g.data(), theta.data(), 1,
                                                  three.count(), false),
              0.8 * logistic(0.1 - 0.5), 1e-15);
}

TEST(CumulativeKernel, CategoriesSumToOne) {
  for (int link : {LINK_LOGIT, LINK_PROBIT}) {
    TestItem graded(5, link, 0.0, 1.0, {-2.0, -0.7, 0.3, 1.8}, {1.3, -0.4});
    TestItem four(2, link, 0.25, 0.85, {0.4}, {2.0, 0.5});
    for (TestItem *item : {&graded, &four})
      for (double t : {-40.0, -6.0, -1.0, 0.0, 0.9, 5.5, 40.0}) {
        // The second coordinate has the opposite sign, so the graded item's slope of -0.4
        // reinforces the first: s = 1.3 t + 0.2 t = 1.5 t. At t = 40 that is 60, where nearly all
        // the probability lies in one outer category.
        const std::vector<double> theta{t, -0.5 * t};
        double total = 0.0;
        for (int k = 0; k < item->categories; ++k) {
          std::vector<double> g(item->count());
          const double p = item_prob_cumulative_param_gradient(item->kernel, k, item->parameters.data(), g.data(),
                                                               theta.data(), 2, item->count(), false);
          // A middle category is a difference of two nearly equal values at such points, and
          // rounding must not push it below zero.
          EXPECT_GE(p, 0.0);
          EXPECT_FALSE(std::isnan(p));
          total += p;
        }
        EXPECT_NEAR(total, 1.0, 1e-13) << "theta " << t;
      }
  }
}

TEST(CumulativeKernel, UpperTailsKeepTheirDigits) {
  // Highest category at z = tau - s = 30: 1 - G(30) would be 0 or noise.
  struct Case {
    int link;
    double expected;  // upper tail at 30: 1/(1+e^30); Q(30) from the complementary error function
  };
  const Case cases[] = {{LINK_LOGIT, 1.0 / (1.0 + std::exp(30.0))}, {LINK_PROBIT, 0.5 * std::erfc(30.0 / std::sqrt(2.0))}};
  for (const Case &cs : cases) {
    // The slope is 1 and theta is 0, so s vanishes and z is the intercept itself.
    TestItem item(2, cs.link, 0.0, 1.0, {30.0}, {1.0});
    const std::vector<double> theta{0.0};
    std::vector<double> slopes(1), ig(1), g(1), h(1);
    const double p = item_prob_cumulative_theta(item.kernel, 1, item.parameters.data(), slopes.data(), ig.data(),
                                                g.data(), h.data(), theta.data(), 1, item.count(), false, false);
    // Compared as a ratio because the logit tail is about 9.4e-14 and the probit tail far smaller
    // still. An absolute tolerance of 1e-12 would accept a plain zero.
    EXPECT_NEAR(p / cs.expected, 1.0, 1e-12);
    // A middle category beyond the switch: G(-z0) - G(-z1).
    TestItem graded(3, cs.link, 0.0, 1.0, {30.0, 31.0}, {1.0});
    const double middle = item_prob_cumulative_theta(graded.kernel, 1, graded.parameters.data(), slopes.data(),
                                                     ig.data(), g.data(), h.data(), theta.data(), 1, graded.count(),
                                                     false, false);
    // The reference subtracts two small upper tails, for the logit about 9.4e-14 - 3.4e-14.
    // Subtracting two values of G next to one would leave hardly any correct digits.
    const double expected_middle = cs.link == LINK_PROBIT
                                       ? 0.5 * (std::erfc(30.0 / std::sqrt(2.0)) - std::erfc(31.0 / std::sqrt(2.0)))
                                       : 1.0 / (1.0 + std::exp(30.0)) - 1.0 / (1.0 + std::exp(31.0));
    EXPECT_NEAR(middle / expected_middle, 1.0, 1e-11);
  }
}

TEST(CumulativeKernel, ExtremeArgumentsStayWithinTheAsymptotes) {
  for (int link : {LINK_LOGIT, LINK_PROBIT}) {
    TestItem item(2, link, 0.2, 0.9, {0.0}, {3.0});
    // With a slope of 3, s is already 900 in size at the milder points, and e^900 is beyond the
    // range of a double.
    for (double t : {-1e6, -300.0, 300.0, 1e6}) {
      const std::vector<double> theta{t};
      std::vector<double> slopes(1), ig(1), g(1, 0.0), h(1, 0.0);
      const double low = item_prob_cumulative_theta(item.kernel, 0, item.parameters.data(), slopes.data(), ig.data(),
                                                    g.data(), h.data(), theta.data(), 1, item.count(), true, true);
      const double high = item_prob_cumulative_theta(item.kernel, 1, item.parameters.data(), slopes.data(),
                                                     ig.data(), g.data(), h.data(), theta.data(), 1, item.count(),
                                                     true, true);
      // Both calls add to the same g and h, and a NaN survives every later addition, so one check
      // covers both categories.
      EXPECT_FALSE(std::isnan(g[0]) || std::isnan(h[0]));
      // Far below the item the correct answer is a guess; far above it the ceiling.
      EXPECT_NEAR(high, t < 0 ? 0.2 : 0.9, 1e-15);
      // When G(tau - s) is 1 the lowest category is 0.1 + 0.7 = 0.8; when it is 0 only 1 - d = 0.1
      // remains.
      EXPECT_NEAR(low, t < 0 ? 0.8 : 0.1, 1e-15);
    }
  }
}

TEST(CumulativeKernel, ThetaDerivativesMatchCentralDifferences) {
  const std::vector<double> theta{0.4, -0.9};
  for (int link : {LINK_LOGIT, LINK_PROBIT}) {
    TestItem graded(4, link, 0.0, 1.0, {-1.2, 0.1, 1.0}, {1.4, 0.7});
    TestItem four(2, link, 0.1, 0.95, {-0.3}, {0.9, -1.3});
    for (TestItem *item : {&graded, &four})
      for (int k = 0; k < item->categories; ++k) {
        // g and h start from nonzero values so that a kernel that overwrites them, rather than
        // adding, fails the checks below. ig starts at zero and is compared directly.
        std::vector<double> slopes(2), ig(2), g(2, 0.5), h(3, 0.25);
        item_prob_cumulative_theta(item->kernel, k, item->parameters.data(), slopes.data(), ig.data(), g.data(),
                                   h.data(), theta.data(), 2, item->count(), true, true);
        auto log_p = [&](double d0, double d1) {
          return std::log(reference_cumulative(*item, item->parameters, {theta[0] + d0, theta[1] + d1}, k));
        };
        // The second differences divide by e2 squared, so they take the wider step for the same
        // rounding reason as log_second_fd.
        const double e = 1e-5, e2 = 1e-4;
        const double g0 = (log_p(e, 0) - log_p(-e, 0)) / (2 * e);
        const double g1 = (log_p(0, e) - log_p(0, -e)) / (2 * e);
        // The kernel adds to what the buffers held (0.5 and 0.25).
        EXPECT_NEAR(ig[0], g0, 1e-7);
        EXPECT_NEAR(g[0] - 0.5, g0, 1e-7);
        EXPECT_NEAR(g[1] - 0.5, g1, 1e-7);
        const double h00 = (log_p(e2, 0) - 2 * log_p(0, 0) + log_p(-e2, 0)) / (e2 * e2);
        const double h11 = (log_p(0, e2) - 2 * log_p(0, 0) + log_p(0, -e2)) / (e2 * e2);
        const double h10 = (log_p(e2, e2) - log_p(e2, -e2) - log_p(-e2, e2) + log_p(-e2, -e2)) / (4 * e2 * e2);
        // h is the packed lower triangle: entry 0 is the first factor with itself, 1 the mixed
        // term and 2 the second factor with itself.
        EXPECT_NEAR(h[0] - 0.25, h00, 2e-5) << "link " << link << " category " << k;
        EXPECT_NEAR(h[1] - 0.25, h10, 2e-5);
        EXPECT_NEAR(h[2] - 0.25, h11, 2e-5);
      }
  }
}

TEST(CumulativeKernel, ParameterGradientMatchesCentralDifferences) {
  const std::vector<double> theta{-0.6, 1.1};
  for (int link : {LINK_LOGIT, LINK_PROBIT}) {
    TestItem graded(4, link, 0.0, 1.0, {-1.0, 0.3, 1.2}, {1.1, 0.5});
    TestItem four(2, link, 0.2, 0.9, {0.4}, {1.3, 0.8});
    for (TestItem *item : {&graded, &four})
      for (int k = 0; k < item->categories; ++k) {
        // Binds the item and the category so that the difference helpers see a function of
        // parameters and theta alone. The captures are references, so it must not outlive this
        // pass of the loop.
        const Reference f = [&](const std::vector<double> &p, const std::vector<double> &t) {
          return reference_cumulative(*item, p, t, k);
        };
        // For the graded item the step takes c to -1e-5 and d to 1 + 1e-5. Theta is moderate, so
        // every category stays far above that size and the logarithms are finite.
        const std::vector<double> expected = log_gradient_fd(f, item->parameters, theta);
        std::vector<double> g(item->count(), 0.0);
        item_prob_cumulative_param_gradient(item->kernel, k, item->parameters.data(), g.data(), theta.data(), 2,
                                            item->count(), true);
        for (int i = 0; i < item->count(); ++i)
          EXPECT_NEAR(g[i], expected[i], 1e-7) << "link " << link << " category " << k << " p" << i;
      }
  }
}

TEST(CumulativeKernel, OnlyFreeParametersReceiveDerivatives) {
  TestItem item(2, LINK_LOGIT, 0.2, 1.0, {0.1}, {1.0});
  const std::vector<double> theta{0.3};
  // Free count 3: c, d and the intercept are free, the slope is fixed.
  std::vector<double> g(3, 0.0);
  // g has exactly as many entries as there are free parameters, so a derivative written for the
  // slope, parameter 3, would land outside it.
  item_prob_cumulative_param_gradient(item.kernel, 1, item.parameters.data(), g.data(), theta.data(), 1, 3, true);
  const Reference f = [&](const std::vector<double> &p, const std::vector<double> &t) {
    return reference_cumulative(item, p, t, 1);
  };
  const std::vector<double> expected = log_gradient_fd(f, item.parameters, theta);
  // expected also has an entry for the slope; the loop stops before it.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(g[i], expected[i], 1e-7);
}

TEST(CumulativeKernel, EmKernelSecondDerivativesMatchCentralDifferences) {
  // The node accumulators hold sum (d2P / P) and sum (dlogP dlogP'): their
  // difference is the Hessian of log P, and the products are the outer product of
  // the gradient.
  const std::vector<double> theta{0.7, -0.4};
  for (int link : {LINK_LOGIT, LINK_PROBIT}) {
    TestItem graded(4, link, 0.0, 1.0, {-0.8, 0.2, 1.5}, {1.2, 0.6});
    TestItem four(2, link, 0.15, 0.9, {0.3}, {1.1, -0.7});
    for (TestItem *item : {&graded, &four}) {
      // The graded item's c and d are fixed (numbers at or above the free count).
      const int first_free = item == &graded ? 2 : 0;
      std::vector<double> p = item->parameters;
      // Maps a position in the item's own layout to one in vec, where the free parameters must
      // come first. For the graded item the intercepts become 0 to 2, the slopes 3 and 4, and c
      // and d move to 5 and 6 with n = 5. The other item has nothing fixed and keeps its order.
      std::vector<int32_t> remap(item->count());
      std::vector<double> vec;
      for (int i = first_free; i < item->count(); ++i) {
        remap[i] = static_cast<int32_t>(vec.size());
        vec.push_back(p[i]);
      }
      for (int i = 0; i < first_free; ++i) {
        remap[i] = static_cast<int32_t>(vec.size());
        vec.push_back(p[i]);
      }
      const int n = item->count() - first_free;
      std::vector<int32_t> taus, slopes;
      for (int32_t t : item->intercepts) taus.push_back(remap[t]);
      for (int32_t s : item->slopes) slopes.push_back(remap[s]);
      // Only this copy is redirected to the new numbering. The item keeps its own layout, which
      // the reference function goes on using.
      KernelItem kernel = item->kernel;
      kernel.intercepts = taus.data();
      kernel.slopes = slopes.data();
      kernel.guessing = remap[0];
      kernel.ceiling = remap[1];
      for (int k = 0; k < item->categories; ++k) {
        Node node(n);
        // The kernel evaluates two points in one call: it returns P at previous and stores P at
        // vec in current_p. Moving one slope makes the two probabilities differ, so swapped
        // results would show.
        std::vector<double> previous = vec;
        previous[remap[item->slopes[0]]] += 0.3;
        double current_p = 0.0;
        const double previous_p = item_prob_cumulative_param_hessian(kernel, k, vec.data(), previous.data(),
                                                                     &node.work, theta.data(), 2, n, true, true,
                                                                     &current_p);
        // The same shift as in previous, expressed in the item's own layout for the reference.
        std::vector<double> moved = item->parameters;
        moved[item->slopes[0]] += 0.3;
        EXPECT_NEAR(previous_p, reference_cumulative(*item, moved, theta, k), 1e-14);
        EXPECT_NEAR(current_p, reference_cumulative(*item, item->parameters, theta, k), 1e-14);

        const Reference f = [&](const std::vector<double> &q, const std::vector<double> &t) {
          return reference_cumulative(*item, q, t, k);
        };
        const std::vector<double> g = log_gradient_fd(f, item->parameters, theta);
        for (int i = first_free; i < item->count(); ++i) {
          const int a = remap[i];
          // The derivatives belong to the current point, not to the shifted one, so they are
          // compared with differences taken at item->parameters.
          EXPECT_NEAR(node.gradient[a], g[i], 1e-7);
          for (int j = first_free; j <= i; ++j) {
            const int b = remap[j];
            // Follows from (log P)'' = P''/P - (P'/P)^2, applied to each pair of parameters.
            const double hessian = node.second[packed(a, b)] - node.products[packed(a, b)];
            EXPECT_NEAR(hessian, log_second_fd(f, item->parameters, theta, i, j), 2e-5)
                << "link " << link << " category " << k << " (" << i << "," << j << ")";
            // Checked separately because an error common to both accumulators would cancel in the
            // difference above.
            EXPECT_NEAR(node.products[packed(a, b)], g[i] * g[j], 1e-6);
          }
        }
      }
    }
  }
}

TEST(CumulativeKernel, SharedParameterGetsEveryTerm) {
  // Both slopes of the item share one parameter (an equality constraint): the
  // derivatives are those of P as a function of that one number.
  TestItem item(3, LINK_LOGIT, 0.0, 1.0, {-0.5, 0.8}, {0.9, 0.9});
  // Both slopes now name parameter 4, and the reference function reads the same list, so it
  // follows the constraint as well.
  item.slopes[1] = item.slopes[0];
  item.kernel.slopes = item.slopes.data();
  const std::vector<double> theta{0.6, -1.4};
  const int n = item.count() - 1;  // the second slope's own slot is unused
  std::vector<double> vec(item.parameters.begin(), item.parameters.begin() + n);
  // The free parameters move to the front, so every position drops by 2: intercepts 0 and 1, and
  // position 2 for both slopes. c and d go behind them as 3 and 4, outside the free count of 3.
  std::vector<int32_t> taus = {item.intercepts[0] - 2, item.intercepts[1] - 2};
  std::vector<int32_t> slopes = {item.slopes[0] - 2, item.slopes[0] - 2};
  std::vector<double> free_first = {vec[2], vec[3], vec[4], vec[0], vec[1]};
  KernelItem kernel = item.kernel;
  kernel.intercepts = taus.data();
  kernel.slopes = slopes.data();
  kernel.guessing = 3;
  kernel.ceiling = 4;
  for (int k = 0; k < 3; ++k) {
    const Reference f = [&](const std::vector<double> &q, const std::vector<double> &t) {
      // Rebuilds the item's own layout from the reordered vector. A step in q[2] moves both slopes
      // together, so the differences measure the total effect of the shared number.
      std::vector<double> full = {q[3], q[4], q[0], q[1], q[2], q[2]};
      return reference_cumulative(item, full, t, k);
    };
    Node node(3);
    double current_p = 0.0;
    // The same vector serves as current and previous point, since only the derivatives are
    // examined here. In the shared slope the factor is 0.6 - 1.4 = -0.8 and its square is 0.64 =
    // 0.36 + 1.96 - 2 * 0.84. Counting the cross term once, or dropping it, would give a wrong
    // second derivative.
    item_prob_cumulative_param_hessian(kernel, k, free_first.data(), free_first.data(), &node.work, theta.data(), 2, 3,
                                       true, true, &current_p);
    const std::vector<double> g = log_gradient_fd(f, free_first, theta);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(node.gradient[i], g[i], 1e-7);
      for (int j = 0; j <= i; ++j)
        EXPECT_NEAR(node.second[packed(i, j)] - node.products[packed(i, j)],
                    log_second_fd(f, free_first, theta, i, j), 2e-5)
            << "category " << k << " (" << i << "," << j << ")";
    }
  }
}

TEST(ItemKernels, RecodedCategoriesAndUnmatchedResponses) {
  // A group that lacks pooled category 1: its categories 0, 1, 2 carry the pooled
  // codes 0, 2, 3, so response code 2 is the group's category 1.
  TestItem item(3, LINK_LOGIT, 0.0, 1.0, {-0.5, 0.7}, {1.0});
  item.code_map = {0, 2, 3};
  item.kernel.recode = 1;
  // Taken after the assignment, which may give the vector new storage.
  item.kernel.code_map = item.code_map.data();
  const std::vector<double> theta{0.2};
  std::vector<double> g(item.count(), 0.0);
  EXPECT_EQ(kernel_category(item.kernel, 2.0), 1);
  EXPECT_NEAR(item_prob_cumulative_param_gradient(item.kernel, 2.0, item.parameters.data(), g.data(), theta.data(), 1,
                                                  item.count(), false),
              reference_cumulative(item, item.parameters, theta, 1), 1e-15);
  // Code 1 is no category of this group: probability 0 and no derivative.
  EXPECT_EQ(kernel_category(item.kernel, 1.0), -1);
  // Derivatives are requested here, and in the partial credit call below, to show that an
  // unmatched code leaves g alone. The final loop can then expect exact zeros.
  EXPECT_EQ(item_prob_cumulative_param_gradient(item.kernel, 1.0, item.parameters.data(), g.data(), theta.data(), 1,
                                                item.count(), true),
            0.0);
  EXPECT_EQ(item_prob_partial_credit_param_gradient(item.kernel, 1.0, item.parameters.data(), g.data(), theta.data(),
                                                    1, item.count(), true),
            0.0);
  for (double v : g) EXPECT_EQ(v, 0.0);
}

TEST(PartialCreditKernel, ProbabilitiesMatchTheModel) {
  TestItem item(4, LINK_LOGIT, 0.0, 1.0, {0.4, -0.6, 0.3, 1.1}, {1.3});
  for (double t : {-3.0, -0.5, 0.0, 1.7}) {
    const std::vector<double> theta{t};
    double total = 0.0;
    for (int r = 0; r < 4; ++r) {
      std::vector<double> g(item.count());
      const double p = item_prob_partial_credit_param_gradient(item.kernel, r, item.parameters.data(), g.data(),
                                                               theta.data(), 1, item.count(), false);
      EXPECT_NEAR(p, reference_partial_credit(item, item.parameters, theta, r), 1e-15);
      total += p;
    }
    EXPECT_NEAR(total, 1.0, 1e-14);
  }
  // Two categories and a = 1: the two-parameter logistic item in s - tau_1.
  TestItem two(2, LINK_LOGIT, 0.0, 1.0, {5.0, 0.35}, {1.0});
  const std::vector<double> theta{0.9};
  std::vector<double> g(two.count());
  // The first intercept, 5.0, is deliberately large: it has to drop out entirely for the result to
  // equal the logistic value.
  EXPECT_NEAR(item_prob_partial_credit_param_gradient(two.kernel, 1, two.parameters.data(), g.data(), theta.data(), 1,
                                                      two.count(), false),
              logistic(0.9 - 0.35), 1e-15);
}

TEST(PartialCreditKernel, LargeExponentsGiveTheLimitNotNaN) {
  // Exponents near +-1000 would overflow or vanish if taken as they stand.
  TestItem item(5, LINK_LOGIT, 0.0, 1.0, {0.0, -0.5, 0.0, 0.5, 1.0}, {40.0});
  for (double t : {-25.0, 25.0}) {
    // s is +1000 or -1000, and category r multiplies it by r + 1, so the exponents reach about
    // 5000 in size.
    const std::vector<double> theta{t};
    double total = 0.0;
    for (int r = 0; r < 5; ++r) {
      std::vector<double> slopes(1), ig(1), g(1, 0.0), h(1, 0.0);
      const double p = item_prob_partial_credit_theta(item.kernel, r, item.parameters.data(), slopes.data(), ig.data(),
                                                      g.data(), h.data(), theta.data(), 1, item.count(), false, false);
      EXPECT_FALSE(std::isnan(p));
      EXPECT_GE(p, 0.0);
      total += p;
      // At t = 25 the last two exponents are 5000 - 1 = 4999 and 4000, at t = -25 the first two
      // are -1000 and -1999.5. A gap near 1000 leaves the leading category with probability one to
      // double precision.
      if (r == (t < 0 ? 0 : 4)) {
        EXPECT_NEAR(p, 1.0, 1e-15);
      }
    }
    EXPECT_NEAR(total, 1.0, 1e-15);
  }
}

TEST(PartialCreditKernel, DerivativesMatchCentralDifferences) {
  TestItem item(4, LINK_LOGIT, 0.0, 1.0, {0.2, -0.7, 0.4, 0.9}, {1.2});
  const std::vector<double> theta{0.35};
  for (int r = 0; r < 4; ++r) {
    const Reference f = [&](const std::vector<double> &p, const std::vector<double> &t) {
      return reference_partial_credit(item, p, t, r);
    };
    // In theta_1.
    std::vector<double> slopes(1), ig(1), g(1, 0.0), h(1, 0.0);
    item_prob_partial_credit_theta(item.kernel, r, item.parameters.data(), slopes.data(), ig.data(), g.data(),
                                   h.data(), theta.data(), 1, item.count(), true, true);
    auto log_p = [&](double dt) { return std::log(f(item.parameters, {theta[0] + dt})); };
    const double e = 1e-5, e2 = 1e-4;
    EXPECT_NEAR(g[0], (log_p(e) - log_p(-e)) / (2 * e), 1e-7);
    // A tolerance of zero asks for equality: g started at zero and received this single term.
    EXPECT_NEAR(ig[0], g[0], 0.0);
    EXPECT_NEAR(h[0], (log_p(e2) - 2 * log_p(0) + log_p(-e2)) / (e2 * e2), 2e-5);
    // In the slope and the intercepts; the first intercept cancels out of P.
    const std::vector<double> expected = log_gradient_fd(f, item.parameters, theta);
    std::vector<double> pg(item.count(), 0.0);
    item_prob_partial_credit_param_gradient(item.kernel, r, item.parameters.data(), pg.data(), theta.data(), 1,
                                            item.count(), true);
    for (int i = 2; i < item.count(); ++i) EXPECT_NEAR(pg[i], expected[i], 1e-7) << "category " << r << " p" << i;
    // A tighter bound than the loop gives: this intercept shifts every exponent by the same
    // amount, so its derivative has to cancel down to rounding error.
    EXPECT_NEAR(pg[item.intercepts[0]], 0.0, 1e-15);
    // The EM kernel adds the same gradient at the current point.
    Node node(item.count());
    std::vector<double> previous = item.parameters;
    // The third intercept enters the exponents of categories 2 and 3, and through the total it
    // changes all four probabilities. Each pass can therefore tell the previous point from the
    // current one.
    previous[item.intercepts[2]] -= 0.5;
    double current_p = 0.0;
    const double previous_p = item_prob_partial_credit_param_hessian(item.kernel, r, item.parameters.data(),
                                                                     previous.data(), &node.work, theta.data(), 1,
                                                                     item.count(), true, false, &current_p);
    EXPECT_NEAR(previous_p, reference_partial_credit(item, previous, theta, r), 1e-15);
    EXPECT_NEAR(current_p, reference_partial_credit(item, item.parameters, theta, r), 1e-15);
    // Runs with the gradient flag on and the Hessian flag off, so this path is checked on its own
    // before both are requested.
    for (int i = 2; i < item.count(); ++i) EXPECT_NEAR(node.gradient[i], expected[i], 1e-7);
    // With the Hessian requested: the same gradient, and second derivatives of P
    // over P less the products of first derivatives give the Hessian of log P.
    Node second(item.count());
    // Uses its own Node because the kernel adds to the accumulators; reusing the first one would
    // double the gradient.
    item_prob_partial_credit_param_hessian(item.kernel, r, item.parameters.data(), previous.data(), &second.work,
                                           theta.data(), 1, item.count(), true, true, &current_p);
    for (int i = 2; i < item.count(); ++i) {
      EXPECT_NEAR(second.gradient[i], expected[i], 1e-7);
      for (int j = 2; j <= i; ++j) {
        EXPECT_NEAR(second.second[packed(i, j)] - second.products[packed(i, j)],
                    log_second_fd(f, item.parameters, theta, i, j), 2e-5)
            << "category " << r << " (" << i << "," << j << ")";
        // expected comes from central differences, so the product carries the error of two factors
        // and gets a wider tolerance than the gradient.
        EXPECT_NEAR(second.products[packed(i, j)], expected[i] * expected[j], 1e-6);
      }
    }
  }
}

}  // namespace
