/* build_pass_layout and size_pass_layout: the category rows, slots and response
   codes of the likelihood passes from the model, and the tables and per-worker
   scratch sized for the grid and the workers of the passes. */
#include "engine/pass/pass_layout.h"

#include <algorithm>

#include "engine/engine_state.h"
#include "engine/numerics/densities.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/state/group_items.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"

namespace {

/* Tables and scratch beyond this many bytes are not allocated; the passes then
   fall back to evaluating every item at every node of every row. */
constexpr double PASS_MEMORY_BUDGET = 1024.0 * 1024.0 * 1024.0;

/* A part of a pass split by nodes gets at least this many nodes. */
constexpr int NODES_PER_PART = 8;

/* Slots of one category row, in the order of the kernel's slots. */
void add_slot(PassLayout &layout, PassSlot *slots, int *count, int32_t number, int base, int factor, int kernel_slot) {
  // A number outside 0 to free_count - 1 has no gradient entry and gets no slot, which is why the
  // passes can index the gradient with slot.number unchecked.
  if (number < 0 || number >= layout.free_count) return;
  slots[*count] = PassSlot{number, static_cast<int16_t>(base), static_cast<int16_t>(factor),
                           static_cast<int16_t>(kernel_slot)};
  ++*count;
}

// Writes the free parameters of category k into slots and returns how many there are. A partial
// credit row lists the slope and all K intercepts whatever k is, because its probability is
// normalised over all categories; a cumulative row lists just the thresholds next to its category.
int row_slots(PassLayout &layout, const KernelItem &item, int k, PassSlot *slots) {
  int count = 0;
  const int F = layout.factors;
  const int K = item.categories;
  if (layout.partial_credit) {
    add_slot(layout, slots, &count, item.slopes[0], PC_BASE_SLOPE, 0, 0);
    for (int i = 0; i < K; ++i) add_slot(layout, slots, &count, item.intercepts[i], PC_BASE_TAU + i, -1, 1 + i);
    return count;
  }
  // With fewer than two categories there is no threshold to index.
  if (K < 2) return 0;
  const bool extreme = k == 0 || k == K - 1;
  // An end category has one threshold and an inner one has two. For K = 4, k = 0 takes threshold
  // 0, k = 3 takes 2, and k = 2 takes 2 here and 1 on the next line.
  add_slot(layout, slots, &count, item.intercepts[k == 0 ? 0 : (k == K - 1 ? K - 2 : k)], CUM_BASE_TAU0, -1, 0);
  if (!extreme) add_slot(layout, slots, &count, item.intercepts[k - 1], CUM_BASE_TAU1, -1, 1);
  if (extreme) {
    add_slot(layout, slots, &count, item.guessing, CUM_BASE_GUESSING, -1, 2);
    add_slot(layout, slots, &count, item.ceiling, CUM_BASE_CEILING, -1, 3);
  }
  // The slopes share one base and differ in the factor that multiplies it. The kernel slot stays 4
  // + f even when earlier parameters were left out, so it is not the position in this list.
  for (int f = 0; f < F; ++f) add_slot(layout, slots, &count, item.slopes[f], CUM_BASE_SLOPE, f, 4 + f);
  return count;
}

/* A model whose parameter numbers are not all in place yet gets no layout. */
bool numbered(const GroupItems &view, bool latent_free) {
  if (view.levels == nullptr || view.guessing == nullptr || view.ceiling == nullptr) return false;
  // Parameters come either as one pointer per item or as flat arrays; one of the two forms has to
  // be there in full.
  if (view.intercept_rows == nullptr && (view.flat_intercepts == nullptr || view.flat_slopes == nullptr)) return false;
  if (view.intercept_rows != nullptr) {
    if (view.slope_rows == nullptr || view.code_maps == nullptr) return false;
    for (int j = 0; j < view.item_count; ++j)
      if (view.intercept_rows[j] == nullptr || view.slope_rows[j] == nullptr || view.code_maps[j] == nullptr)
        return false;
  }
  // Latent numbers are required only if something latent is free, matching build, which reads them
  // only then.
  return !latent_free || (view.mean_numbers != nullptr && view.cov_numbers != nullptr);
}

/* False when memory ran out; *complete false when the model cannot be laid out yet. */
bool build(EngineState *state, PassLayout &layout, bool *complete) {
  const ModelBlock &model = *state->model;
  const int G = likelihood_group_count(state);
  const int J = model.item_count;
  const int F = model.factor_count;
  layout.groups = G;
  layout.items = J;
  layout.factors = F;
  layout.free_count = state->param_vectors.free_count;
  layout.partial_credit = model.partial_credit_family != 0;
  layout.latent_free = model.free_latent_means || model.free_latent_covariances;
  // F means plus the packed lower triangle of the covariance matrix, 9 for three factors.
  layout.latent_per_group = F + F * (F + 1) / 2;
  *complete = model.item_levels != nullptr && J > 0 && F > 0;
  for (int g = 0; g < G && *complete; ++g) {
    GroupItems view;
    group_items(state, g, &view);
    *complete = numbered(view, layout.latent_free);
  }
  // A model that is not ready is no failure: true is returned with *complete false, before
  // anything is allocated.
  if (!*complete) return true;

  if (!renew(state, &layout.item_row, static_cast<long long>(G) * J) ||
      !renew(state, &layout.code_begin, static_cast<long long>(G) * J) || !renew(state, &layout.pooled_levels, J) ||
      !renew(state, &layout.kernel_items, static_cast<long long>(G) * J))
    return false;
  int rows = 0, codes = 0, max_categories = 0;
  for (int j = 0; j < J; ++j) layout.pooled_levels[j] = model.item_levels != nullptr ? model.item_levels[j] : 0;
  for (int g = 0; g < G; ++g) {
    GroupItems view;
    group_items(state, g, &view);
    for (int j = 0, offset = 0; j < J; offset += view.levels[j], ++j) {
      const int cell = g * J + j;
      layout.kernel_items[cell] = kernel_item(view, j, offset);
      // Category rows are numbered through groups, items and categories without gaps, so category
      // k of this cell is row item_row[cell] + k.
      layout.item_row[cell] = rows;
      // An item's pooled level count is the largest found in the model or in any group, so a
      // response code has room in every group.
      layout.pooled_levels[j] = std::max(layout.pooled_levels[j], view.levels[j]);
      rows += view.levels[j];
      max_categories = std::max(max_categories, view.levels[j]);
    }
  }
  // A loop of its own, because the pooled counts are final only after the last group has been
  // seen. Each cell gets pooled_levels[j] codes even if its group uses fewer categories.
  for (int g = 0; g < G; ++g)
    for (int j = 0; j < J; ++j) {
      layout.code_begin[g * J + j] = codes;
      codes += layout.pooled_levels[j];
    }
  layout.rows = rows;
  layout.max_categories = max_categories;
  layout.max_bases = std::max<int>(CUM_BASE_COUNT, layout.partial_credit ? 1 + max_categories : 0);

  // An upper bound for both families: at most 4 + F slots in a cumulative row and 1 +
  // max_categories in a partial credit one. The array is sized for this worst case but filled
  // without gaps through slot_total.
  const int slots_per_row = std::max(4 + F, 1 + max_categories);
  if (!renew(state, &layout.row, rows) || !renew(state, &layout.slots, static_cast<long long>(rows) * slots_per_row) ||
      !renew(state, &layout.category_of_code, codes) ||
      !renew(state, &layout.latent_slots, static_cast<long long>(G) * layout.latent_per_group))
    return false;
  int slot_total = 0, max_slots = 0;
  for (int g = 0, code = 0; g < G; ++g) {
    GroupItems view;
    group_items(state, g, &view);
    for (int j = 0; j < J; ++j) {
      const int cell = g * J + j;
      const KernelItem &item = layout.kernel_items[cell];
      code = layout.code_begin[cell];
      // Codes start at -1, no category, and keep it if none of the group's categories claims them.
      for (int c = 0; c < layout.pooled_levels[j]; ++c) layout.category_of_code[code + c] = -1;
      for (int k = 0; k < item.categories; ++k) {
        const int r = layout.item_row[cell] + k;
        CategoryRow &row = layout.row[r];
        row.group = g;
        row.item = j;
        row.category = k;
        row.first_slot = slot_total;
        row.slot_count = row_slots(layout, item, k, layout.slots + slot_total);
        // Set below if a free guessing or ceiling parameter made it into the slots; fixed ones
        // leave it 0 because add_slot dropped them.
        row.asymptote_slots = 0;
        for (int a = 0; a < row.slot_count; ++a)
          if (!layout.partial_credit && (layout.slots[slot_total + a].base == CUM_BASE_GUESSING ||
                                         layout.slots[slot_total + a].base == CUM_BASE_CEILING))
            row.asymptote_slots = 1;
        row.base_count = layout.partial_credit ? 1 + item.categories : CUM_BASE_COUNT;
        slot_total += row.slot_count;
        max_slots = std::max(max_slots, row.slot_count);
        // The first category whose code matches takes the response, as in the kernels.
        const int pooled = item.recode ? item.code_map[k] : k;
        if (pooled >= 0 && pooled < layout.pooled_levels[j] && layout.category_of_code[code + pooled] < 0)
          layout.category_of_code[code + pooled] = r;
      }
    }
    LatentSlot *latent = layout.latent_slots + static_cast<long long>(g) * layout.latent_per_group;
    for (int s = 0; s < layout.latent_per_group; ++s) latent[s] = LatentSlot{-1, 0, 0, 0};
    if (!layout.latent_free) continue;
    for (int k = 0; k < F; ++k) {
      const int32_t number = view.mean_numbers[k];
      // Numbers at or above free_count leave the default -1 slot in place; negative numbers are
      // copied but stay negative, and the passes skip both alike.
      if (number < layout.free_count) latent[k] = LatentSlot{number, 1, static_cast<int16_t>(k), static_cast<int16_t>(k)};
    }
    // e follows the packed lower triangle. For F = 2 the pairs (0,0), (1,0), (1,1) fill latent
    // slots 2, 3 and 4, after the two means.
    for (int k = 0, e = 0; k < F; ++k)
      for (int j = 0; j <= k; ++j, ++e) {
        const int32_t number = view.cov_numbers[e];
        if (number < layout.free_count)
          latent[F + e] = LatentSlot{number, 0, static_cast<int16_t>(k), static_cast<int16_t>(j)};
      }
  }
  layout.slot_total = slot_total;
  layout.max_slots = max_slots;
  return true;
}

long long per_row_doubles(const PassLayout &layout, long long Q) {
  const long long F = layout.factors;
  // The 15 covers posterior, weights, node_values and the 12 runs of hessian_scratch; 2 F is theta
  // and deviation, and the last terms are item_terms and scratch. It must match the allocations in
  // size. With Q = 10, F = 1, 20 items, 5 bases and 4 categories it gives 10 * 146 = 1460.
  return Q * (15 + 2 * F + static_cast<long long>(layout.items) * (1 + layout.max_bases) + layout.max_categories + 5);
}

/* Node coordinates by factor, and the standard density at each as the node
   transform takes it. */
void fill_nodes(const QuadratureGrid &grid, PassLayout &layout) {
  const int Q = layout.points, F = layout.factors;
  double *z = layout.node_scratch;
  for (int q = 0; q < Q; ++q) {
    const int *digits = grid.index_grid + static_cast<long>(q) * F;
    // theta is stored factor by factor for the passes, while the density needs one node's
    // coordinates side by side; z holds that copy.
    for (int f = 0; f < F; ++f) z[f] = layout.theta[static_cast<long>(f) * Q + q] = grid.nodes[digits[f]];
    layout.standard_density[q] = F == 1 ? normal_pdf(z[0], 0.0, 1.0) : std_mvn_pdf_independent(z, F);
  }
}

// Gives up what size allocates and resets the flags and counts, but keeps the rows, slots and
// codes made by build. With workers at 0 the log-likelihood pass then takes the node-by-node way.
void drop_scratch(EngineState *state, PassLayout &layout) {
  // The arrays inside each PassWork must go before layout.work itself, and the loop needs
  // layout.workers, which is therefore reset only at the end.
  for (int w = 0; w < layout.workers && layout.work != nullptr; ++w) {
    PassWork &work = layout.work[w];
    renew(state, &work.counts, 0);
    renew(state, &work.node_mass, 0);
    renew(state, &work.posterior, 0);
    renew(state, &work.weights, 0);
    renew(state, &work.theta, 0);
    renew(state, &work.deviation, 0);
    renew(state, &work.item_terms, 0);
    renew(state, &work.scratch, 0);
    renew(state, &work.moments, 0);
    renew(state, &work.node_values, 0);
    renew(state, &work.hessian_scratch, 0);
    renew(state, &work.slot_first, 0);
    renew(state, &work.slot_second, 0);
    renew(state, &work.latent_values, 0);
    renew(state, &work.answered, 0);
    renew(state, &work.scores, 0);
    renew(state, &work.kept_nodes, 0);
    renew(state, &work.kept_weights, 0);
    renew(state, &work.marks, 0);
    renew(state, &work.position, 0);
    renew(state, &work.active, 0);
  }
  renew(state, &layout.work, 0);
  for (double **table : {&layout.theta, &layout.standard_density, &layout.node_scratch, &layout.probabilities,
                         &layout.bases, &layout.prior_weights, &layout.latent_first})
    renew(state, table, 0);
  // The values go before the key is overwritten, since the assignment would lose the pointer.
  renew(state, &layout.key.values, 0);
  layout.key = TermsKey{};
  renew(state, &layout.split_result, 0);
  renew(state, &layout.cache_key, 0);
  renew(state, &layout.cache_gradient, 0);
  layout.cache_valid = 0;
  renew(state, &layout.estep_rows, 0);
  renew(state, &layout.estep_key, 0);
  layout.estep_stride = 0;
  renew(state, &layout.em_key, 0);
  renew(state, &layout.em_counts, 0);
  renew(state, &layout.em_result, 0);
  layout.em_valid = 0;
  layout.workers = 0;
  layout.points = 0;
  layout.tables_fit = 0;
  layout.rows_fit = 0;
  layout.sized = 0;
}

bool size(EngineState *state, PassLayout &layout, int workers, int points) {
  drop_scratch(state, layout);
  layout.sized = 1;
  if (workers <= 0 || points <= 0) return true;
  // 64-bit counts, so that products such as C * max_bases * Q do not overflow an int.
  const long long Q = points, C = layout.rows, G = layout.groups, F = layout.factors;
  const long long moments = G * (1 + layout.latent_per_group);
  // Shared tables, the E-step counts, and counts per worker (twice: the EM pass's
  // accumulators hold them too).
  const double table_bytes =
      8.0 * (Q * (F + 1) + C * Q * (2 + layout.max_bases) + G * Q * (2 + layout.latent_per_group) +
             2.0 * workers * (C * Q + G * Q));
  // Eight bytes per double for each worker: 8 workers with 20 million doubles apiece need 1.28e9
  // bytes, more than the budget of 1073741824.
  const double row_bytes = 8.0 * static_cast<double>(workers) * (per_row_doubles(layout, Q) + moments);
  // The tables are an addition to the row scratch, so they must fit together with it, while the
  // scratch may fit alone.
  const bool tables = table_bytes + row_bytes <= PASS_MEMORY_BUDGET;
  const bool rows = row_bytes <= PASS_MEMORY_BUDGET;
  // Going over the budget is not an error. Returning here leaves workers at 0 and both fit flags
  // clear.
  if (!rows) return true;
  if (!renew(state, &layout.work, workers)) return false;
  // Set before the loop so that, if an allocation below fails, drop_scratch reaches the arrays
  // already made for earlier workers.
  layout.workers = workers;
  layout.points = points;
  for (int w = 0; w < workers; ++w) {
    PassWork &work = layout.work[w];
    if (!renew(state, &work.posterior, Q) || !renew(state, &work.weights, Q) || !renew(state, &work.theta, F * Q) ||
        !renew(state, &work.deviation, F * Q) ||
        !renew(state, &work.item_terms, Q * layout.items * (1 + layout.max_bases)) ||
        !renew(state, &work.scratch, Q * (layout.max_categories + 5)) || !renew(state, &work.moments, moments) ||
        !renew(state, &work.node_values, Q) || !renew(state, &work.hessian_scratch, 12 * Q) ||
        !renew(state, &work.slot_first, layout.max_slots) ||
        !renew(state, &work.slot_second, static_cast<long long>(layout.max_slots) * (layout.max_slots + 1) / 2) ||
        !renew(state, &work.latent_values, 3 * F + layout.latent_per_group) || !renew(state, &work.answered, layout.items))
      return false;
  }
  // The key length has to be known before cache_key is sized with it, and it is used again for the
  // table keys.
  layout.key.length = terms_key_length(state);
  if (!renew(state, &layout.theta, F * Q) || !renew(state, &layout.standard_density, Q) ||
      !renew(state, &layout.node_scratch, 4 * F) || !renew(state, &layout.cache_key, layout.key.length) ||
      !renew(state, &layout.split_result, 1 + layout.free_count) ||
      !renew(state, &layout.cache_gradient, layout.free_count))
    return false;
  fill_nodes(*state->quad_grid, layout);
  // Raised only when the row scratch, the nodes and their densities are all in place; if the
  // tables are too large, the layout stays usable in this state.
  layout.rows_fit = 1;
  if (!tables) return true;
  for (int w = 0; w < workers; ++w)
    if (!renew(state, &layout.work[w].counts, C * Q) || !renew(state, &layout.work[w].node_mass, G * Q)) return false;
  if (!renew(state, &layout.key.values, layout.key.length) || !renew(state, &layout.probabilities, C * Q) || !renew(state, &layout.bases, C * layout.max_bases * Q) ||
      !renew(state, &layout.prior_weights, G * Q) ||
      !renew(state, &layout.latent_first, G * layout.latent_per_group * Q) ||
      !renew(state, &layout.em_key, layout.key.length) || !renew(state, &layout.em_counts, 1 + (C + G) * Q))
    return false;
  // Raised last, so the flag stands for a full set of tables and counts.
  layout.tables_fit = 1;
  return true;
}

int finish(EngineState *state, bool ok) {
  if (ok) return 0;
  // Whatever was allocated goes; the passes take the node-by-node way.
  if (state->pass_layout != nullptr) drop_scratch(state, *state->pass_layout);
  // Reached only after a failed allocation; the error is both reported and returned, while success
  // returns 0.
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

}  // namespace

int terms_key_length(const EngineState *state) {
  const int F = state->model->factor_count;
  // Room for all parameters, free or not, and for each group's means and packed covariances. With
  // 40 parameters, 2 groups and 2 factors that is 40 + 2 * 5 = 50.
  return state->param_vectors.count + likelihood_group_count(state) * (F + F * (F + 1) / 2);
}

// Number of parts for a pass split by nodes, or 0 if splitting by rows keeps more workers busy or
// the row pass module, rows or grid are not there.
int wanted_node_parts(const EngineState *state) {
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  if (rowpass == nullptr || rowpass->max_workers == nullptr || rowpass->run_parts_pass == nullptr ||
      state->pattern_table == nullptr || state->quad_grid == nullptr)
    return 0;
  const int workers = rowpass->max_workers();
  const int rows = state->pattern_table->row_count;
  const int parts = std::min(workers, state->quad_grid->point_count / NODES_PER_PART);
  // With 3 rows, 8 workers and 49 points there are 49 / 8 = 6 parts, more than the 3 rows, so 6 is
  // returned. With 21 points only 2 parts remain and the result is 0.
  return rows < workers && parts > rows ? parts : 0;
}

int build_pass_layout(EngineState *state) {
  if (state->pass_layout == nullptr && !renew(state, &state->pass_layout, 1)) return finish(state, false);
  PassLayout &layout = *state->pass_layout;
  // The scratch was sized by the old numbers of rows, bases and slots, so it goes before build
  // changes them.
  drop_scratch(state, layout);
  bool complete = false;
  if (!build(state, layout, &complete)) return finish(state, false);
  layout.complete = complete ? 1 : 0;
  return size_pass_layout(state);
}

int size_pass_layout(EngineState *state) {
  // Without a complete layout there is nothing to size, and that counts as success.
  if (state->pass_layout == nullptr || !state->pass_layout->complete) return 0;
  PassLayout &layout = *state->pass_layout;
  // The passes split by nodes may run more parts than the row passes' workers.
  const int workers = std::max(static_cast<int>(state->node_work_count), wanted_node_parts(state));
  // Without a grid this is 0, and size then stops after dropping the old scratch, before it would
  // read the grid.
  const int points = state->quad_grid != nullptr ? state->quad_grid->point_count : 0;
  // With unchanged sizes the scratch stays, and with it the tables and cached results that a new
  // sizing would discard.
  if (layout.sized && workers == layout.workers && points == layout.points) return 0;
  return finish(state, size(state, layout, workers, points));
}
