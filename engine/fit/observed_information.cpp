/* observed_information_callback: the Hessian callback of the fit's covariance. The
   Hessian of the marginal log likelihood of a row is the posterior mean of the
   complete-data Hessian plus the posterior covariance of the complete-data score
   (Louis 1982, Finding the observed information matrix when using the EM
   algorithm); one pass gives both: the covariance from each row's score vectors at
   its nodes, centred at the row's score and summed as cross products, and the mean
   Hessian, which is block-diagonal by item, from the expected counts and the
   tabulated second derivatives at fixed nodes, or node by node on moved nodes. */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "engine/engine_state.h"
#include "engine/numerics/vector_clones.h"
#include "engine/pass/latent_second.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/likelihood_rows.h"
#include "engine/pass/moved_nodes.h"
#include "engine/pass/pass_terms.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"
#include "include/missing_values.h"
#include "platform/mod_minsolve.h"

namespace {

/* Nodes whose posterior weight lies below this add nothing a double can hold to
   the row's cross products. */
constexpr double NEGLIGIBLE_POSTERIOR = 1e-24;

long long packed_size(long long n) { return n * (n + 1) / 2; }

/* The accumulator: [sum w log L, gradient (n), Hessian of log L (packed), and at
   fixed nodes the expected counts and node masses]. */
struct InformationLayout {
  long long n, hessian, counts, mass, doubles;
};

InformationLayout information_layout(const EngineState &state, bool tables) {
  const PassLayout &layout = *state.pass_layout;
  InformationLayout l;
  l.n = state.param_vectors.free_count;
  l.hessian = 1 + l.n;
  l.counts = l.hessian + packed_size(l.n);
  l.mass = l.counts + (tables ? static_cast<long long>(layout.rows) * layout.points : 0);
  l.doubles = l.mass + (tables ? static_cast<long long>(layout.groups) * layout.points : 0);
  return l;
}

bool use_tables(const EngineState &state) {
  return !state.model->adaptive_quadrature && state.pass_layout->tables_fit;
}

/* Four doubles as one vector of GCC's vector extensions: AVX2 registers in the AVX2
   build, pairs of SSE2 registers in the baseline one, the same sums in both. */
typedef double Lanes __attribute__((vector_size(32)));

VEK_INLINE void load_lanes(Lanes *v, const double *p) { std::memcpy(v, p, sizeof *v); }

VEK_INLINE double lane_sum(const Lanes &v) { return (v[0] + v[1]) + (v[2] + v[3]); }

/* Row stride of the scores: the points rounded up to whole vectors. */
int score_stride(const PassLayout &layout) { return (layout.points + 3) / 4 * 4; }

/* One row's cross products: with pi_q the posterior weights and g_q the score
   vectors at the kept nodes, sum_q w pi_q (g_q - s)(g_q - s)' with s = sum_q pi_q g_q,
   over the parameters the row touches. */
class CrossProducts {
 public:
  CrossProducts(const PassLayout &layout, PassWork &work)
      : layout_(layout), work_(work), stride_(score_stride(layout)) {
    std::memset(work_.marks, 0, sizeof(int32_t) * layout_.free_count);
  }

  /* Starts a row: the nodes its posterior weights keep. */
  VEK_INLINE void begin(const double *post, double L) {
    const int Q = layout_.points;
    kept_ = 0;
    for (int q = 0; q < Q; ++q) {
      const double pi = post[q] / L;
      if (pi > NEGLIGIBLE_POSTERIOR) {
        work_.kept_nodes[kept_] = q;
        work_.kept_weights[kept_] = pi;
        ++kept_;
      }
    }
    padded_ = (kept_ + 3) / 4 * 4;
    active_ = 0;
    ++stamp_;
    if (stamp_ == 0) {
      // The stamps wrapped: clear the marks once.
      std::memset(work_.marks, 0, sizeof(int32_t) * layout_.free_count);
      stamp_ = 1;
    }
  }

  /* Index of parameter p among the row's, adding it at its first use. */
  VEK_INLINE int slot_of(int32_t p) {
    if (work_.marks[p] != stamp_) {
      work_.marks[p] = stamp_;
      work_.position[p] = active_;
      work_.active[active_] = p;
      std::memset(row(active_), 0, sizeof(double) * padded_);
      ++active_;
    }
    return work_.position[p];
  }

