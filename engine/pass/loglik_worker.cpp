/* loglik_gradient_worker: each worker's share of sum_r w_r log L_r, L_r the row's
   marginal likelihood on the quadrature grid (Bock & Aitkin 1981), with its
   derivatives in the free parameters. At fixed nodes the item probabilities come
   from the tables of the evaluation, so a row costs one product per answered item
   and node, and the gradient follows from the expected counts per category row and
   node times the tabulated derivatives. On moved nodes each row's item terms are
   computed over all its nodes at once. */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "engine/numerics/vector_clones.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/likelihood_rows.h"
#include "engine/pass/moved_nodes.h"
#include "engine/pass/pass_terms.h"
#include "include/missing_values.h"

namespace {

// Runs one worker over its rows, adding weighted log-likelihoods to a[0] and derivatives after it.
// loglik_rows_way picks between tables at fixed nodes, item terms computed per row, and the
// node-by-node fallback. Both array ways form node products in work.posterior, sum them to L,
// store L in the row and, for a gradient, spread w / L over the nodes. The fixed way gathers
// counts and takes the gradient after the last row; the moved way adds item derivatives row by row
// and latent ones at the end. Both overwrite the PassWork of their worker index, so concurrent
// workers need distinct indices.
int row_group_index(const PassWorker &worker, const double *row) {
  const EngineState &state = *worker.state;
  return state.row_layout.group >= 0 && worker.terms->groups > 1 ? static_cast<int>(row[state.row_layout.group]) : 0;
}

// The floor replaces log(0), which would turn the whole sum into minus infinity because of a
// single row whose nodes all vanished.
double log_likelihood_term(double L) { return L > DBL_MIN ? std::log(L) : PASS_LOG_UNDERFLOW; }

/* w / L, or w times the largest double below the smallest one, so that a row whose
   nodes all vanished adds zero rather than 0 * inf. */
double row_share(double w, double L) { return L >= DBL_MIN ? w / L : w * DBL_MAX; }

}  // namespace

// Returns 2 for the tables, 1 for arrays filled per row and 0 for the fallback that needs no
// PassWork. The index test comes first because layout.work has layout->workers entries; after a
// failed or over-budget sizing that number is 0, so each worker gets 0.
int loglik_rows_way(const PassWorker &worker) {
  const PassLayout *layout = worker.terms;
  if (layout == nullptr || worker.index >= layout->workers) return 0;
  const EngineState &state = *worker.state;
  // Tables hold probabilities at nodes shared by all rows, so adaptive quadrature, which moves the
  // nodes for each row, rules them out. If the tables do not serve these estimates, the pass drops
  // to way 1, which computes its item terms itself.
  if (!state.model->adaptive_quadrature && layout->tables_fit &&
      terms_current(&state, state.param_vectors.estimates, false, state.want_gradient != 0))
    return 2;
  return layout->rows_fit ? 1 : 0;
}

/* The derivatives of log phi of every group in its free latent parameters from the
   posterior moments of theta - mean: sum post d = S^-1 m1 and
   sum post (d_k d_j - S^-1_kj) = (S^-1 M2 S^-1)_kj - m0 S^-1_kj. */
