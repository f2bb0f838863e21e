// A model for the likelihood-pass tests, laid out in an engine state the way
// prepare_model leaves it (one or several groups, free or fixed latent
// distributions, weights, adaptive rows), and its marginal log likelihood and EM
// function Q written from the model's definition as a direct sum over the rows and
// the quadrature nodes, templated so that dual numbers give exact derivatives.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine_state.h"
#include "engine/numerics/quadrature_grid.h"
#include "platform/mod_minsolve.h"
#include "tests/likelihood/dual.h"
#include "tests/starting_values/engine_fixture.h"

namespace passtest {

struct ItemSpec {
  int categories = 2;
  int link = 0;  // 1 probit
  int response_model = 2;
  bool guessing_free = false;
  double guessing = 0.0;
  bool ceiling_free = false;
  double ceiling = 1.0;
};

struct GroupSpec {
  std::vector<std::vector<int>> present;  // per item the pooled categories present; empty: all
  std::vector<double> means, covariance;  // packed
  bool latent_free = false;
};

struct RowSpec {
  std::vector<int> codes;  // pooled category per item, -1 missing
  double frequency = 1.0;
  double weight = 1.0;  // used with a weighted model
  int group = 0;
  std::vector<double> mode, factor;  // adaptive rows: the row's mode and packed lower factor
  bool used = true;
};

struct ModelSpec {
  std::vector<ItemSpec> items;
  std::vector<GroupSpec> groups;
  int factors = 1;
  bool partial_credit = false;
  bool weighted = false;
  bool adaptive = false;
  bool common_slope = false;  // items 0 and 1 share their first slope
  int points = 11;
};

class PassModel {
 public:
  explicit PassModel(const ModelSpec &spec, const std::vector<RowSpec> &rows);
  PassModel(const PassModel &) = delete;
  PassModel &operator=(const PassModel &) = delete;

  // The optimizer objective with its gradient (and packed Hessian in EM mode) into
  // the state's vectors; result of the evaluation in *result.
  double objective(bool gradient, bool hessian = false, int *result = nullptr);
  double pattern_probability(int row) const;

  template <typename T>
  T loglik(const std::vector<T> &x) const;
  // Q(x | previous): posterior weights at `previous` with the E-step latent
  // distributions built from it.
  template <typename T>
  T em_q(const std::vector<T> &x, const std::vector<double> &previous) const;

  // Free-parameter gradient and packed Hessian of f by dual numbers.
  template <typename F>
  std::vector<double> gradient_of(F f) const;
  template <typename F>
  std::vector<double> hessian_of(F f) const;

  double total_frequency() const;
  bool any_latent_free() const;

  ModelSpec spec;
  std::vector<RowSpec> rows;
  svtest::EngineFixture fx;
  int free_count = 0;
  std::vector<double> x, previous, gradient, hessian;
  std::vector<std::vector<std::vector<int32_t>>> intercepts;  // [group][item][category]
  std::vector<std::vector<int32_t>> slopes;                   // [item][factor]
  std::vector<int32_t> guessing, ceiling;
  std::vector<std::vector<int32_t>> means, covs;              // [group]
  EngineInstance instance{};
  Optimizer optimizer{};

 private:
  template <typename T>
  T item_probability(const std::vector<T> &x, int g, int j, int code, const T *theta) const;
  template <typename T>
  T latent_density(const std::vector<T> &x, int g, const T *theta) const;
  // Nodes of row r: theta (F per node) and the weight omega J / phi_0(z).
  void row_nodes(int r, std::vector<double> *theta, std::vector<double> *weight) const;

