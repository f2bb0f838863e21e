/* Starting slopes from extracted loadings: a loading l with unique variance u becomes
   the slope l / sqrt(u) of the normal-ogive metric; items without a usable unique
   variance fall back to +-0.5 by the sign of their correlation with the first item. */
#include "engine/numerics/initial_loadings.h"

#include <cmath>
#include <cstddef>

static constexpr double DEFAULT_SLOPE = 0.5;

/* R(i, 0) sits at the start of row i of the packed triangle. */
static double default_row_value(int i, const double *correlations) {
  if (i == 0) return DEFAULT_SLOPE;
  const double r = correlations[static_cast<size_t>(i) * (i + 1) / 2];
  return r <= 0.0 ? -DEFAULT_SLOPE : DEFAULT_SLOPE;  // a missing r compares false
}

static void fill_default_row(int i, int k, const double *correlations, double *loadings) {
  const double value = default_row_value(i, correlations);
  for (int f = 0; f < k; ++f) loadings[static_cast<size_t>(i) * k + f] = value;
}

void default_initial_loadings(int n, int k, const double *correlations, double *loadings) {
  for (int i = 0; i < n; ++i) fill_default_row(i, k, correlations, loadings);
}

int slopes_from_extracted_loadings(int n, int k, const double *correlations,
                                   const double *unique_variances, double *loadings,
                                   uint8_t *heywood) {
  int heywood_items = 0;
  for (int i = 0; i < n; ++i) {
    const double u = unique_variances[i];
    // Written as !(u > 0) so that a NaN unique variance cannot produce NaN slopes.
    const bool is_heywood = !(u > 0.0);
    if (heywood) heywood[i] = is_heywood ? 1 : 0;
    if (is_heywood) {
      ++heywood_items;
      fill_default_row(i, k, correlations, loadings);
      continue;
    }
    const double scale = 1.0 / std::sqrt(u);
    for (int f = 0; f < k; ++f) loadings[static_cast<size_t>(i) * k + f] *= scale;
  }
  return heywood_items;
}
