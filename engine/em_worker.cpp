/* loglik_hessian_worker: the EM pass. Posterior weights of each row's nodes come
   from the previous estimates and the E-step latent distribution; each worker
   accumulates the observed log likelihood there, the expected complete-data log
   likelihood Q at the current estimates (Dempster, Laird & Rubin 1977; Bock & Aitkin
   1981), and the gradient and packed second derivatives of Q. Each row's item terms
   at both points are computed over all its nodes at once. */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "engine/latent_second.h"
#include "engine/likelihood.h"
#include "engine/likelihood_rows.h"
#include "engine/moved_nodes.h"
#include "engine/pass_terms.h"
#include "engine/vector_clones.h"
#include "engine/vector_exp.h"
#include "include/missing_values.h"

namespace {

// Adds one worker's share of the rows into a flat array, choosing between a loop that handles all
// nodes of an item together and a node-by-node routine. In the first, each row passes through node
// placement, item terms, row likelihood, Q, gradient and second derivatives, and leaves early once
// nothing further is wanted or possible. The steps share the worker's PassWork buffers, and
// node_values and scratch are reused along the way, so their order matters.
constexpr double SQRT_TWO_PI = 2.5066282746310007;

/* log of the latent density at each node (the current group density when a
   latent parameter is free, the standard one otherwise), floored as the pass
   floors a vanished density. */
VEK_INLINE void log_latent_density(const PassLayout &layout, const LatentDistribution &latent, bool latent_free, PassWork &work,
                        double *eta) {
  const int Q = layout.points, F = layout.factors;
  const double *theta = work.theta;
  auto finish = [&](const double *quadratic, double scale) {
    const double log_scale = std::log(scale);
    for (int q = 0; q < Q; ++q) {
      const double density = exp_nonpositive(-0.5 * quadratic[q]) / scale;
      // The density only decides whether the floor applies; the log itself comes from the
      // exponent, which keeps its digits. With one standard factor at theta 2, quadratic is 4 and
      // eta is -2 - 0.919 = -2.919.
      eta[q] = density < DBL_MIN ? PASS_LOG_UNDERFLOW : -0.5 * quadratic[q] - log_scale;
    }
  };
  double *quadratic = work.node_values;
  if (!latent_free) {
    for (int q = 0; q < Q; ++q) quadratic[q] = 0.0;
    double scale = 1.0;
    for (int k = 0; k < F; ++k) {
      const double *t = theta + static_cast<long>(k) * Q;
      for (int q = 0; q < Q; ++q) quadratic[q] += t[q] * t[q];
      scale *= SQRT_TWO_PI;
    }
    finish(quadratic, scale);
    return;
  }
  if (F == 1) {
    const double sd = std::sqrt(latent.covariance[0]);
    const double *d = work.deviation;
    for (int q = 0; q < Q; ++q) {
      const double u = d[q] / sd;
      quadratic[q] = u * u;
    }
    // A vanished spread may have put infinities or NaNs into quadratic above; returning here keeps
    // them out of eta.
    if (sd <= DBL_MIN) {
      for (int q = 0; q < Q; ++q) eta[q] = PASS_LOG_UNDERFLOW;
      return;
    }
    finish(quadratic, SQRT_TWO_PI * sd);
    return;
  }
  // Written as a negated comparison so that a NaN determinant takes the floor too.
  if (!(latent.determinant > 0.0)) {
    for (int q = 0; q < Q; ++q) eta[q] = PASS_LOG_UNDERFLOW;
    return;
  }
  double scale = std::sqrt(latent.determinant);
  for (int q = 0; q < Q; ++q) quadratic[q] = 0.0;
  for (int i = 0; i < F; ++i) {
    // The inverse is a packed lower triangle: row i starts at i(i+1)/2, so row 2 starts at element
    // 3. Each off-diagonal element is stored once and therefore counted twice below.
    const double *row_i = latent.inverse + static_cast<long>(i) * (i + 1) / 2;
    const double *di = work.deviation + static_cast<long>(i) * Q;
    for (int j = 0; j < i; ++j) {
      const double *dj = work.deviation + static_cast<long>(j) * Q;
      const double two_l = 2.0 * row_i[j];
      for (int q = 0; q < Q; ++q) quadratic[q] += two_l * di[q] * dj[q];
    }
    for (int q = 0; q < Q; ++q) quadratic[q] += row_i[i] * di[q] * di[q];
    scale *= SQRT_TWO_PI;
  }
  finish(quadratic, scale);
}

}  // namespace