  /* Adds base(q) (times theta_f(q) when factor >= 0) at the kept nodes to the
     score of parameter p. */
  VEK_INLINE void add(int32_t p, const double *base, const double *theta_f) {
    double *r = row(slot_of(p));
    const int32_t *nodes = work_.kept_nodes;
    if (theta_f == nullptr)
      for (int i = 0; i < kept_; ++i) r[i] += base[nodes[i]];
    else
      for (int i = 0; i < kept_; ++i) r[i] += base[nodes[i]] * theta_f[nodes[i]];
  }

  /* Centres the scores and adds w times their weighted cross products. */
  VEK_INLINE void finish(double w, double *hessian) {
    const double *pi = work_.kept_weights;
    // Parameters in increasing order, so that a later one has the larger number.
    sort_active();
    for (int a = 0; a < active_; ++a) {
      double *r = row(a);
      double s = 0.0;
      for (int i = 0; i < kept_; ++i) s += pi[i] * r[i];
      for (int i = 0; i < kept_; ++i) r[i] = std::sqrt(w * pi[i]) * (r[i] - s);
    }
    // Zero rows below the last one fill the blocks.
    for (int a = active_; a < active_ + 4; ++a) std::memset(row(a), 0, sizeof(double) * padded_);
    // Blocks of two rows against four: eight sums over the nodes, vector by vector.
    const int32_t *active = work_.active;
    for (int a = 0; a < active_; a += 2) {
      const double *ra0 = row(a), *ra1 = row(a + 1);
      for (int b = 0; b <= a + 1 && b < active_; b += 4) {
        const double *rb[4] = {row(b), row(b + 1), row(b + 2), row(b + 3)};
        Lanes sums[2][4] = {};
        for (int i = 0; i < padded_; i += 4) {
          Lanes x0, x1, y;
          load_lanes(&x0, ra0 + i);
          load_lanes(&x1, ra1 + i);
          for (int j = 0; j < 4; ++j) {
            load_lanes(&y, rb[j] + i);
            sums[0][j] += x0 * y;
            sums[1][j] += x1 * y;
          }
        }
        for (int i = 0; i < 2; ++i) {
          const int ai = a + i;
          if (ai >= active_) break;
          const long base = static_cast<long>(active[ai]) * (active[ai] + 1) / 2;
          for (int j = 0; j < 4 && b + j <= ai; ++j) hessian[base + active[b + j]] += lane_sum(sums[i][j]);
        }
      }
    }
  }

  int kept() const { return kept_; }

 private:
  VEK_INLINE double *row(int a) { return work_.scores + static_cast<long>(a) * stride_; }

  void sort_active() {
    // Insertion sort of the parameter numbers with their score rows: a row touches
    // a few dozen parameters, already nearly in order. The scratch row lies past
    // the block padding.
    double *scratch = row(layout_.free_count + 4);
    for (int a = 1; a < active_; ++a) {
      const int32_t p = work_.active[a];
      int b = a;
      if (work_.active[b - 1] <= p) continue;
      std::memcpy(scratch, row(a), sizeof(double) * padded_);
      while (b > 0 && work_.active[b - 1] > p) {
        work_.active[b] = work_.active[b - 1];
        std::memcpy(row(b), row(b - 1), sizeof(double) * padded_);
        --b;
      }
      work_.active[b] = p;
      std::memcpy(row(b), scratch, sizeof(double) * padded_);
    }
  }

