/* Equality identifier matrices of a BY group: the EQUALITY records merged into
   classes (cells with one nonzero identifier are one parameter), then the classes
   of one-parameter slopes and of parameters named alike in the model statements,
   and the checks that items sharing intercepts have matching categories. */
#include "front/model/equality_ids.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/model/model_internal.h"
#include "front/model/model_messages.h"
#include "front/proc_state.h"
#include "front/statements/option_codes.h"

namespace {

// A null cells pointer stands for a matrix the model does not need, and merge_cells then does
// nothing. The size covers all groups because an identifier to be replaced may sit in any of them.
struct Matrix {
  int32_t *cells;
  int size; /* cells of the whole matrix, all groups */
};

/* Cells of one set become one class: the first nonzero identifier of the set, or a
   new one; any other identifier met is replaced throughout the matrix. */
void merge_cells(Matrix matrix, const int *set, int count, int32_t *highest) {
  // An empty set has to leave before the counter moves; the covariances of a single factor give
  // one. A set of one cell still takes an identifier, since a later record may join that cell to
  // others; compact_identifiers clears it if none does.
  if (matrix.cells == nullptr || count == 0) return;
  int32_t id = 0;
  for (int k = 0; k < count && id == 0; ++k) id = matrix.cells[set[k]];
  if (id == 0) id = ++*highest;
  for (int k = 0; k < count; ++k) {
    const int32_t v = matrix.cells[set[k]];
    if (v == 0) {
      matrix.cells[set[k]] = id;
    } else if (v != id) {
      // The other class may reach cells outside this set, so the whole matrix is searched. With
      // identifiers 0, 4 and 7 in the set, id is 4: the first cell takes 4 and every 7 in the
      // matrix turns into 4, which keeps the earlier constraints in force.
      for (int c = 0; c < matrix.size; ++c)
        if (matrix.cells[c] == v) matrix.cells[c] = id;
    }
  }
}

struct Dimensions {
  int groups;
  int items;
  int factors;
};

/* The indices a constraint lists, or 0 .. all - 1 when it takes all. */
int list_at(bool all, const int32_t *list, int k) { return all ? k : list[k]; }

int within_groups(const EqualityConstraint &c, const Dimensions &d) {
  return c.within_all_groups != 0 ? d.groups : c.within_count;
}
int between_groups(const EqualityConstraint &c, const Dimensions &d) {
  return c.between_all_groups != 0 ? d.groups : c.between_count;
}
int selected_items(const EqualityConstraint &c, const Dimensions &d) {
  return c.all_items != 0 ? d.items : c.item_count;
}
int selected_factors(const EqualityConstraint &c, const Dimensions &d) {
  return c.all_factors != 0 ? d.factors : c.factor_count;
}
// Item matrices have no factor axis. A count of 1 here and the 0 from slope_factor make the factor
// loop run once for them, so one loop nest serves both layouts.
int slope_factor_count(const EqualityConstraint &c, const Dimensions &d, int factor_dimension) {
  if (factor_dimension == 0) return 1;
  return c.slopes_all_factors != 0 ? d.factors : c.slope_factor_count;
}
int slope_factor(const EqualityConstraint &c, int factor_dimension, int k) {
  if (factor_dimension == 0) return 0;
  return list_at(c.slopes_all_factors != 0, c.slope_factors, k);
}
// Slopes lie by group, then factor, then item: with 2 factors and 5 items, group 1, factor 0, item
// 3 is cell (1 * 2 + 0) * 5 + 3 = 13. In an item matrix the same group and item is cell 1 * 5 + 3
// = 8, whatever f is.
int cell(const Dimensions &d, int factor_dimension, int g, int f, int i) {
  return factor_dimension != 0 ? (g * d.factors + f) * d.items + i : g * d.items + i;
}

}  // namespace

// Builds one set per group and factor, so the items are tied to each other but not across groups
// or factors. This call needs room in scratch for as many cells as the constraint selects items.
int merge_ids_within_group(int32_t *highest, int factor_dimension, int32_t *matrix, int groups, int factors, int items,
                           const EqualityConstraint *c, int *scratch) {
  const Dimensions d{groups, items, factors};
  const Matrix m{matrix, factor_dimension != 0 ? groups * factors * items : groups * items};
  for (int gk = 0; gk < within_groups(*c, d); ++gk) {
    const int g = list_at(c->within_all_groups != 0, c->within_groups, gk);
    for (int fk = 0; fk < slope_factor_count(*c, d, factor_dimension); ++fk) {
      const int f = slope_factor(*c, factor_dimension, fk);
      int n = 0;
      for (int ik = 0; ik < selected_items(*c, d); ++ik)
        scratch[n++] = cell(d, factor_dimension, g, f, list_at(c->all_items != 0, c->items, ik));
      merge_cells(m, scratch, n, highest);
    }
  }
  return 0;
}