void add_latent_from_moments(EngineState *state, const PassLayout &layout, const double *moments, double *gradient) {
  const int F = layout.factors, S = layout.latent_per_group;
  for (int g = 0; g < layout.groups; ++g) {
    // Each group owns 1 + S doubles: the mass, F first moments, then the packed lower triangle of
    // second moments. With F = 2 the stride is 6: m[0] mass, m[1] and m[2] first moments, m[3] to
    // m[5] the entries 00, 10 and 11.
    const double *m = moments + static_cast<long>(g) * (1 + S);
    GroupItems view;
    group_items(state, g, &view);
    const double *inverse = view.latent->inverse;
    const LatentSlot *slots = layout.latent_slots + static_cast<long>(g) * S;
    for (int s = 0; s < S; ++s) {
      const LatentSlot &slot = slots[s];
      // A negative number marks a latent parameter that is not free and has no place in the
      // gradient.
      if (slot.number < 0) continue;
      double value = 0.0;
      if (slot.mean) {
        for (int l = 0; l < F; ++l) value += inverse[packed_lower_index(slot.k, l)] * m[1 + l];
      } else {
        // (S^-1 M2 S^-1)_kj = sum_lm S^-1_kl M2_lm S^-1_mj.
        double quadratic = 0.0;
        for (int l = 0; l < F; ++l)
          for (int n = 0; n < F; ++n)
            quadratic += inverse[packed_lower_index(slot.k, l)] * m[1 + F + packed_lower_index(l, n)] *
                         inverse[packed_lower_index(n, slot.j)];
        // An off-diagonal covariance fills two symmetric cells, so the factor 1/2 of the normal
        // log density doubles to 1 there. For one factor with variance 2, M2 = 3 and m0 = 1 the
        // value is 0.5 * (3/4 - 1/2) = 0.125.
        value = (slot.k != slot.j ? 1.0 : 0.5) *
                (quadratic - m[0] * inverse[slot.k * (slot.k + 1) / 2 + slot.j]);
      }
      gradient[slot.number] += value;
    }
  }
}

// Adds only, so the caller must zero counts and mass beforehand. A null counts skips the whole
// second half of a row, and mass is reached only when counts is given too.
VEK_INLINE void fixed_node_counts_body(PassWorker &worker, double *loglik, double *counts, double *mass) {
  const PassLayout &layout = *worker.terms;
  PassWork &work = layout.work[worker.index];
  const RowLayout &rows = *worker.layout;
  const int Q = layout.points;
  double *post = work.posterior;
  RowReader *reader = worker.reader;
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<double *>(reader->reader_next(reader, 0))) {
    // Unused rows are passed over before anything is written, so their stored pattern probability
    // keeps its earlier value.
    if (row[ROW_USED] == 0.0) continue;
    const double w = row_weight(rows, row);
    const int g = row_group_index(worker, row);
    const double *responses = row + rows.first_item;
    std::memcpy(post, layout.prior_weights + static_cast<long>(g) * Q, sizeof(double) * Q);
    // A negative result means the row has no likelihood: the product loop runs zero times, L
    // becomes 0 and the row gets the floor. Zero answered items is a different case: post keeps
    // the prior weights and L is their sum.
    const int answered = answered_rows(layout, g, responses, work.answered);
    const bool matched = answered >= 0;
    for (int i = 0; i < answered; ++i) {
      const double *p = layout.probabilities + static_cast<long>(work.answered[i]) * Q;
      for (int q = 0; q < Q; ++q) post[q] *= p[q];
    }
    const double L = matched ? node_sum(post, Q) : 0.0;
    *loglik += w * log_likelihood_term(L);
    row[rows.pattern_probability] = L;
    // An L of exactly 0 has nothing to distribute, but a positive one below DBL_MIN still goes on
    // and is scaled through row_share.
    if (counts == nullptr || !matched || L == 0.0) continue;
    // The shares of a row add up to its weight: with w = 2 and post = 0.1, 0.3, L is 0.4, share is
    // 5 and the two nodes receive 0.5 and 1.5.
    const double share = row_share(w, L);
    for (int i = 0; i < answered; ++i) {
      double *r = counts + static_cast<long>(work.answered[i]) * Q;
      for (int q = 0; q < Q; ++q) r[q] += post[q] * share;
    }
    if (mass != nullptr) {
      double *m = mass + static_cast<long>(g) * Q;
      for (int q = 0; q < Q; ++q) m[q] += post[q] * share;
    }
  }
  reader->reader_close(reader, 0);
}

VEK_VECTOR_VERSIONS(fixed_node_counts, fixed_node_counts_body,
                    (PassWorker &worker, double *loglik, double *counts, double *mass),
                    (worker, loglik, counts, mass))