  // Storage the engine's arrays point into.
  std::vector<int32_t> flat_intercepts, flat_slopes, mean_numbers, cov_numbers;
  std::vector<std::vector<int32_t *>> intercept_rows, slope_rows;
  std::vector<std::vector<double>> latent_arrays;
  std::vector<int> links;
};

// ---- templates ----

template <typename T>
T logistic_of(const T &z) {
  return 1.0 / (1.0 + exp(-z));
}

template <typename T>
T PassModel::item_probability(const std::vector<T> &v, int g, int j, int code, const T *theta) const {
  const ItemSpec &item = spec.items[j];
  const std::vector<int> &present = spec.groups[g].present.empty() || spec.groups[g].present[j].empty()
                                        ? std::vector<int>{}
                                        : spec.groups[g].present[j];
  int k = code;
  int K = item.categories;
  if (!present.empty()) {
    K = static_cast<int>(present.size());
    k = -1;
    for (int i = 0; i < K; ++i)
      if (present[i] == code) k = i;
  }
  if (k < 0) return T(0.0);
  T s(0.0);
  for (int f = 0; f < spec.factors; ++f) s += v[slopes[j][f]] * theta[f];
  auto tau = [&](int i) { return v[intercepts[g][j][i]]; };
  const T c = v[guessing[j]], d = v[ceiling[j]];
  if (spec.partial_credit) {
    T b(0.0), total(0.0), matched(0.0);
    for (int i = 0; i < K; ++i) {
      b += tau(i);
      const T e = exp((i + 1.0) * s - b);
      total += e;
      if (i == k) matched = e;
    }
    return c + (d - c) * matched / total;
  }
  auto G = [&](const T &z) { return item.link == 1 ? normal_distribution(z) : logistic_of(z); };
  if (k == 0) return 1.0 - d + (d - c) * G(tau(0) - s);
  if (k == K - 1) return c + (d - c) * (1.0 - G(tau(K - 2) - s));
  return G(tau(k) - s) - G(tau(k - 1) - s);
}

template <typename T>
T PassModel::latent_density(const std::vector<T> &v, int g, const T *theta) const {
  const int F = spec.factors;
  if (F == 1) {
    const T var = v[covs[g][0]];
    const T u = theta[0] - v[means[g][0]];
    return exp(-0.5 * u * u / var) / sqrt(2.0 * M_PI * var);
  }
  // Two factors.
  const T a = v[covs[g][0]], b = v[covs[g][1]], c = v[covs[g][2]];
  const T det = a * c - b * b;
  const T u = theta[0] - v[means[g][0]], w = theta[1] - v[means[g][1]];
  const T quad = (c * u * u - 2.0 * b * u * w + a * w * w) / det;
  return exp(-0.5 * quad) / (2.0 * M_PI * sqrt(det));
}

template <typename T>
T PassModel::loglik(const std::vector<T> &v) const {
  const int F = spec.factors;
  T total(0.0);
  std::vector<double> nodes, weights;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const RowSpec &row = rows[r];
    if (!row.used) continue;
    row_nodes(r, &nodes, &weights);
    T L(0.0);
    for (size_t q = 0; q < weights.size(); ++q) {
      std::vector<T> theta(F);
      for (int f = 0; f < F; ++f) theta[f] = T(nodes[q * F + f]);
      T p = weights[q] * latent_density(v, row.group, theta.data());
      for (size_t j = 0; j < row.codes.size(); ++j)
        if (row.codes[j] >= 0) p *= item_probability(v, row.group, static_cast<int>(j), row.codes[j], theta.data());
      L += p;
    }
    const double w = spec.weighted ? row.frequency * row.weight : row.frequency;
    total += w * log(L);
  }
  return total;
}

template <typename T>
T PassModel::em_q(const std::vector<T> &v, const std::vector<double> &prev) const {
  const int F = spec.factors;
  T total(0.0);
  std::vector<double> nodes, weights;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const RowSpec &row = rows[r];
    if (!row.used) continue;
    row_nodes(r, &nodes, &weights);
    const size_t count = weights.size();
    std::vector<double> post(count);
    double L = 0.0;
    for (size_t q = 0; q < count; ++q) {
      double p = weights[q] * latent_density(prev, row.group, &nodes[q * F]);
      for (size_t j = 0; j < row.codes.size(); ++j)
        if (row.codes[j] >= 0) p *= item_probability(prev, row.group, static_cast<int>(j), row.codes[j], &nodes[q * F]);
      post[q] = p;
      L += p;
    }
    const double w = spec.weighted ? row.frequency * row.weight : row.frequency;
    for (size_t q = 0; q < count; ++q) {
      std::vector<T> theta(F);
      for (int f = 0; f < F; ++f) theta[f] = T(nodes[q * F + f]);
      T complete(0.0);
      for (size_t j = 0; j < row.codes.size(); ++j)
        if (row.codes[j] >= 0)
          complete += log(item_probability(v, row.group, static_cast<int>(j), row.codes[j], theta.data()));
      if (any_latent_free()) {
        complete += log(latent_density(v, row.group, theta.data()));
      } else {
        double ss = 0.0;
        for (int f = 0; f < F; ++f) ss += nodes[q * F + f] * nodes[q * F + f];
        complete += T(-0.5 * ss - 0.5 * F * std::log(2.0 * M_PI));
      }
      total += (w * post[q] / L) * complete;
    }
  }
  return total;
}

template <typename F>
std::vector<double> PassModel::gradient_of(F f) const {
  std::vector<double> g(free_count);
  for (int i = 0; i < free_count; ++i) {
    std::vector<Dual<double>> v(x.size());
    for (size_t k = 0; k < x.size(); ++k) v[k] = Dual<double>(x[k], k == static_cast<size_t>(i) ? 1.0 : 0.0);
    g[i] = f(v).d;
  }
  return g;
}

template <typename F>
std::vector<double> PassModel::hessian_of(F f) const {
  std::vector<double> h(static_cast<size_t>(free_count) * (free_count + 1) / 2);
  using D2 = Dual<Dual<double>>;
  for (int i = 0; i < free_count; ++i)
    for (int j = 0; j <= i; ++j) {
      std::vector<D2> v(x.size());
      for (size_t k = 0; k < x.size(); ++k)
        v[k] = D2(Dual<double>(x[k], k == static_cast<size_t>(i) ? 1.0 : 0.0),
                  Dual<double>(k == static_cast<size_t>(j) ? 1.0 : 0.0, 0.0));
      h[static_cast<size_t>(i) * (i + 1) / 2 + j] = f(v).d.d;
    }
  return h;
}

// Largest |a - b| / max(|b|, floor) over the elements.
double largest_relative_difference(const std::vector<double> &a, const std::vector<double> &b, double floor = 1.0);

}  // namespace passtest
