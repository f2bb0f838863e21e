/* Expected a posteriori scores: posterior means by Gauss-Hermite quadrature, plain or
   adaptive (nodes moved to the mode and scaled by the Cholesky factor of the
   posterior covariance; Naylor & Smith 1982, Schilling & Bock 2005). */
#include "engine/scores/eap_sum.h"

#include <cfloat>
#include <cmath>

#include "engine/numerics/densities.h"
#include "engine/numerics/packed_cholesky.h"
#include "include/missing_values.h"

namespace {

constexpr double kCholeskyTolerance = 1.110223024625157e-12;
constexpr double kExpOverflow = 709.782712893384;
constexpr double kExpUnderflow = -708.3964185;

// Past the upper bound the result is MISSING_I instead of an infinity; below the lower one it is
// an exact 0 instead of a subnormal.
double guarded_exp(double x) {
  if (x > kExpOverflow) return MISSING_I;
  if (x < kExpUnderflow) return 0.0;
  return std::exp(x);
}

}  // namespace

// Goes through the grid once with F running sums and one total. means is written only after the
// last point, so the score pass can let it point into the very row its likelihood is reading.
void eap_posterior_means(const EapGrid &grid, const EapPrior &prior, const EapShift &shift, EapLikelihood likelihood,
                         void *context, const EapWork &work, double *means) {
  const int F = grid.factors;
  double *z = work.z;
  double *theta = work.theta;
  double *sums = work.sums;
  for (int d = 0; d < F; ++d) sums[d] = 0.0;
  double total = 0.0;
  const double sd = F == 1 ? std::sqrt(prior.covariance[0]) : 0.0;
  for (int q = 0; q < grid.points; ++q) {
    const int *digits = grid.index_grid + static_cast<long>(q) * F;
    for (int d = 0; d < F; ++d) z[d] = grid.nodes[digits[d]];
    if (shift.adaptive) {
      // The factor is triangular: theta = m + L z, whose Jacobian is det L.
      for (int k = 0; k < F; ++k) {
        const double *row = shift.factor + static_cast<long>(k) * (k + 1) / 2;
        double moved = 0.0;
        for (int j = 0; j <= k; ++j) moved += row[j] * z[j];
        theta[k] = shift.mode[k] + moved;
      }
    } else {
      for (int d = 0; d < F; ++d) theta[d] = z[d];
    }
    const double standard = F == 1 ? std_normal_pdf(z[0]) : std_mvn_pdf_independent(z, F);
    const double jacobian = shift.adaptive ? shift.jacobian : 1.0;
    // Dividing by the standard density takes out the normal weight already contained in W_q, so
    // that the prior can take its place. With plain nodes and a standard normal prior the two
    // densities cancel and v is W_q L.
    const double w = standard < DBL_MIN ? jacobian * grid.product_weights[q] * DBL_MAX
                                        : jacobian * grid.product_weights[q] / standard;
    double density;
    if (F == 1) {
      density = normal_pdf(theta[0], prior.means[0], sd);
    } else {
      double determinant = prior.determinant;
      density = mvn_pdf_packed(theta, prior.means, const_cast<double *>(prior.inverse), F, 1, &determinant);
    }
    const double L = likelihood(context, theta);
    // The negated test also skips a NaN likelihood, so one bad point cannot spoil the sums.
    if (!(L > 0.0)) continue;
    const double v = w * density * L;
    if (!(v > 0.0)) continue;
    for (int d = 0; d < F; ++d) sums[d] += theta[d] * v;
    total += v;
  }
  // If every point was skipped the sums are still 0, and the means come out as 0 rather than as a
  // missing value.
  for (int d = 0; d < F; ++d) means[d] = total < DBL_MIN ? sums[d] * DBL_MAX : sums[d] / total;
}

void eap_identity_factor(double *factor, int factors) {
  for (int k = 0; k < factors; ++k)
    for (int j = 0; j <= k; ++j) factor[k * (k + 1) / 2 + j] = j == k ? 1.0 : 0.0;
}

// The result points at mode and covariance instead of holding copies, so both must stay unchanged
// until the sum has been taken.
EapShift eap_shift_at_mode(const double *mode, double *covariance, int factors) {
  EapShift shift{true, mode, covariance, 1.0};
  if (factors == 1) {
    if (covariance[0] >= DBL_MIN) {
      // A variance of 0.25 gives L = J = 0.5, so the nodes -1 and 1 land half a unit either side
      // of the mode.
      covariance[0] = std::sqrt(covariance[0]);
      shift.jacobian = covariance[0];
    } else {
      covariance[0] = 1.0;
    }
    return shift;
  }
  double log_determinant = 0.0;
  if (packed_cholesky_logdet(covariance, factors, kCholeskyTolerance, &log_determinant) != 0) {
    eap_identity_factor(covariance, factors);
    return shift;
  }
  // det C is the square of det L, hence the root: det C = 0.0625 gives J = 0.25.
  shift.jacobian = std::sqrt(guarded_exp(log_determinant));
  return shift;
}