VEK_INLINE void add_count_gradient_body(const PassLayout &layout, const double *counts, const double *mass, double *gradient) {
  const int Q = layout.points;
  // Expected counts times the tabulated derivatives, one step per category row.
  for (int c = 0; c < layout.rows; ++c) {
    const CategoryRow &category = layout.row[c];
    const double *r = counts + static_cast<long>(c) * Q;
    // The table is ordered by row, base and node, with room for max_bases in each row even if it
    // uses fewer, so slot.base indexes it directly.
    const double *bases = layout.bases + static_cast<long>(c) * layout.max_bases * Q;
    for (int s = 0; s < category.slot_count; ++s) {
      const PassSlot &slot = layout.slots[category.first_slot + s];
      const double *base = bases + static_cast<long>(slot.base) * Q;
      // A negative factor means the base is already the derivative; otherwise it is multiplied by
      // that factor's node coordinate, which lets all slopes share one base. Adding lets rows that
      // share a parameter number sum into one entry.
      gradient[slot.number] += slot.factor < 0
                                   ? node_dot(r, base, Q)
                                   : node_dot3(r, base, layout.theta + static_cast<long>(slot.factor) * Q, Q);
    }
  }
  // Latent derivatives use the group's node mass rather than the item counts, because a row
  // contributes its latent density once, however many items it answers.
  if (mass == nullptr || !layout.latent_free) return;
  const int S = layout.latent_per_group;
  for (int g = 0; g < layout.groups; ++g) {
    const double *m = mass + static_cast<long>(g) * Q;
    for (int s = 0; s < S; ++s) {
      const LatentSlot &slot = layout.latent_slots[static_cast<long>(g) * S + s];
      if (slot.number >= 0)
        gradient[slot.number] += node_dot(m, layout.latent_first + (static_cast<long>(g) * S + s) * Q, Q);
    }
  }
}

VEK_VECTOR_VERSIONS(add_count_gradient, add_count_gradient_body,
                    (const PassLayout &layout, const double *counts, const double *mass, double *gradient),
                    (layout, counts, mass, gradient))

void fixed_node_loglik(PassWorker &worker, double *a) {
  const PassLayout &layout = *worker.terms;
  PassWork &work = layout.work[worker.index];
  const bool want_gradient = worker.state->want_gradient != 0;
  const bool latent = want_gradient && layout.latent_free;
  if (want_gradient) std::memset(work.counts, 0, sizeof(double) * layout.rows * layout.points);
  if (latent) std::memset(work.node_mass, 0, sizeof(double) * layout.groups * layout.points);
  fixed_node_counts(worker, a, want_gradient ? work.counts : nullptr, latent ? work.node_mass : nullptr);
  // The counts are complete only when the reader is exhausted, so the gradient has to follow the
  // row pass. It starts at a + 1 because a[0] holds the log-likelihood.
  if (want_gradient) add_count_gradient(layout, work.counts, latent ? work.node_mass : nullptr, a + 1);
}

