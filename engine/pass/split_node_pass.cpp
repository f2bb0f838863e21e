/* The log-likelihood pass split by nodes, for tables with fewer rows than a row
   pass has workers at most (a fixed number, so the split never depends on threads):
   every part takes every row and a contiguous share of the nodes, and sums per row
   the likelihood L over its nodes, the unscaled gradient sum_q c_q g_q and the
   posterior moments of theta - mean; the calling thread adds the parts' sums in
   part order, then takes logarithms and divides by L row by row. */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/numerics/vector_clones.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/likelihood_rows.h"
#include "engine/pass/moved_nodes.h"
#include "engine/pass/pass_terms.h"
#include "engine/state/group_items.h"
#include "include/missing_values.h"

namespace {

/* Per row: L, the gradient (n), the first and second moments of theta - mean. */
long row_stride(const PassLayout &layout) {
  // With 10 free parameters and 2 factors a row takes 1 + 10 + 2 + 3 = 16 doubles. The worker and
  // run_split_loglik both index by this order, so a change here must reach both.
  const int F = layout.factors;
  return 1 + layout.free_count + F + F * (F + 1) / 2;
}

// Shared tables hold one set of nodes for all rows, so adaptive quadrature, which moves the nodes
// per row, cannot use them. Otherwise they must be current for the present estimates, with
// derivatives if a gradient is wanted.
bool use_tables(const EngineState &state) {
  return !state.model->adaptive_quadrature && terms_current(&state, state.param_vectors.estimates, false,
                                                            state.want_gradient != 0);
}

// Fills this part's own accumulator, one stride per table row. It leaves plain sums over nodes
// because those can be added between parts, whereas logarithms of partial likelihoods cannot. The
// sums are only added to, so the accumulator has to start at zero.
VEK_INLINE void split_worker_body(void *accumulator) {
  auto *a = static_cast<double *>(accumulator);
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *state = static_cast<EngineState *>(head->context);
  const int part = head->worker->worker_index, parts = head->worker->worker_count;
  const PassLayout *pointer = state != nullptr ? state->pass_layout : nullptr;
  RowTable *table = *head->worker->job->table_holder_2;
  RowReader *reader = table != nullptr ? table->get_reader(table, part) : nullptr;
  if (pointer == nullptr || part >= pointer->workers || reader == nullptr) {
    a[0] = MISSING_STANDARD;
    return;
  }
  const PassLayout &layout = *pointer;
  PassWork &work = layout.work[part];
  const RowLayout &rows = state->row_layout;
  const int Q = layout.points, F = layout.factors, n = layout.free_count;
  // Ten nodes in 4 parts start at 0, 2, 5 and 7. Each part ends where the next begins, so no node
  // is lost or taken twice; the product is formed as a long.
  const int first = static_cast<int>(static_cast<long>(Q) * part / parts);
  const int end = static_cast<int>(static_cast<long>(Q) * (part + 1) / parts);
  const int count = end - first;
  // One answered item's computed terms are a block of Q probabilities followed by up to max_bases
  // blocks of Q derivative bases.
  const long stride = row_stride(layout), terms_stride = static_cast<long>(1 + layout.max_bases) * Q;
  const double *x = state->param_vectors.estimates;
  const bool want_gradient = state->want_gradient != 0;
  const bool tables = use_tables(*state);
  double *post = work.posterior;

  reader->reader_open(reader, 1);
  long r = -1;
  for (auto *row = static_cast<double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<double *>(reader->reader_next(reader, 0))) {
    // Counted before the unused-row test, so r stays the table's row index, by which
    // run_split_loglik finds the sums.
    ++r;
    if (row[ROW_USED] == 0.0) continue;
    double *out = a + r * stride;
    const int g = rows.group >= 0 && layout.groups > 1 ? static_cast<int>(row[rows.group]) : 0;
    GroupItems view;
    group_items(state, g, &view);
    const double *theta;
    if (tables) {
      theta = layout.theta;
      // The posterior array is compact and starts at this part's first node, while theta and
      // deviation keep their full node positions. Hence the added first in some index expressions
      // and not in others.
      std::memcpy(post, layout.prior_weights + static_cast<long>(g) * Q + first, sizeof(double) * count);
      for (int k = 0; k < F; ++k)
        for (int q = first; q < end; ++q)
          work.deviation[static_cast<long>(k) * Q + q] = theta[static_cast<long>(k) * Q + q] - view.latent->means[k];
    } else {
      // Nodes and weights are placed for this row and this part's range, and are then read at
      // their full node positions.
      place_moved_nodes_range(*state, layout, *state->quad_grid, row, *view.latent, *view.latent, work, first, end);
      theta = work.theta;
      std::memcpy(post, work.weights + first, sizeof(double) * count);
    }
    const double *responses = row + rows.first_item;
    const int answered = answered_rows(layout, g, responses, work.answered);
    // A row rejected here keeps a likelihood of 0 from this part and adds no derivatives.
    if (answered < 0) continue;
    for (int k = 0; k < answered; ++k) {
      const int c = work.answered[k];
      const double *P;
      if (tables) {
        P = layout.probabilities + static_cast<long>(c) * Q + first;
      } else {
        // Computed terms are stored by the position k among the answered items, not by category
        // row c, and begin at the part's first node. The gradient loop must look them up the same
        // way.
        double *terms = work.item_terms + k * terms_stride;
        category_terms(layout, layout.row[c], x, theta + first, Q, count, terms, terms + Q, want_gradient,
                       work.scratch);
        P = terms;
      }
      // Each node's weight is multiplied by every answered item's probability: 0.4 with 0.5 and
      // 0.25 becomes 0.05. The gradient needs the finished product, so it waits for a second loop
      // over the items.
      for (int i = 0; i < count; ++i) post[i] *= P[i];
    }
    out[0] += node_sum(post, count);
    if (!want_gradient) continue;
    for (int i = 0; i < answered; ++i) {
      const int c = work.answered[i];
      const CategoryRow &category = layout.row[c];
      // A slot adds one term to the free parameter in slot.number. A negative factor means the
      // base alone is summed; otherwise it is also multiplied by that factor's theta.
      for (int s = 0; s < category.slot_count; ++s) {
        const PassSlot &slot = layout.slots[category.first_slot + s];
        const double *base = tables ? layout.bases + (static_cast<long>(c) * layout.max_bases + slot.base) * Q + first
                                    : work.item_terms + i * terms_stride + Q + static_cast<long>(slot.base) * Q;
        out[1 + slot.number] +=
            slot.factor < 0 ? node_dot(post, base, count)
                            : node_dot3(post, base, theta + static_cast<long>(slot.factor) * Q + first, count);
      }
    }
    if (!layout.latent_free) continue;
    // First moments come after the n gradient entries, then the packed lower triangle of second
    // moments. For F = 2 the pairs (0,0), (1,0), (1,1) land at 0, 1, 2.
    for (int k = 0; k < F; ++k) {
      const double *dk = work.deviation + static_cast<long>(k) * Q + first;
      out[1 + n + k] += node_dot(post, dk, count);
      for (int l = 0; l <= k; ++l)
        out[1 + n + F + k * (k + 1) / 2 + l] += node_dot3(post, dk, work.deviation + static_cast<long>(l) * Q + first, count);
    }
  }
  reader->reader_close(reader, 0);
}

VEK_VECTOR_VERSIONS(split_worker, split_worker_body, (void *accumulator), (accumulator))

}  // namespace