// Adds to the totals in a without clearing them, and also writes each used row's likelihood back
// into the row.
VEK_INLINE void moved_node_em_body(PassWorker &worker, double *a) {
  EngineState *state = worker.state;
  const PassLayout &layout = *worker.terms;
  PassWork &work = layout.work[worker.index];
  const RowLayout &rows = *worker.layout;
  const QuadratureGrid &grid = *worker.grid;
  const int Q = layout.points, J = layout.items, F = layout.factors, n = worker.free_count;
  // One item's block holds Q probabilities followed by up to max_bases arrays of Q values. With Q
  // = 21 and max_bases = 3 a block is 84 doubles, its bases starting at 21.
  const long terms_stride = static_cast<long>(1 + layout.max_bases) * Q;
  const double *current = state->param_vectors.estimates;
  const double *previous = state->param_vectors.previous;
  const bool want_hessian = state->want_hessian != 0;
  // Second derivatives force the gradient on, because the row loop leaves before the Hessian step
  // when no gradient is wanted.
  const bool want_gradient = state->want_gradient != 0 || want_hessian;
  // Two sums come first, then n gradient elements, then the packed triangle. For n = 3 the
  // gradient is a[2] to a[4] and the Hessian a[5] to a[10].
  double *gradient = a + 2, *hessian = a + 2 + n;
  double *post = work.posterior;
  // eta per node shares the scratch's last array with nothing else in this pass.
  double *eta = work.scratch;

  RowReader *reader = worker.reader;
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<double *>(reader->reader_next(reader, 0))) {
    if (row[ROW_USED] == 0.0) continue;
    const double w = row_weight(rows, row);
    const int g = rows.group >= 0 && layout.groups > 1 ? static_cast<int>(row[rows.group]) : 0;
    GroupItems view;
    group_items(state, g, &view);
    const LatentDistribution &latent = *view.latent;
    // Must precede the item loop, which reads this row's theta and weights; the deviations are
    // used later by the latent terms.
    place_moved_nodes(*state, layout, grid, row, *view.estep_latent, latent, work);
    const double *responses = row + rows.first_item;
    std::memcpy(post, work.weights, sizeof(double) * Q);
    int answered = 0;
    bool matched = true;
    for (int j = 0; j < J; ++j) {
      const int c = response_row(layout, g, j, responses[j]);
      // Code -2 leaves the item out of the product, while another negative code makes the whole
      // row impossible.
      if (c == -2) continue;
      if (c < 0) {
        matched = false;
        break;
      }
      double *terms = work.item_terms + answered * terms_stride;
      // Answered items are stored without gaps: if only items 0 and 2 count, they take blocks 0
      // and 1, and later loops run over answered.
      work.answered[answered++] = c;
      category_terms(layout, layout.row[c], previous, work.theta, Q, Q, work.node_values, nullptr, false,
                     work.scratch);
      for (int q = 0; q < Q; ++q) post[q] *= work.node_values[q];
      category_terms(layout, layout.row[c], current, work.theta, Q, Q, terms, terms + Q, want_gradient, work.scratch);
      // A node where the current probability vanished contributes nothing.
      for (int q = 0; q < Q; ++q) post[q] = terms[q] > 0.0 ? post[q] : 0.0;
    }
    double L = 0.0;
    // An unmatched row keeps L = 0, so it adds the weighted floor to a[0] and nothing to Q or its
    // derivatives.
    for (int q = 0; q < Q && matched; ++q) L += post[q];
    a[0] += w * (L > DBL_MIN ? std::log(L) : PASS_LOG_UNDERFLOW);
    row[rows.pattern_probability] = L;
    if (!matched || L == 0.0) continue;
    // share * post[q] is the row weight times the node's posterior. With w = 2 and post 0.02 and
    // 0.06, L is 0.08, share is 25 and the nodes get 0.5 and 1.5. The cap avoids an overflowing
    // quotient when L is subnormal.
    const double share = L < DBL_MIN ? w * DBL_MAX : w / L;

    double q_row = 0.0;
    // Nodes with zero post are skipped, since P may be 0 there and 0 * log(0) would give NaN.
    for (int i = 0; i < answered; ++i) {
      const double *P = work.item_terms + i * terms_stride;
      for (int q = 0; q < Q; ++q)
        if (post[q] != 0.0) q_row += post[q] * std::log(P[q]);
    }
    // Runs only after the item loop, because eta lies in the scratch that category_terms was given
    // and the quadratic form overwrites node_values.
    log_latent_density(layout, latent, layout.latent_free, work, eta);
    for (int q = 0; q < Q; ++q) q_row += post[q] * eta[q];
    a[1] += share * q_row;
    if (!want_gradient) continue;

    for (int i = 0; i < answered; ++i) {
      const CategoryRow &category = layout.row[work.answered[i]];
      const double *bases = work.item_terms + i * terms_stride + Q;
      for (int s = 0; s < category.slot_count; ++s) {
        const PassSlot &slot = layout.slots[category.first_slot + s];
        const double *base = bases + static_cast<long>(slot.base) * Q;
        // A slot with a factor multiplies its base by that factor's theta at every node; a
        // negative factor means the base stands alone. Slots with the same number add into one
        // gradient element.
        const double sum = slot.factor < 0 ? node_dot(post, base, Q)
                                           : node_dot3(post, base, work.theta + static_cast<long>(slot.factor) * Q, Q);
        gradient[slot.number] += share * sum;
      }
    }
    double *d = work.latent_values;
    double *deviation = work.latent_values + F;
    if (layout.latent_free) {
      const LatentSlot *slots = layout.latent_slots + static_cast<long>(g) * layout.latent_per_group;
      for (int q = 0; q < Q; ++q) {
        if (post[q] == 0.0) continue;
        for (int k = 0; k < F; ++k) deviation[k] = work.deviation[static_cast<long>(k) * Q + q];
        // d becomes the inverse covariance times the deviation, computed once per node and shared
        // by the first and second derivatives.
        packed_symmetric_multiply(d, latent.inverse, deviation, F, 1);
        for (int s = 0; s < layout.latent_per_group; ++s)
          if (slots[s].number >= 0) gradient[slots[s].number] += share * post[q] * latent_first(slots[s], d, latent.inverse);
        if (want_hessian) latent_second::add_latent_second(view, latent.inverse, d, n, share * post[q], hessian);
      }
    }
    if (!want_hessian) continue;
    // node_values is free again once the log density is done. The weights already include share,
    // so the Hessian call needs no further scaling.
    double *weights = work.node_values;
    for (int q = 0; q < Q; ++q) weights[q] = share * post[q];
    for (int i = 0; i < answered; ++i)
      add_weighted_category_hessian(layout, layout.row[work.answered[i]], current, work.theta, Q, Q, weights,
                                    work.hessian_scratch, hessian);
  }
  reader->reader_close(reader, 0);
}

VEK_VECTOR_VERSIONS(moved_node_em, moved_node_em_body,
                    (PassWorker &worker, double *a),
                    (worker, a))

void loglik_hessian_worker(void *accumulator) {
  auto *a = static_cast<double *>(accumulator);
  PassWorker worker;
  if (!pass_worker(accumulator, &worker)) {
    // Assigned rather than added, so a failed setup marks both sums as missing whatever they held.
    a[0] = MISSING_STANDARD;
    a[1] = MISSING_STANDARD;
    return;
  }
  const PassLayout *layout = worker.terms;
  // The index test keeps layout.work[index] in range, and previous must exist because the
  // posterior weights are computed from it.
  if (layout != nullptr && layout->rows_fit && worker.index < layout->workers && worker.state->param_vectors.previous)
    moved_node_em(worker, a);
  else
    node_by_node_em(worker, a);
}