// Turns the nesting round: factor and item stay fixed while the set runs over the groups, so each
// item keeps a parameter of its own that the groups share.
int merge_ids_across_groups(int32_t *highest, int factor_dimension, int32_t *matrix, int groups, int factors, int items,
                            const EqualityConstraint *c, int *scratch) {
  const Dimensions d{groups, items, factors};
  const Matrix m{matrix, factor_dimension != 0 ? groups * factors * items : groups * items};
  for (int fk = 0; fk < slope_factor_count(*c, d, factor_dimension); ++fk) {
    const int f = slope_factor(*c, factor_dimension, fk);
    for (int ik = 0; ik < selected_items(*c, d); ++ik) {
      const int i = list_at(c->all_items != 0, c->items, ik);
      int n = 0;
      for (int gk = 0; gk < between_groups(*c, d); ++gk)
        scratch[n++] = cell(d, factor_dimension, list_at(c->between_all_groups != 0, c->between_groups, gk), f, i);
      merge_cells(m, scratch, n, highest);
    }
  }
  return 0;
}

namespace {

// Variances and covariances lie in one packed matrix but form separate sets, so this function does
// not itself tie a variance to a covariance.
void merge_latent(int32_t *highest, int32_t *means, int32_t *covs, const Dimensions &d, const EqualityConstraint &c,
                  bool within, int *scratch) {
  const int packed = packed_size(d.factors);
  const Matrix mean_matrix{means, d.groups * d.factors};
  const Matrix cov_matrix{covs, d.groups * packed};
  const int nf = selected_factors(c, d);
  auto factor = [&](int k) { return list_at(c.all_factors != 0, c.factors, k); };
  if (within) {
    for (int gk = 0; gk < within_groups(c, d); ++gk) {
      const int g = list_at(c.within_all_groups != 0, c.within_groups, gk);
      int n = 0;
      if (c.latent_means != 0) {
        for (int k = 0; k < nf; ++k) scratch[n++] = g * d.factors + factor(k);
        merge_cells(mean_matrix, scratch, n, highest);
      }
      if (c.latent_variances != 0) {
        n = 0;
        // A diagonal cell of the packed lower triangle is f * (f + 1) / 2 + f, which equals f * (f
        // + 3) / 2: factor 2 gives offset 5.
        for (int k = 0; k < nf; ++k) scratch[n++] = g * packed + factor(k) * (factor(k) + 3) / 2;
        merge_cells(cov_matrix, scratch, n, highest);
      }
      if (c.latent_covariances != 0) {
        n = 0;
        // The packed index needs the larger factor as the row. The order a < b ensures it because
        // read_entry lists factors in ascending order. Factors 0, 1 and 2 give offsets 1, 3 and 4,
        // all in one class per group.
        for (int b = 1; b < nf; ++b)
          for (int a = 0; a < b; ++a) scratch[n++] = g * packed + factor(b) * (factor(b) + 1) / 2 + factor(a);
        merge_cells(cov_matrix, scratch, n, highest);
      }
    }
    return;
  }
  const int ng = between_groups(c, d);
  auto group = [&](int k) { return list_at(c.between_all_groups != 0, c.between_groups, k); };
  for (int k = 0; k < nf; ++k) {
    const int f = factor(k);
    int n = 0;
    if (c.latent_means != 0) {
      for (int gk = 0; gk < ng; ++gk) scratch[n++] = group(gk) * d.factors + f;
      merge_cells(mean_matrix, scratch, n, highest);
    }
    if (c.latent_variances != 0) {
      n = 0;
      for (int gk = 0; gk < ng; ++gk) scratch[n++] = group(gk) * packed + f * (f + 3) / 2;
      merge_cells(cov_matrix, scratch, n, highest);
    }
    // Here each pair of factors gets its own class over the groups, while the within case puts all
    // pairs of a group into one.
    if (c.latent_covariances != 0)
      for (int j = 0; j < k; ++j) {
        n = 0;
        for (int gk = 0; gk < ng; ++gk) scratch[n++] = group(gk) * packed + f * (f + 1) / 2 + factor(j);
        merge_cells(cov_matrix, scratch, n, highest);
      }
  }
}

/* Identifiers held by one cell are cleared, the rest renumbered 1..K in order. */
void compact_identifiers(int32_t *block, long long size, int32_t highest, HostPool *pool) {
  if (highest == 0) return;
  int32_t *counts = pool_array<int32_t>(pool, highest + 1);
  if (counts == nullptr) return;
  for (long long c = 0; c < size; ++c)
    if (block[c] > 0) ++counts[block[c]];
  int32_t dropped = 0;
  // The counts turn into a map from old to new identifier, with dropped the number left out so
  // far. If identifiers 1 to 4 have 3, 1, 0 and 2 cells, 1 stays 1, 4 becomes 2, and 2 and 3
  // become 0.
  for (int32_t v = 1; v <= highest; ++v) {
    const int32_t n = counts[v];
    if (n < 2) {
      ++dropped;
      counts[v] = 0;
    } else {
      counts[v] = v - dropped;
    }
  }
  for (long long c = 0; c < size; ++c)
    if (block[c] > 0) block[c] = counts[block[c]];
  pool->pool_free(pool, counts);
}

}  // namespace