VEK_INLINE void moved_node_loglik_body(PassWorker &worker, double *a) {
  EngineState *state = worker.state;
  const PassLayout &layout = *worker.terms;
  PassWork &work = layout.work[worker.index];
  const RowLayout &rows = *worker.layout;
  const QuadratureGrid &grid = *worker.grid;
  const int Q = layout.points, F = layout.factors;
  const int S = layout.latent_per_group;
  // Each answered item owns a block of 1 + max_bases runs of Q doubles, probabilities first and
  // bases after them. With max_bases = 5 and Q = 10 the stride is 60, so item 2 starts at 120 and
  // its bases at 130.
  const long terms_stride = static_cast<long>(1 + layout.max_bases) * Q;
  const double *x = state->param_vectors.estimates;
  const bool want_gradient = state->want_gradient != 0;
  const bool latent = want_gradient && layout.latent_free;
  double *post = work.posterior;
  if (latent) std::memset(work.moments, 0, sizeof(double) * layout.groups * (1 + S));

  RowReader *reader = worker.reader;
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<double *>(reader->reader_next(reader, 0))) {
    if (row[ROW_USED] == 0.0) continue;
    const double w = row_weight(rows, row);
    const int g = row_group_index(worker, row);
    GroupItems view;
    group_items(state, g, &view);
    // This must come before post is filled: with several factors place_moved_nodes uses
    // work.posterior as scratch for the quadratic form.
    place_moved_nodes(*state, layout, grid, row, *view.latent, *view.latent, work);
    const double *responses = row + rows.first_item;
    std::memcpy(post, work.weights, sizeof(double) * Q);
    const int answered = answered_rows(layout, g, responses, work.answered);
    const bool matched = answered >= 0;
    for (int i = 0; i < answered; ++i) {
      // Blocks go by position among the answered items, not by category row, and must survive
      // until the gradient loop below reads them with the same i.
      double *terms = work.item_terms + i * terms_stride;
      category_terms(layout, layout.row[work.answered[i]], x, work.theta, Q, Q, terms, terms + Q, want_gradient,
                     work.scratch);
      for (int q = 0; q < Q; ++q) post[q] *= terms[q];
    }
    const double L = matched ? node_sum(post, Q) : 0.0;
    a[0] += w * log_likelihood_term(L);
    row[rows.pattern_probability] = L;
    if (!want_gradient || !matched || L == 0.0) continue;
    const double share = row_share(w, L);
    for (int i = 0; i < answered; ++i) {
      const CategoryRow &category = layout.row[work.answered[i]];
      const double *bases = work.item_terms + i * terms_stride + Q;
      for (int s = 0; s < category.slot_count; ++s) {
        const PassSlot &slot = layout.slots[category.first_slot + s];
        const double *base = bases + static_cast<long>(slot.base) * Q;
        const double sum = slot.factor < 0 ? node_dot(post, base, Q)
                                           : node_dot3(post, base, work.theta + static_cast<long>(slot.factor) * Q, Q);
        a[1 + slot.number] += share * sum;
      }
    }
    if (latent) {
      double *m = work.moments + static_cast<long>(g) * (1 + S);
      // For an L of at least DBL_MIN, share * L is w up to rounding. Forming it from share keeps
      // m[0] on the same scale as the other moments when L is smaller and share is w * DBL_MAX.
      m[0] += share * L;
      for (int k = 0; k < F; ++k) {
        const double *dk = work.deviation + static_cast<long>(k) * Q;
        m[1 + k] += share * node_dot(post, dk, Q);
        for (int l = 0; l <= k; ++l)
          m[1 + F + k * (k + 1) / 2 + l] += share * node_dot3(post, dk, work.deviation + static_cast<long>(l) * Q, Q);
      }
    }
  }
  reader->reader_close(reader, 0);
  // The inverse covariance is the same for all rows of a group, so it is applied once to the
  // summed moments instead of once per row.
  if (latent) add_latent_from_moments(state, layout, work.moments, a + 1);
}

VEK_VECTOR_VERSIONS(moved_node_loglik, moved_node_loglik_body,
                    (PassWorker &worker, double *a),
                    (worker, a))

void loglik_gradient_worker(void *accumulator) {
  auto *a = static_cast<double *>(accumulator);
  PassWorker worker;
  if (!pass_worker(accumulator, &worker)) {
    // Rows this worker cannot read must not vanish from the sum unnoticed.
    a[0] = MISSING_STANDARD;
    return;
  }
  // Each way adds to the accumulator and none clears it, so whatever it holds on entry stays in
  // the sum.
  switch (loglik_rows_way(worker)) {
    case 2: fixed_node_loglik(worker, a); break;
    case 1: moved_node_loglik(worker, a); break;
    default: node_by_node_loglik(worker, a); break;
  }
}
