// The likelihood-pass test model: parameter numbers (free ones first), the
// engine's single-group or per-group arrays, latent distributions, a pattern
// table with weight and adaptive columns, the grid and the pass records.
#include "tests/likelihood/pass_model.h"

#include <algorithm>
#include <cstring>

#include "engine/fit/grid_setup.h"
#include "engine/pass/likelihood.h"
#include "engine/prepare/parameter_vector.h"
#include "engine/pass/pass_work_records.h"

namespace passtest {

namespace {

// Parameters entered in order; free ones are numbered first, fixed ones after.
struct Numbers {
  std::vector<double> free_values, fixed_values;
  // Returns a provisional token, since a fixed value's final position is unknown until all free
  // ones are counted. Free values get their index 0, 1, 2, and fixed ones get -1, -2, -3, so the
  // sign tells the two apart.
  int32_t add(bool free, double value) {
    if (free) {
      free_values.push_back(value);
      return static_cast<int32_t>(free_values.size() - 1);
    }
    fixed_values.push_back(value);
    return -static_cast<int32_t>(fixed_values.size());
  }
  // Turns a token into an index in the joined vector, free values followed by fixed ones. With 5
  // free values, token -2 becomes 5 + 2 - 1 = 6, the second fixed value. Call it only after the
  // last add, because a later free value would shift every fixed index. A resolved number is not
  // negative, so resolving it again changes nothing.
  int32_t resolve(int32_t token) const {
    return token >= 0 ? token : static_cast<int32_t>(free_values.size()) - token - 1;
  }
};

std::vector<int> all_categories(int K) {
  std::vector<int> v(K);
  for (int k = 0; k < K; ++k) v[k] = k;
  return v;
}

}  // namespace

// Builds in dependent order: parameter numbers first, then the engine's pointers to them, the row
// layout, the table filled by that layout, and finally the grid and records. The engine structures
// hold raw pointers into this object's vectors, so those vectors must not be resized afterwards.
PassModel::PassModel(const ModelSpec &model_spec, const std::vector<RowSpec> &row_specs)
    : spec(model_spec), rows(row_specs) {
  const int F = spec.factors, J = static_cast<int>(spec.items.size()), G = static_cast<int>(spec.groups.size());
  // Entries in a packed lower triangle of order F, stored row by row: 2 factors give 3 entries.
  const int h = F * (F + 1) / 2;
  std::vector<int> levels;
  for (const ItemSpec &item : spec.items) levels.push_back(item.categories);
  // An item with no category list in a group is taken to have all its categories there. This fills
  // the model's own spec, so later loops can rely on every list being set.
  for (GroupSpec &group : spec.groups) {
    group.present.resize(J);
    for (int j = 0; j < J; ++j)
      if (group.present[j].empty()) group.present[j] = all_categories(levels[j]);
  }
  fx.set_items(levels, F);
  for (int j = 0; j < J; ++j) fx.items[j].response_model = spec.items[j].response_model;
  if (G > 1) {
    std::vector<std::vector<std::vector<int>>> present;
    for (const GroupSpec &group : spec.groups) present.push_back(group.present);
    fx.set_groups(present);
  }

  // The order of the add calls fixes the layout of x and the gradient: intercepts group by group,
  // then slopes, guessing and ceiling item by item, then each group's means and covariances.
  Numbers numbers;
  intercepts.assign(G, std::vector<std::vector<int32_t>>(J));
  slopes.assign(J, std::vector<int32_t>(F));
  guessing.assign(J, 0);
  ceiling.assign(J, 0);
  means.assign(G, std::vector<int32_t>(F));
  covs.assign(G, std::vector<int32_t>(h));
  for (int g = 0; g < G; ++g)
    for (int j = 0; j < J; ++j) {
      // Counts the categories present in this group, so the same item can have fewer intercepts in
      // one group than in another.
      const int K = static_cast<int>(spec.groups[g].present[j].size());
      for (int k = 0; k < K; ++k) {
        // One category per item is held fixed at 0: the first under partial credit, otherwise the
        // last. With K = 3, j = 0 and g = 0 the values are 0, 0.1, 0.7 under partial credit and
        // -0.8, 0, 0 otherwise.
        const bool free = spec.partial_credit ? k > 0 : k < K - 1;
        const double value = spec.partial_credit ? (k == 0 ? 0.0 : -0.5 + 0.6 * k + 0.1 * g)
                                                 : -0.8 + 1.6 * k / std::max(1, K - 1) + 0.05 * j - 0.1 * g;
        intercepts[g][j].push_back(numbers.add(free, free ? value : 0.0));
      }
    }
  for (int j = 0; j < J; ++j) {
    for (int f = 0; f < F; ++f)
      slopes[j][f] = spec.common_slope && j == 1 && f == 0 ? slopes[0][0] : numbers.add(true, 0.9 - 0.3 * f + 0.1 * j);
    guessing[j] = numbers.add(spec.items[j].guessing_free, spec.items[j].guessing);
    ceiling[j] = numbers.add(spec.items[j].ceiling_free, spec.items[j].ceiling);
  }
  for (int g = 0; g < G; ++g) {
    for (int f = 0; f < F; ++f) means[g][f] = numbers.add(spec.groups[g].latent_free, spec.groups[g].means[f]);
    for (int e = 0; e < h; ++e) covs[g][e] = numbers.add(spec.groups[g].latent_free, spec.groups[g].covariance[e]);
  }
  // Runs only once every value has been added, as resolve needs the final free count.
  auto resolve_all = [&](std::vector<int32_t> &v) {
    for (int32_t &t : v) t = numbers.resolve(t);
  };
  for (auto &group : intercepts)
    for (auto &item : group) resolve_all(item);
  for (auto &item : slopes) resolve_all(item);
  resolve_all(guessing);
  resolve_all(ceiling);
  for (auto &v : means) resolve_all(v);
  for (auto &v : covs) resolve_all(v);
  free_count = static_cast<int>(numbers.free_values.size());
  x = numbers.free_values;
  // Free values followed by fixed ones is the order that resolve assumes.
  x.insert(x.end(), numbers.fixed_values.begin(), numbers.fixed_values.end());
  previous = x;
  gradient.assign(free_count, 0.0);
  // Packed triangle over the free parameters only: 3 free ones need 6 entries.
  hessian.assign(static_cast<size_t>(free_count) * (free_count + 1) / 2, 0.0);

  ModelBlock &m = fx.model;
  for (const ItemSpec &item : spec.items) links.push_back(item.link);
  m.item_links = links.data();
  m.partial_credit_family = spec.partial_credit ? 1 : 0;
  m.no_priors = 1;
  m.adaptive_quadrature = spec.adaptive ? 1 : 0;
  // A single group with free latent parameters sets both flags for the whole model.
  bool latent_free = any_latent_free();
  m.free_latent_means = m.free_latent_covariances = latent_free ? 1 : 0;
  m.free_parameter_count = free_count;
  m.parameter_count = static_cast<int>(x.size());
  // Six slots per group: means, covariance and inverse for latent, then the same three for
  // estep_latent. Group 1 uses slots 6 to 11. The two distributions start equal but have separate
  // storage.
  latent_arrays.assign(6 * G, {});
  auto attach = [&](LatentDistribution *latent, int slot, int g) {
    latent_arrays[slot] = spec.groups[g].means;
    latent_arrays[slot + 1] = spec.groups[g].covariance;
    latent_arrays[slot + 2].assign(h, 0.0);
    latent->means = latent_arrays[slot].data();
    latent->covariance = latent_arrays[slot + 1].data();
    latent->inverse = latent_arrays[slot + 2].data();
    check_latent_covariance(latent, F);
  };
  if (G == 1) {
    for (int j = 0; j < J; ++j) {
      // Items lie end to end: with 3 and then 2 categories, item 1 starts at position 3. The data
      // pointers are taken after the loop because an insert can move the storage.
      flat_intercepts.insert(flat_intercepts.end(), intercepts[0][j].begin(), intercepts[0][j].end());
      flat_slopes.insert(flat_slopes.end(), slopes[j].begin(), slopes[j].end());
    }
    mean_numbers = means[0];
    cov_numbers = covs[0];
    m.parameter_numbers[KIND_INTERCEPT] = flat_intercepts.data();
    m.parameter_numbers[KIND_SLOPE] = flat_slopes.data();
    m.parameter_numbers[KIND_GUESSING] = guessing.data();
    m.parameter_numbers[KIND_CEILING] = ceiling.data();
    m.parameter_numbers[KIND_LATENT_MEAN] = mean_numbers.data();
    m.parameter_numbers[KIND_LATENT_COV] = cov_numbers.data();
    m.mean_parameter_index = mean_numbers.data();
    m.cov_parameter_index = cov_numbers.data();
    attach(&fx.state.latent, 0, 0);
    attach(&fx.state.estep_latent, 3, 0);
  } else {
    intercept_rows.assign(G, {});
    slope_rows.assign(G, {});
    // Each group gets its own intercepts, means and covariances, while slopes, guessing and
    // ceiling point to the same numbers in every group.
    for (int g = 0; g < G; ++g) {
      for (int j = 0; j < J; ++j) {
        intercept_rows[g].push_back(intercepts[g][j].data());
        slope_rows[g].push_back(slopes[j].data());
      }
      GroupRecord &record = fx.groups[g];
      record.intercept_numbers = intercept_rows[g].data();
      record.slope_numbers = slope_rows[g].data();
      record.guessing_numbers = guessing.data();
      record.ceiling_numbers = ceiling.data();
      record.mean_numbers = means[g].data();
      record.cov_numbers = covs[g].data();
      attach(&fx.state.groups[g].latent, 6 * g, g);
      attach(&fx.state.groups[g].estep_latent, 6 * g + 3, g);
    }
  }
  ParamVectors &v = fx.state.param_vectors;
  v.free_count = free_count;
  v.count = static_cast<int>(x.size());
  // The engine works on these vectors directly, so a value written to x is seen without copying.
  v.estimates = x.data();
  v.previous = previous.data();
  v.gradient = gradient.data();
  v.hessian = hessian.data();
  fx.state.latent_positive_definite = 1;

  // Pattern table: the fixed columns, group, frequency, weight, items, pattern
  // probability, raw score, then the adaptive columns.
  RowLayout &layout = fx.state.row_layout;
  layout = RowLayout{};
  // Optional columns take a position only when present, and -1 marks an absent one. With two
  // groups, weights, 3 items and 2 adaptive factors: group 4, frequency 5, weight 6, items 7 to 9,
  // probability 10, raw score 11, scores 12 to 13, factor 14 to 16, jacobian 17, width 18.
  int column = 4;
  layout.group = G > 1 ? column++ : -1;
  layout.frequency = column++;
  layout.weight = spec.weighted ? column++ : -1;
  layout.first_item = column;
  column += J;
  layout.pattern_probability = column++;
  layout.raw_score = column++;
  layout.mixed_flag = ROW_MIXED;
  layout.score_block = layout.factor_matrix = layout.jacobian = -1;
  if (spec.adaptive) {
    layout.extended = 1;
    layout.score_block = column;
    layout.factor_matrix = column + F;
    layout.jacobian = column + F + h;
    column += F + h + 1;
  }
  layout.width = column;
  if (G > 1) m.has_group = 1;
  m.has_weight = spec.weighted ? 1 : 0;
  auto *rowpass = reinterpret_cast<RowpassModule *>(fx.state.rowpass);
  RowTableDesc descriptor{};
  descriptor.row_bytes = descriptor.stored_row_bytes = layout.width * static_cast<int32_t>(sizeof(double));
  fx.state.pattern_table = rowpass->create_row_table(rowpass, &descriptor);
  std::vector<double> row(layout.width);
  int64_t N = 0;
  for (const RowSpec &r : rows) {
    std::fill(row.begin(), row.end(), 0.0);
    row[ROW_USED] = r.used ? 1.0 : 0.0;
    if (layout.group >= 0) row[layout.group] = r.group;
    row[layout.frequency] = r.frequency;
    // Holds the product, not the bare weight: frequency 3 with weight 0.5 stores 1.5.
    if (layout.weight >= 0) row[layout.weight] = r.frequency * r.weight;
    for (int j = 0; j < J; ++j) row[layout.first_item + j] = r.codes[j];
    if (spec.adaptive) {
      double jacobian = 1.0;
      for (int f = 0; f < F; ++f) {
        row[layout.score_block + f] = r.mode[f];
        // The determinant of a triangular factor is the product of its diagonal, found at packed
        // positions 0, 2, 5 and so on.
        jacobian *= r.factor[f * (f + 1) / 2 + f];
      }
      for (int e = 0; e < h; ++e) row[layout.factor_matrix + e] = r.factor[e];
      row[layout.jacobian] = jacobian;
    }
    std::memcpy(fx.state.pattern_table->row_buffer, row.data(), row.size() * sizeof(double));
    fx.state.pattern_table->append_row(fx.state.pattern_table, fx.state.pattern_table->row_size,
                                       fx.state.pattern_table->row_size);
    // Unused rows are still stored in the table but do not count towards N, which sums frequencies
    // without weights.
    if (r.used) N += static_cast<int64_t>(r.frequency);
  }
  fx.state.pattern_table->close_table(fx.state.pattern_table);
  fx.state.pattern_count = fx.state.pattern_table->row_count;
  fx.state.total_frequency = N;
  fx.state.obs_totals.frequencies_used = N;

  build_quadrature_grid(&fx.state, spec.points);
  allocate_pattern_and_score_records(&fx.state);
  // evaluate_objective is handed only the optimizer, so the state is reached through this user
  // context.
  instance = EngineInstance{nullptr, &fx.state, nullptr, nullptr};
  optimizer.options.user_context = &instance;
}

bool PassModel::any_latent_free() const {
  for (const GroupSpec &group : spec.groups)
    if (group.latent_free) return true;
  return false;
}

// Both request flags are cleared after the call so they do not carry over to a later one. The
// objective is returned whatever evaluate_objective reported; pass result to see that code, or
// null to ignore it.
double PassModel::objective(bool want_gradient, bool want_hessian, int *result) {
  fx.state.want_gradient = want_gradient ? 1 : 0;
  fx.state.want_hessian = want_hessian ? 1 : 0;
  const int r = evaluate_objective(&optimizer);
  if (result != nullptr) *result = r;
  fx.state.want_gradient = fx.state.want_hessian = 0;
  return optimizer.objective;
}

// Reads the stored column, which the constructor sets to 0. Rows are appended in the order of the
// row specs, unused ones included, and the index is not checked here.
double PassModel::pattern_probability(int row) const {
  RowTable *table = fx.state.pattern_table;
  table->open_row_access(table, 0);
  const auto *r = static_cast<const double *>(table->fetch_row(table, row, 0));
  const double value = r[fx.state.row_layout.pattern_probability];
  table->close_row_access(table, 0);
  return value;
}

double PassModel::total_frequency() const { return static_cast<double>(fx.state.total_frequency); }

// Gives the row's quadrature points and weights with the standard normal density divided out, so
// the latent density can be applied separately. With one factor at z = 0 the density is 0.3989, so
// the grid weight is multiplied by 2.5066, or by 1.2533 with an adaptive factor of 0.5.
void PassModel::row_nodes(int r, std::vector<double> *theta, std::vector<double> *weight) const {
  const QuadratureGrid &grid = *fx.state.quad_grid;
  const int F = spec.factors, Q = grid.point_count;
  theta->assign(static_cast<size_t>(Q) * F, 0.0);
  weight->assign(Q, 0.0);
  const RowSpec &row = rows[r];
  for (int q = 0; q < Q; ++q) {
    std::vector<double> z(F);
    double standard = 1.0;
    for (int f = 0; f < F; ++f) {
      z[f] = grid.nodes[grid.index_grid[q * F + f]];
      standard *= std::exp(-0.5 * z[f] * z[f]) / std::sqrt(2.0 * M_PI);
    }
    double jacobian = 1.0;
    for (int f = 0; f < F; ++f) {
      double t = z[f];
      if (spec.adaptive) {
        t = row.mode[f];
        // Computes mode plus lower-triangular factor times z. Mode (0.5, -0.2), factor (0.8, 0.3,
        // 0.6) and z (1, -1) give theta (1.3, -0.5) and jacobian 0.48.
        for (int e = 0; e <= f; ++e) t += row.factor[f * (f + 1) / 2 + e] * z[e];
        jacobian *= row.factor[f * (f + 1) / 2 + f];
      }
      (*theta)[q * F + f] = t;
    }
    (*weight)[q] = grid.product_weights[q] * jacobian / standard;
  }
}

// Differences are relative to b, with floor as the smallest divisor so that tiny reference values
// do not dominate: 0.003 against 0.001 with floor 0.1 gives 0.02 instead of 2. Vectors of unequal
// length give infinity, and two empty ones give 0.
double largest_relative_difference(const std::vector<double> &a, const std::vector<double> &b, double floor) {
  double worst = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    worst = std::max(worst, std::fabs(a[i] - b[i]) / std::max(std::fabs(b[i]), floor));
  return a.size() == b.size() ? worst : INFINITY;
}

}  // namespace passtest