int build_equality_parameter_ids(ProcState *state) {
  ModelStructure &m = state->structure;
  // A matrix that gets no pointer below stays null, which is how the merges know to pass it over.
  for (int32_t *&ids : m.identifiers) ids = nullptr;
  m.highest_identifier = 0;
  const GroupLayout &layout = m.layout;
  const int G = layout.group_count, N = layout.item_count, F = state->factor_count;
  const int packed = packed_size(F);
  // k is the number of item matrices: 1 for intercepts alone, 2 with guessing, 3 with ceiling as
  // well. The test k < 2 keeps a THREEP item from lowering the 3 set by an earlier FOURP item.
  int k = 1;
  for (int i = 0; i < N; ++i) {
    const int model = state->roles.var.names[i].code;
    if (model == MODEL_THREEP && k < 2) k = 2;
    if (model == MODEL_FOURP) k = 3;
  }
  // This sum must match the steps of next below, matrix by matrix; a new matrix has to be added in
  // both places.
  const long long cells = static_cast<long long>(packed + N * F + F + k * N) * G;
  int32_t *block = pool_array<int32_t>(state->by_pool, cells);
  const int scratch_size = G * N + G * packed + G * F + 1;
  int *scratch = pool_array<int>(state->by_pool, scratch_size);
  if (block == nullptr || scratch == nullptr) return -99;
  int32_t *next = block;
  m.identifiers[IDS_SLOPES] = next;
  next += G * F * N;
  m.identifiers[IDS_INTERCEPTS] = next;
  next += G * N;
  if (k >= 2) {
    m.identifiers[IDS_GUESSING] = next;
    next += G * N;
  }
  if (k == 3) {
    m.identifiers[IDS_CEILING] = next;
    next += G * N;
  }
  m.identifiers[IDS_LATENT_COV] = next;
  next += G * packed;
  m.identifiers[IDS_LATENT_MEANS] = next;

  // All matrices draw from one counter, so classes of different matrices never share a number.
  // compact_identifiers relies on this when it counts cells over the whole block.
  int32_t *highest = &m.highest_identifier;
  const Dimensions d{G, N, F};
  for (int r = 0; r < m.constraint_count; ++r) {
    const EqualityConstraint &c = m.constraints[r];
    const bool within = c.within != 0;
    const bool across = c.between != 0 && G > 1;
    struct Tie {
      bool tied;
      int32_t *matrix;
      int factor_dimension;
    } ties[] = {{c.intercepts != 0, m.identifiers[IDS_INTERCEPTS], 0},
                {c.slopes != 0, m.identifiers[IDS_SLOPES], 1},
                {c.guessing != 0, m.identifiers[IDS_GUESSING], 0},
                {c.ceiling != 0, m.identifiers[IDS_CEILING], 0}};
    for (const Tie &t : ties) {
      if (!t.tied || t.matrix == nullptr) continue;
      if (within) merge_ids_within_group(highest, t.factor_dimension, t.matrix, G, F, N, &c, scratch);
      if (across) merge_ids_across_groups(highest, t.factor_dimension, t.matrix, G, F, N, &c, scratch);
    }
    if (selected_factors(c, d) > 0) {
      if (within)
        merge_latent(highest, m.identifiers[IDS_LATENT_MEANS], m.identifiers[IDS_LATENT_COV], d, c, true, scratch);
      if (across)
        merge_latent(highest, m.identifiers[IDS_LATENT_MEANS], m.identifiers[IDS_LATENT_COV], d, c, false, scratch);
    }
  }
  // Compaction waits for the last record, because a lone cell may still be joined by a later one.
  // Renumbering can lower the identifiers, so the highest is read again from the cells.
  compact_identifiers(block, cells, m.highest_identifier, state->by_pool);
  int32_t top = 0;
  for (long long c = 0; c < cells; ++c)
    if (block[c] > top) top = block[c];
  m.highest_identifier = top;
  return 0;
}
