// The bare cost of one likelihood pass with expected counts, for a unidimensional 2PL on
// simulated data: item probabilities tabulated per item and node, then per person the
// product over items at each node, the posterior, and expected counts per item, category
// and node. Any fitter has to do at least this much work per evaluation; the benchmarks
// report their own times as multiples of this pass of the same size.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/numerics/vector_clones.h"

namespace benchbare {

// Milliseconds per pass over N persons, J items and Q nodes (the best of `reps`
// passes, after one warm-up pass); built for the processor as the passes are.
VEK_INLINE double bare_pass_body(int N, int J, int Q, int reps, double *ms) {
  std::mt19937 rng(1);
  std::normal_distribution<double> nd;
  std::vector<unsigned char> y(size_t(N) * J);
  std::vector<double> a(J, 1.0), d(J);
  for (int j = 0; j < J; ++j) d[j] = -2 + 4.0 * j / (J - 1);
  for (int i = 0; i < N; ++i) { double th = nd(rng);
    for (int j = 0; j < J; ++j) y[size_t(i) * J + j] = std::uniform_real_distribution<>(0, 1)(rng) < 1 / (1 + std::exp(-(a[j] * th + d[j]))); }
  std::vector<double> node(Q), w(Q);
  for (int q = 0; q < Q; ++q) { node[q] = -5 + 10.0 * q / (Q - 1); w[q] = std::exp(-node[q] * node[q] / 2); }
  std::vector<double> P(size_t(J) * 2 * Q), r(size_t(J) * 2 * Q), post(Q);
  volatile double sink = 0;
  double best = 1e300;
  for (int rep = 0; rep <= reps; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    for (int j = 0; j < J; ++j) for (int q = 0; q < Q; ++q) { double p = 1 / (1 + std::exp(-(a[j] * node[q] + d[j])));
      P[(j * 2 + 1) * Q + q] = p; P[(j * 2) * Q + q] = 1 - p; }
    std::fill(r.begin(), r.end(), 0.0); double ll = 0;
    for (int i = 0; i < N; ++i) {
      for (int q = 0; q < Q; ++q) post[q] = w[q];
      const unsigned char* yi = &y[size_t(i) * J];
      for (int j = 0; j < J; ++j) { const double* pj = &P[(j * 2 + yi[j]) * Q];
        for (int q = 0; q < Q; ++q) post[q] *= pj[q]; }
      double L = 0; for (int q = 0; q < Q; ++q) L += post[q];
      ll += std::log(L); double inv = 1 / L;
      for (int j = 0; j < J; ++j) { double* rj = &r[(j * 2 + yi[j]) * Q];
        for (int q = 0; q < Q; ++q) rj[q] += post[q] * inv; }
    }
    sink = sink + ll + r[0];
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rep > 0 && s < best) best = s;
  }
  return *ms = best * 1e3;
}

VEK_VECTOR_VERSIONS(bare_pass, bare_pass_body, (int N, int J, int Q, int reps, double *ms), (N, J, Q, reps, ms))

inline double bare_pass_ms(int N, int J, int Q, int reps = 10) {
  double ms = 0.0;
  bare_pass(N, J, Q, reps, &ms);
  return ms;
}

}  // namespace benchbare