  const PassLayout &layout_;
  PassWork &work_;
  const int stride_;
  int kept_ = 0;
  int padded_ = 0;
  int active_ = 0;
  int32_t stamp_ = 0;
};

VEK_INLINE void information_worker_body(void *accumulator) {
  auto *a = static_cast<double *>(accumulator);
  PassWorker worker;
  if (!pass_worker(accumulator, &worker) || worker.terms == nullptr || worker.index >= worker.terms->workers ||
      worker.terms->work[worker.index].scores == nullptr) {
    a[0] = MISSING_STANDARD;
    return;
  }
  EngineState *state = worker.state;
  const PassLayout &layout = *worker.terms;
  PassWork &work = layout.work[worker.index];
  const RowLayout &rows = *worker.layout;
  const int Q = layout.points, F = layout.factors, S = layout.latent_per_group;
  const double *x = state->param_vectors.estimates;
  const bool tables = use_tables(*state);
  if (tables && !terms_current(state, x, false, true)) {
    a[0] = MISSING_STANDARD;
    return;
  }
  const InformationLayout at = information_layout(*state, tables);
  const int n = static_cast<int>(at.n);
  double *gradient = a + 1, *hessian = a + at.hessian;
  double *counts = a + at.counts, *mass = a + at.mass;
  const long terms_stride = static_cast<long>(1 + layout.max_bases) * Q;
  double *post = work.posterior;
  CrossProducts cross(layout, work);
  double *d = work.latent_values, *deviation = work.latent_values + F;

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
    const double *theta = layout.theta;
    if (tables) {
      std::memcpy(post, layout.prior_weights + static_cast<long>(g) * Q, sizeof(double) * Q);
    } else {
      place_moved_nodes(*state, layout, *worker.grid, row, latent, latent, work);
      std::memcpy(post, work.weights, sizeof(double) * Q);
      theta = work.theta;
    }
    const double *responses = row + rows.first_item;
    const int answered = answered_rows(layout, g, responses, work.answered);
    const bool matched = answered >= 0;
    for (int i = 0; i < answered; ++i) {
      const int c = work.answered[i];
      const double *P;
      if (tables) {
        P = layout.probabilities + static_cast<long>(c) * Q;
      } else {
        double *terms = work.item_terms + i * terms_stride;
        category_terms(layout, layout.row[c], x, theta, Q, Q, terms, terms + Q, true, work.scratch);
        P = terms;
      }
      for (int q = 0; q < Q; ++q) post[q] *= P[q];
    }
    double L = 0.0;
    for (int q = 0; q < Q && matched; ++q) L += post[q];
    a[0] += w * (L > DBL_MIN ? std::log(L) : PASS_LOG_UNDERFLOW);
    row[rows.pattern_probability] = L;
    if (!matched || L == 0.0) continue;
    // Below the smallest double the quotient becomes a product with the largest.
    const double share = L >= DBL_MIN ? w / L : w * DBL_MAX;

    // The posterior mean of the within-node terms and the gradient: from counts at
    // fixed nodes, node by node on moved ones.
    if (tables) {
      for (int i = 0; i < answered; ++i) {
        double *r = counts + static_cast<long>(work.answered[i]) * Q;
        for (int q = 0; q < Q; ++q) r[q] += post[q] * share;
      }
      double *m = mass + static_cast<long>(g) * Q;
      for (int q = 0; q < Q; ++q) m[q] += post[q] * share;
    } else {
      for (int i = 0; i < answered; ++i) {
        const CategoryRow &category = layout.row[work.answered[i]];
        const double *bases = work.item_terms + i * terms_stride + Q;
        for (int s = 0; s < category.slot_count; ++s) {
          const PassSlot &slot = layout.slots[category.first_slot + s];
          const double *base = bases + static_cast<long>(slot.base) * Q;
          gradient[slot.number] += share * (slot.factor < 0 ? node_dot(post, base, Q)
                                                             : node_dot3(post, base, theta + slot.factor * Q, Q));
        }
      }
      double *weights = work.node_values;
      for (int q = 0; q < Q; ++q) weights[q] = share * post[q];
      for (int i = 0; i < answered; ++i)
        add_weighted_category_hessian(layout, layout.row[work.answered[i]], x, theta, Q, Q, weights,
                                      work.hessian_scratch, hessian);
      if (layout.latent_free) {
        const LatentSlot *slots = layout.latent_slots + static_cast<long>(g) * S;
        for (int q = 0; q < Q; ++q) {
          if (post[q] == 0.0) continue;
          for (int k = 0; k < F; ++k) deviation[k] = work.deviation[static_cast<long>(k) * Q + q];
          packed_symmetric_multiply(d, latent.inverse, deviation, F, 1);
          for (int s = 0; s < S; ++s)
            if (slots[s].number >= 0)
              gradient[slots[s].number] += share * post[q] * latent_first(slots[s], d, latent.inverse);
          latent_second::add_latent_second(view, latent.inverse, d, n, share * post[q], hessian);
        }
      }
    }

    // The posterior covariance of the score.
    if (w == 0.0) continue;
    cross.begin(post, L);
    if (cross.kept() == 0) continue;
    for (int i = 0; i < answered; ++i) {
      const int c = work.answered[i];
      const CategoryRow &category = layout.row[c];
      const double *bases = tables ? layout.bases + static_cast<long>(c) * layout.max_bases * Q
                                   : work.item_terms + i * terms_stride + Q;
      for (int s = 0; s < category.slot_count; ++s) {
        const PassSlot &slot = layout.slots[category.first_slot + s];
        cross.add(slot.number, bases + static_cast<long>(slot.base) * Q,
                  slot.factor < 0 ? nullptr : theta + static_cast<long>(slot.factor) * Q);
      }
    }
    if (layout.latent_free) {
      const LatentSlot *slots = layout.latent_slots + static_cast<long>(g) * S;
      if (tables) {
        for (int s = 0; s < S; ++s)
          if (slots[s].number >= 0)
            cross.add(slots[s].number, layout.latent_first + (static_cast<long>(g) * S + s) * Q, nullptr);
      } else {
        // The latent scores at the moved nodes into the node values, one slot at a time.
        for (int s = 0; s < S; ++s) {
          if (slots[s].number < 0) continue;
          for (int q = 0; q < Q; ++q) {
            for (int k = 0; k < F; ++k) deviation[k] = work.deviation[static_cast<long>(k) * Q + q];
            packed_symmetric_multiply(d, latent.inverse, deviation, F, 1);
            work.node_values[q] = latent_first(slots[s], d, latent.inverse);
          }
          cross.add(slots[s].number, work.node_values, nullptr);
        }
      }
    }
    cross.finish(w, hessian);
  }
  reader->reader_close(reader, 0);
}

