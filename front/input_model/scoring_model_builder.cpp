/* build_scoring_model: score-only mode. The input model's parameter table becomes
   the ScoringModel the engine scores single observations with: per group and item
   the asymptotes, thresholds and slopes, per group the latent mean, covariance,
   its packed inverse and determinant. */
#include "front/input_model/scoring_model_builder.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "front/input_model/input_model_table.h"
#include "front/input_model/model_rows.h"
#include "include/missing_values.h"

namespace {

// Bounds on a natural logarithm: determinant_value returns 0 below the first and a missing value
// above the second, so std::exp is called only between them.
constexpr double kLogUnderflow = -708.3964185;
constexpr double kLogOverflow = 709.782712893384;
constexpr double kLn10 = 2.302585092994046;

// Copies the values out of the records into a new by_pool array, so the scoring model does not
// point into the parameter table. With a count of 0 the result is still not null, so null means
// only that memory ran out.
double *values_of(ProcState *state, const ParamRecord *records, int count) {
  double *values = checked_pool_array<double>(state->by_pool, count);
  if (values != nullptr)
    for (int r = 0; r < count; ++r) values[r] = records[r].value;
  return values;
}

/* exp(ln m + e ln 10), guarded at both ends. */
double determinant_value(const PackedDeterminant &determinant) {
  const double m = determinant.mantissa;
  // A mantissa of zero, below zero or too small to be normal never reaches std::log. Otherwise
  // mantissa 2.5 with exponent 3 gives 0.916 + 6.908 = 7.824, whose exponential is 2500.
  const double log_m = m <= DBL_MIN ? kLogUnderflow : std::log(m);
  const double L = log_m + determinant.exponent * kLn10;
  if (L > kLogOverflow) return MISSING_I;
  if (L < kLogUnderflow) return 0.0;
  return std::exp(L);
}

}  // namespace

// Returns 1 when there is no table or no memory, and otherwise the status of the matrix inversion.
// After a failure the scoring model can be partly filled, so it is usable only after 0.
int build_scoring_model(ProcState *state) {
  const InputModel &model = state->input_model;
  ModelBlock &block = state->model_block;
  ScoringModel &scoring = block.scoring;
  ParamRecord *table = input_model_table(state);
  if (table == nullptr) return 1;
  const bool kept = uses_kept_table(state);
  const int G = model.group_count, I = model.item_count, F = model.factor_count;
  scoring.group_count = G;
  scoring.item_count = I;
  scoring.factor_count = F;
  scoring.link = model.link;
  scoring.partial_credit_family = block.partial_credit_family;
  scoring.scoring_method = block.scoring_method;
  scoring.adaptive_quadrature = block.adaptive_quadrature;
  scoring.quadrature_points = block.quadrature_points;
  scoring.derivative_check = block.derivative_check;
  release_pool_array(state->by_pool, scoring.items);
  release_pool_array(state->by_pool, scoring.groups);
  // Items lie group after group, item i of group g at g * I + i: with 20 items, item 3 of group 1
  // is element 23. The product is formed in 64 bits.
  scoring.items = checked_pool_array<ScoringItem>(state->by_pool, static_cast<int64_t>(G) * I);
  scoring.groups = checked_pool_array<ScoringGroup>(state->by_pool, G);
  if (scoring.items == nullptr || scoring.groups == nullptr) return 1;

  for (int g = 0; g < G; ++g) {
    ParamRecord *const *runs = input_model_runs(model, g, kept);
    // Items may differ in their number of categories, so the intercepts have no fixed stride and
    // this pointer moves on by each item's count. With 2 and 3 categories in the first two items,
    // the third starts at record 5. Items must therefore be visited in order, none skipped.
    const ParamRecord *intercepts = runs[KIND_INTERCEPT];
    for (int i = 0; i < I; ++i) {
      ScoringItem &item = scoring.items[static_cast<int64_t>(g) * I + i];
      const int categories = input_model_categories(model, g, i);
      item.link = model.link;
      item.categories = categories;
      item.lower_asymptote = runs[KIND_GUESSING][i].value;
      item.upper_asymptote = runs[KIND_CEILING][i].value;
      item.thresholds = values_of(state, intercepts, categories);
      // Slopes do have a fixed stride of F records per item: with F = 2, item 3 takes records 6
      // and 7.
      item.slopes = values_of(state, runs[KIND_SLOPE] + static_cast<ptrdiff_t>(i) * F, F);
      if (item.thresholds == nullptr || item.slopes == nullptr) return 1;
      intercepts += categories;
    }
  }
  // Length of one triangle of a symmetric F by F matrix, diagonal included: 6 for F = 3.
  const int packed = F * (F + 1) / 2;
  for (int g = 0; g < G; ++g) {
    ParamRecord *const *runs = input_model_runs(model, g, kept);
    ScoringGroup &group = scoring.groups[g];
    group.mean = values_of(state, runs[KIND_LATENT_MEAN], F);
    group.covariance = values_of(state, runs[KIND_LATENT_COV], packed);
    // The inversion below overwrites its input, so it gets a second copy of the covariance and
    // group.covariance keeps the original values.
    group.inverse = values_of(state, runs[KIND_LATENT_COV], packed);
    if (group.mean == nullptr || group.covariance == nullptr || group.inverse == nullptr) return 1;
    PackedDeterminant determinant{};
    if (const int status = packed_spd_inverse(group.inverse, F, SPD_PIVOT_TOLERANCE, &determinant); status != 0)
      return status;
    group.determinant = determinant_value(determinant);
  }
  return 0;
}
