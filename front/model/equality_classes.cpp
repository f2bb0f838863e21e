/* Equality classes the model itself implies, added after the EQUALITY statements:
   the one-parameter items of a group share one slope, and parameters named alike
   in FACTOR, VARIANCE, COV and MEAN are one parameter in every group. Then items
   that share intercepts must agree in their categories. */
#include "front/model/equality_classes.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/model/model_internal.h"
#include "front/model/model_messages.h"
#include "front/proc_state.h"
#include "front/statements/option_codes.h"

namespace {

/* Merges a pair of cells: both 0 get a new identifier, one 0 takes the other's, two
   different identifiers become the first one everywhere in the matrix. */
void merge_pair(int32_t *matrix, int size, int a, int b, int32_t *highest) {
  if (matrix == nullptr) return;
  const int32_t va = matrix[a], vb = matrix[b];
  if (va == 0 && vb == 0) {
    matrix[a] = matrix[b] = ++*highest;
  } else if (va == 0) {
    matrix[a] = vb;
  } else if (vb == 0) {
    matrix[b] = va;
  } else if (va != vb) {
    for (int c = 0; c < size; ++c)
      if (matrix[c] == vb) matrix[c] = va;
  }
}

/* Free links with the same parameter number: every later one merges with the first. */
void merge_named_links(const LinkTable &table, int32_t *matrix, int size, int group_offset,
                       int (*cell_of)(const ParamLink &, int), int factors, int32_t *highest) {
  if (matrix == nullptr) return;
  for (int k = 0; k < table.count; ++k) {
    const ParamLink &later = table.links[k];
    if (later.fixed != 0) continue;
    for (int j = 0; j < k; ++j) {
      const ParamLink &first = table.links[j];
      if (first.fixed != 0 || first.parameter_number != later.parameter_number) continue;
      merge_pair(matrix, size, group_offset + cell_of(first, factors), group_offset + cell_of(later, factors), highest);
      break;
    }
  }
}

int loading_cell(const ParamLink &link, int items) { return link.column * items + link.row; }
int cov_cell(const ParamLink &link, int) { return link.row * (link.row + 1) / 2 + link.column; }
int mean_cell(const ParamLink &link, int) { return link.row; }

/* The group's categories of item i, when the layout knows them. */
bool same_categories(const GroupLayout &layout, int g1, int g2, int i) {
  const int n = layout.item_count;
  if (layout.intercept_counts[g1 * n + i] != layout.intercept_counts[g2 * n + i]) return false;
  if (layout.present == nullptr || layout.present[g1] == nullptr || layout.present[g2] == nullptr) return true;
  const uint8_t *a = layout.present[g1][i];
  const uint8_t *b = layout.present[g2][i];
  if (a == nullptr || b == nullptr) return true;
  /* The present flags run over the item's categories in the BY group. */
  return std::memcmp(a, b, static_cast<size_t>(layout.category_counts != nullptr ? layout.category_counts[i] : 0)) == 0;
}

int check_intercept_classes(ProcState *state) {
  const ModelStructure &m = state->structure;
  const GroupLayout &layout = m.layout;
  const int32_t *ids = m.identifiers[IDS_INTERCEPTS];
  if (ids == nullptr) return 0;
  const int G = layout.group_count, N = layout.item_count;
  const NameEntry *items = state->roles.var.names;
  const char *gv = layout.group_variable;
  const int gvl = layout.group_variable_length;
  auto text = [&](int g) { return layout.group_texts != nullptr ? layout.group_texts[g] : nullptr; };
  auto length = [&](int g) { return layout.group_texts != nullptr ? layout.group_text_lengths[g] : 0; };
  for (int a = 0; a < G * N; ++a) {
    if (ids[a] == 0) continue;
    for (int b = a + 1; b < G * N; ++b) {
      if (ids[b] != ids[a]) continue;
      const int g1 = a / N, i1 = a % N, g2 = b / N, i2 = b % N;
      const int c1 = layout.intercept_counts[a], c2 = layout.intercept_counts[b];
      if (G == 1) {
        if (c1 != c2) {
          host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_INTERCEPT_CATEGORIES, items[i1].length, items[i1].text,
                       items[i2].length, items[i2].text);
          return 1;
        }
      } else if (i1 == i2) {
        if (!same_categories(layout, g1, g2, i1)) {
          host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_INTERCEPT_GROUP_CATEGORIES, items[i1].length, items[i1].text, gvl,
                       gv, length(g1), text(g1), gvl, gv, length(g2), text(g2));
          return 1;
        }
      } else if (c1 != c2) {
        if (g1 == g2)
          host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_INTERCEPT_CATEGORIES_IN_GROUP, items[i1].length, items[i1].text,
                       items[i2].length, items[i2].text, gvl, gv, length(g1), text(g1));
        else
          host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_INTERCEPT_CATEGORIES_ACROSS, items[i1].length, items[i1].text,
                       length(g1), text(g1), items[i2].length, items[i2].text, length(g2), text(g2));
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int complete_equality_classes(ProcState *state) {
  ModelStructure &m = state->structure;
  const GroupLayout &layout = m.layout;
  const int G = layout.group_count, N = layout.item_count, F = state->factor_count;
  const int packed = packed_size(F);
  /* New classes start above every identifier in use, in all six matrices, so that
     they never join a class of another matrix's numbering. */
  int32_t highest = 0;
  const long long sizes[IDS_MATRIX_COUNT] = {static_cast<long long>(G) * F * N,  static_cast<long long>(G) * N,
                                             static_cast<long long>(G) * N,      static_cast<long long>(G) * N,
                                             static_cast<long long>(G) * packed, static_cast<long long>(G) * F};
  for (int k = 0; k < IDS_MATRIX_COUNT; ++k)
    if (m.identifiers[k] != nullptr)
      for (long long c = 0; c < sizes[k]; ++c)
        if (m.identifiers[k][c] > highest) highest = m.identifiers[k][c];

  int32_t *slopes = m.identifiers[IDS_SLOPES];
  for (int g = 0; g < G && slopes != nullptr; ++g) {
    int first = -1;
    for (int i = 0; i < N; ++i) {
      if (layout.item_models[i] != MODEL_ONEP) continue;
      if (first < 0)
        first = i;
      else
        merge_pair(slopes, static_cast<int>(sizes[IDS_SLOPES]), g * F * N + first, g * F * N + i, &highest);
    }
  }
  const FactorStructure *fs = m.factor_structure;
  if (fs != nullptr && state->exploratory == 0)
    for (int g = 0; g < G; ++g) {
      merge_named_links(fs->loading_links, slopes, static_cast<int>(sizes[IDS_SLOPES]), g * F * N, loading_cell, N,
                        &highest);
      merge_named_links(fs->covariance_links, m.identifiers[IDS_LATENT_COV], static_cast<int>(sizes[IDS_LATENT_COV]),
                        g * packed, cov_cell, F, &highest);
      merge_named_links(fs->mean_links, m.identifiers[IDS_LATENT_MEANS], static_cast<int>(sizes[IDS_LATENT_MEANS]),
                        g * F, mean_cell, F, &highest);
    }
  m.highest_identifier = highest;
  return check_intercept_classes(state);
}