// Returns the number of parts, or 0 when the split does not apply. With 16 parts available a table
// of 10 rows is split, while one of 16 rows is not.
int split_node_parts(const EngineState *state) {
  const PassLayout *layout = state->pass_layout;
  if (layout == nullptr || !layout->rows_fit || layout->split_result == nullptr) return 0;
  // The records were sized with the grid; should they be fewer, the pass takes the
  // parts there are records for.
  const int parts = std::min(wanted_node_parts(state), layout->workers);
  return parts > state->pattern_table->row_count ? parts : 0;
}

// Fills result with the log likelihood followed by n gradient entries. False means the pass did
// not run and result is untouched; true can still come with a missing value in result[0].
bool run_split_loglik(EngineState *state, int parts, double *result) {
  PassLayout *layout = state->pass_layout;
  if (layout == nullptr || !layout->rows_fit || parts > layout->workers) return false;
  RowTable *table = state->pattern_table;
  const int R = table->row_count, n = layout->free_count;
  const long stride = row_stride(*layout);
  RowPassJob job{};
  // Every part holds sums for the whole table: 10 rows with a stride of 16 take 1280 bytes per
  // part.
  job.accumulator_bytes = static_cast<int32_t>(R * stride * static_cast<long>(sizeof(double)));
  job.context = state;
  job.module = reinterpret_cast<RowpassModule *>(state->rowpass);
  job.table_holder_2 = &state->pattern_table;
  job.table_holder_2_used = 1;
  job.worker = split_worker;
  job.merge = merge_vector_add;
  if (job.module->run_parts_pass(&job, parts) != ROWPASS_OK || job.merged_result == nullptr) {
    job.module->end_pass(&job);
    return false;
  }
  const auto *sums = static_cast<const double *>(job.merged_result);
  const bool want_gradient = state->want_gradient != 0;
  std::memset(result, 0, sizeof(double) * (1 + n));
  const int S = layout->latent_per_group;
  // Worker record 0 lends its moments buffer, since the parts have finished by now. Each group
  // gets a total weight followed by S moment sums.
  double *moments = layout->work[0].moments;
  std::memset(moments, 0, sizeof(double) * layout->groups * (1 + S));
  const RowLayout &rows = state->row_layout;
  bool failed = false;
  table->open_row_access(table, 0);
  for (int r = 0; r < R; ++r) {
    auto *row = static_cast<double *>(table->fetch_row(table, r, 0));
    if (row == nullptr || row[ROW_USED] == 0.0) continue;
    const double *sum = sums + r * stride;
    if (std::isnan(sum[0])) failed = true;
    const double L = sum[0];
    // A pattern row's weight column already holds weight times frequency, as record_row writes it,
    // so frequency is used only when there is no weight column.
    const double w = rows.weight >= 0 ? row[rows.weight] : row[rows.frequency];
    result[0] += w * (L > DBL_MIN ? std::log(L) : PASS_LOG_UNDERFLOW);
    // Stored before the zero test, so a row with a vanished likelihood also gets its probability
    // recorded.
    row[rows.pattern_probability] = L;
    if (!want_gradient || L == 0.0) continue;
    // The gradient of w log L is w / L times the summed gradient: w = 2, L = 0.05 and a sum of
    // 0.01 add 40 * 0.01 = 0.4. Below DBL_MIN the quotient could overflow, as 1 / 1e-310 does, so
    // DBL_MAX stands in for 1 / L.
    const double share = L >= DBL_MIN ? w / L : w * DBL_MAX;
    for (int i = 0; i < n; ++i) result[1 + i] += share * sum[1 + i];
    if (!layout->latent_free) continue;
    const int g = rows.group >= 0 && layout->groups > 1 ? static_cast<int>(row[rows.group]) : 0;
    double *m = moments + static_cast<long>(g) * (1 + S);
    // Share times L gives back the row's weight, so m[0] becomes the group's total weight.
    m[0] += share * L;
    for (int k = 0; k < S; ++k) m[1 + k] += share * sum[1 + n + k];
  }
  table->close_row_access(table, 0);
  // The merged sums belong to the job, so it is ended only after the last row has been read.
  job.module->end_pass(&job);
  if (failed) {
    result[0] = MISSING_STANDARD;
    return true;
  }
  // Latent parameters need complete group totals, so their gradient is added once, after the row
  // loop.
  if (want_gradient && layout->latent_free) add_latent_from_moments(state, *layout, moments, result + 1);
  return true;
}