VEK_VECTOR_VERSIONS(information_worker, information_worker_body,
                    (void *accumulator),
                    (accumulator))

}  // namespace

int observed_information_callback(Optimizer *optimizer) {
  auto *instance = static_cast<EngineInstance *>(optimizer->options.user_context);
  EngineState *state = instance != nullptr ? instance->state : nullptr;
  if (state == nullptr || state->pass_layout == nullptr || !state->pass_layout->rows_fit) return 1;
  optimizer->gradient_calls += 1;
  optimizer->hessian_calls += 1;
  PassLayout &layout = *state->pass_layout;
  ParamVectors &v = state->param_vectors;
  const int n = v.free_count;
  const double N = static_cast<double>(state->total_frequency);
  rebuild_latent_distribution(state);
  if (state->latent_positive_definite == 0 || !(N > 0.0)) return 1;
  // Scratch of the cross products, once; the last array is there only when all are.
  for (int w = 0; w < layout.workers; ++w) {
    PassWork &work = layout.work[w];
    if (work.active != nullptr) continue;
    // Rows: every free parameter, four of block padding and one to sort with.
    if (!renew(state, &work.scores, static_cast<long long>(n + 5) * score_stride(layout)) ||
        !renew(state, &work.kept_nodes, layout.points) || !renew(state, &work.kept_weights, layout.points) ||
        !renew(state, &work.marks, n) || !renew(state, &work.position, n) || !renew(state, &work.active, n)) {
      // Else the failure would pass for a covariance that cannot be had, a warning.
      report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
      return 1;
    }
  }
  const bool tables = use_tables(*state);
  if (tables && !terms_current(state, v.estimates, false, true) && !tabulate_fixed_terms(state, v.estimates, false, true))
    return 1;
  const InformationLayout at = information_layout(*state, tables);
  RowPassJob job{};
  job.accumulator_bytes = static_cast<int32_t>(at.doubles * static_cast<long long>(sizeof(double)));
  job.context = state;
  job.module = reinterpret_cast<RowpassModule *>(state->rowpass);
  job.table_holder_2 = &state->pattern_table;
  job.table_holder_2_used = 1;
  job.worker = information_worker;
  job.merge = merge_vector_add;
  if (job.module == nullptr || job.module->run_pass(&job) != ROWPASS_OK || job.merged_result == nullptr) {
    if (job.module != nullptr) job.module->end_pass(&job);
    return 1;
  }
  auto *a = static_cast<double *>(job.merged_result);
  if (std::isnan(a[0])) {
    job.module->end_pass(&job);
    return 1;
  }
  if (tables) {
    add_count_gradient(layout, a + at.counts, a + at.mass, a + 1);
    add_count_hessian(state, layout, a + at.counts, a + at.mass, v.estimates, a + at.hessian);
  }
  keep_loglik(state, a, true);
  v.objective = -a[0] / N;
  double objective = v.objective;
  for (int i = 0; i < n; ++i) v.gradient[i] = -a[1 + i] / N;
  double *hessian = optimizer->current.hessian;
  for (long long k = 0; k < packed_size(n); ++k) hessian[k] = -a[at.hessian + k] / N;
  job.module->end_pass(&job);

  const uint8_t asked = state->want_gradient;
  state->want_gradient = 1;
  const int prior = state->model->no_priors ? 0 : add_log_prior_terms(state, &objective);
  state->want_gradient = asked;
  if (prior != 0) return 1;
  if (!state->model->no_priors) add_log_prior_hessian(state, hessian);
  for (int i = 0; i < n; ++i)
    if (std::isnan(v.gradient[i])) return 1;
  if (n > 0) std::memcpy(optimizer->current.gradient, v.gradient, sizeof(double) * n);
  optimizer->objective = objective;
  return 0;
}
