/* Polychoric correlation by full maximum likelihood (U. Olsson, 1979, "Maximum
   likelihood estimation of the polychoric correlation coefficient", Psychometrika
   44, 443-460), solved by Fisher scoring on the correlation and both threshold
   sets with the expected information, a swept step and step halving. */
#include "engine/prepare/polychoric.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/bivariate_normal.h"
#include "common/normal_distribution.h"
#include "common/packed_matrix.h"
#include "include/missing_values.h"

namespace {

constexpr double DEFAULT_START = 0.2;
constexpr double START_CLAMP = 0.99;
constexpr double CELL_FLOOR = 1e-12;
constexpr double SWEEP_TOLERANCE = 1e-8;
constexpr double INDEPENDENCE_SLACK = 1.053671212772351e-8;
constexpr double BOUND_MARGIN_START = 0.01;
constexpr double BOUND_MARGIN_FLOOR = 1.110223024625157e-14;
constexpr double RELATIVE_FLOOR = 0.01;
constexpr double ABSOLUTE_FLOOR = 1e-12;
constexpr int STEP_TRIES = 12;
constexpr double INV_SQRT_2PI = 0.3989422804014327;
constexpr double INV_2PI = 0.15915494309189535;

double normal_density(double x) { return INV_SQRT_2PI * std::exp(-0.5 * x * x); }

/* The scratch space, carved as follows (d = R + C - 1 parameters):
   packed (d + 1)-square information with the gradient as its last row;
   theta, theta before the step and the step (d each);
   the grids of Phi2, phi2 and the two partial derivatives of Phi2 at the
   (R - 1)(C - 1) interior threshold pairs; the marginal thresholds (d - 1); the
   sweep's work vector (d + 1) and its pivot-status characters (d + 1 bytes).
   Margins Phi(a) and phi(a) are recomputed where needed, which keeps the whole
   within polychoric_scratch_size. */
struct Work {
  int rows;
  int columns;
  int d;
  const double *table;
  double total;
  double *info;
  double *theta;
  double *theta_old;
  double *step;
  double *cdf;       /* Phi2(a_r, b_c; rho), r = 1..R-1, c = 1..C-1 */
  double *density;   /* phi2(a_r, b_c; rho) */
  double *d_row;     /* dPhi2/da_r = phi(a_r) Phi((b_c - rho a_r) / s) */
  double *d_column;  /* dPhi2/db_c = phi(b_c) Phi((a_r - rho b_c) / s) */
  double *marginal;  /* thresholds from the margins: a_1..a_{R-1}, b_1..b_{C-1} */
  double *sweep_work;
  char *pivot_status;

  /* theta = (rho, a_1..a_{R-1}, b_1..b_{C-1}). */
  double rho() const { return theta[0]; }
  double a(int r) const { return theta[r]; }                  /* 1 <= r <= R-1 */
  double b(int c) const { return theta[rows - 1 + c]; }       /* 1 <= c <= C-1 */
  int a_index(int r) const { return r; }
  int b_index(int c) const { return rows - 1 + c; }
  int grid(int r, int c) const { return (r - 1) * (columns - 1) + (c - 1); }
  double count(int r, int c) const { return table[(r - 1) * columns + (c - 1)]; } /* 1-based cell */

  /* F(r, c) = P(X <= a_r, Y <= b_c) with a_0 = b_0 = -inf and a_R = b_C = +inf. */
  double cumulative(int r, int c) const {
    if (r == 0 || c == 0) return 0.0;
    if (r == rows && c == columns) return 1.0;
    if (r == rows) return normal_cdf(b(c));
    if (c == columns) return normal_cdf(a(r));
    return cdf[grid(r, c)];
  }
  double d_rho(int r, int c) const {
    if (r == 0 || c == 0 || r == rows || c == columns) return 0.0;
    return density[grid(r, c)];
  }
  /* dF(r, c)/da_r for 1 <= r <= R-1. */
  double d_a(int r, int c) const {
    if (c == 0) return 0.0;
    if (c == columns) return normal_density(a(r));
    return d_row[grid(r, c)];
  }
  /* dF(r, c)/db_c for 1 <= c <= C-1. */
  double d_b(int r, int c) const {
    if (r == 0) return 0.0;
    if (r == rows) return normal_density(b(c));
    return d_column[grid(r, c)];
  }
  double cell_probability(int r, int c) const {
    const double p = cumulative(r, c) - cumulative(r - 1, c) - cumulative(r, c - 1) + cumulative(r - 1, c - 1);
    return p < CELL_FLOOR ? CELL_FLOOR : p;
  }
};

/* Phi2 at every interior threshold pair; false when the distribution function
   refuses the correlation. */
bool evaluate_cdf(Work &w) {
  const double rho = w.rho();
  for (int r = 1; r < w.rows; ++r)
    for (int c = 1; c < w.columns; ++c) {
      int error = 0;
      w.cdf[w.grid(r, c)] = bivariate_normal_cdf(w.a(r), w.b(c), rho, &error);
      if (error != 0) return false;
    }
  return true;
}

/* Log likelihood at theta; NaN when it cannot be evaluated, so that no step is
   taken from there and the independence check rejects the point. */
double log_likelihood(Work &w) {
  if (!evaluate_cdf(w)) return NAN;
  double sum = 0.0;
  for (int r = 1; r <= w.rows; ++r)
    for (int c = 1; c <= w.columns; ++c) {
      const double n = w.count(r, c);
      if (n != 0.0) sum += n * std::log(w.cell_probability(r, c));
    }
  return sum;
}

inline double &packed(double *a, int i, int j) { return a[static_cast<long>(i) * (i + 1) / 2 + j]; } /* j <= i */

/* Gradient and expected information N sum (dp)(dp)' / p at theta, packed as one
   (d + 1)-square matrix with the gradient as its last row. The Phi2 grid must be
   that of theta (the last log_likelihood call). */
void information_and_gradient(Work &w) {
  const double rho = w.rho();
  const double s = std::sqrt((1.0 - rho) * (1.0 + rho));
  const double inv_s = 1.0 / s;
  const double density_scale = INV_2PI * inv_s;
  const double exponent_scale = 0.5 / ((1.0 - rho) * (1.0 + rho));
  for (int r = 1; r < w.rows; ++r)
    for (int c = 1; c < w.columns; ++c) {
      const double h = w.a(r), k = w.b(c);
      const int g = w.grid(r, c);
      w.density[g] = density_scale * std::exp(-(h * h - 2.0 * rho * h * k + k * k) * exponent_scale);
      w.d_row[g] = normal_density(h) * normal_cdf((k - rho * h) * inv_s);
      w.d_column[g] = normal_density(k) * normal_cdf((h - rho * k) * inv_s);
    }

  const int d = w.d;
  std::memset(w.info, 0, sizeof(double) * static_cast<size_t>(d + 1) * (d + 2) / 2);
  int index[5];
  double value[5];
  for (int r = 1; r <= w.rows; ++r)
    for (int c = 1; c <= w.columns; ++c) {
      // A cell depends on rho and on at most two row and two column thresholds.
      int m = 0;
      index[m] = 0;
      value[m++] = w.d_rho(r, c) - w.d_rho(r - 1, c) - w.d_rho(r, c - 1) + w.d_rho(r - 1, c - 1);
      if (r < w.rows) {
        index[m] = w.a_index(r);
        value[m++] = w.d_a(r, c) - w.d_a(r, c - 1);
      }
      if (r > 1) {
        index[m] = w.a_index(r - 1);
        value[m++] = -(w.d_a(r - 1, c) - w.d_a(r - 1, c - 1));
      }
      if (c < w.columns) {
        index[m] = w.b_index(c);
        value[m++] = w.d_b(r, c) - w.d_b(r - 1, c);
      }
      if (c > 1) {
        index[m] = w.b_index(c - 1);
        value[m++] = -(w.d_b(r, c - 1) - w.d_b(r - 1, c - 1));
      }
      const double p = w.cell_probability(r, c);
      const double n = w.count(r, c);
      const double weight = w.total / p;
      for (int u = 0; u < m; ++u) {
        if (n != 0.0) packed(w.info, d, index[u]) += n / p * value[u];
        for (int v = 0; v < m; ++v)
          if (index[v] <= index[u]) packed(w.info, index[u], index[v]) += weight * value[u] * value[v];
      }
    }
}

/* Sweeps the information block; the last row then holds the scoring step
   I^-1 g. A pivot that cannot be swept leaves its parameter where it is. */
void solve_step(Work &w) {
  const int d = w.d;
  std::memset(w.pivot_status, '0', static_cast<size_t>(d + 1));
  for (int k = 0; k < d; ++k) {
    sweep_packed_symmetric(w.info, k, d + 1, w.pivot_status, w.sweep_work, SWEEP_TOLERANCE);
    if (w.pivot_status[k] == '1') continue;
    for (int j = 0; j <= k; ++j) packed(w.info, k, j) = 0.0;
    for (int i = k + 1; i <= d; ++i) packed(w.info, i, k) = 0.0;
  }
  for (int j = 0; j < d; ++j) w.step[j] = packed(w.info, d, j);
}

bool degenerate_on_diagonal(const double *t, int rows, int columns) {
  if (!(t[0] > 0.0)) return false;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (r != c && t[r * columns + c] != 0.0) return false;
  return true;
}

bool degenerate_on_anti_diagonal(const double *t, int rows, int columns) {
  if (t[0] > 0.0 || !(t[columns - 1] > 0.0)) return false;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (c != columns - 1 - r && t[r * columns + c] != 0.0) return false;
  return true;
}

/* Cumulative marginal proportions through the normal quantile; false for an
   empty row or column. */
bool marginal_thresholds(Work &w) {
  const int rows = w.rows, columns = w.columns;
  double total = 0.0;
  for (int i = 0; i < rows * columns; ++i) total += w.table[i];
  w.total = total;
  // Column totals first, then row totals, as the margins are checked.
  double running = 0.0;
  for (int c = 0; c < columns; ++c) {
    double sum = 0.0;
    for (int r = 0; r < rows; ++r) sum += w.table[r * columns + c];
    if (!(sum > 0.0)) return false;
    if (c + 1 < columns) {
      running += sum;
      w.marginal[rows - 1 + c] = normal_quantile(running / total);
    }
  }
  running = 0.0;
  for (int r = 0; r < rows; ++r) {
    double sum = 0.0;
    for (int c = 0; c < columns; ++c) sum += w.table[r * columns + c];
    if (!(sum > 0.0)) return false;
    if (r + 1 < rows) {
      running += sum;
      w.marginal[r] = normal_quantile(running / total);
    }
  }
  return true;
}

Work carve(const PolychoricProblem &problem) {
  Work w{};
  w.rows = problem.rows;
  w.columns = problem.columns;
  w.d = w.rows + w.columns - 1;
  w.table = problem.table;
  const long d = w.d;
  const long interior = static_cast<long>(w.rows - 1) * (w.columns - 1);
  double *next = problem.scratch;
  w.info = next;
  next += (d + 1) * (d + 2) / 2;
  w.theta = next;
  next += d;
  w.theta_old = next;
  next += d;
  w.step = next;
  next += d;
  w.cdf = next;
  next += interior;
  w.density = next;
  next += interior;
  w.d_row = next;
  next += interior;
  w.d_column = next;
  next += interior;
  w.marginal = next;
  next += d - 1;
  w.sweep_work = next;
  next += d + 1;
  w.pivot_status = reinterpret_cast<char *>(next);
  return w;
}

}  // namespace

long polychoric_scratch_size(int rows, int columns) {
  const long n = static_cast<long>(rows) + columns;
  return n * (n + 1) / 2 + 3 * n + 4L * rows * columns;
}

int polychoric_correlation(PolychoricProblem *problem) {
  double start = DEFAULT_START;
  if (problem->use_start) {
    start = problem->correlation;
    if (std::fabs(start) >= 1.0) start = start <= 0.0 ? -START_CLAMP : START_CLAMP;
  }
  const int rows = problem->rows, columns = problem->columns;
  if (rows < 2 || columns < 2) return POLYCHORIC_TOO_FEW_CATEGORIES;
  if (degenerate_on_diagonal(problem->table, rows, columns)) {
    problem->correlation = 1.0;
    return POLYCHORIC_OK;
  }
  if (degenerate_on_anti_diagonal(problem->table, rows, columns)) {
    problem->correlation = -1.0;
    return POLYCHORIC_OK;
  }
  if (problem->max_iterations == 0) {
    problem->correlation = start;
    return POLYCHORIC_OK;
  }

  Work w = carve(*problem);
  if (!marginal_thresholds(w)) return POLYCHORIC_EMPTY_MARGIN;
  const int d = w.d;
  w.theta[0] = start;
  for (int p = 1; p < d; ++p) w.theta[p] = w.marginal[p - 1];
  double loglik = log_likelihood(w);

  double bound_margin = BOUND_MARGIN_START;
  double measure = 0.0;
  bool converged = false;
  for (int iteration = 0; iteration < problem->max_iterations; ++iteration) {
    information_and_gradient(w);
    solve_step(w);

    std::memcpy(w.theta_old, w.theta, sizeof(double) * static_cast<size_t>(d));
    const double loglik_old = loglik;
    if (loglik_old > -DBL_MAX) {
      for (int attempt = 0; attempt < STEP_TRIES; ++attempt) {
        if (attempt > 0)
          for (int p = 0; p < d; ++p) w.step[p] *= 0.5;
        for (int p = 0; p < d; ++p) w.theta[p] = w.theta_old[p] + w.step[p];
        if (!(std::fabs(w.theta[0]) < 1.0)) {
          // Past the bound: the next trial sits ever closer to it, 0.999, 0.9999, ...
          if (bound_margin > BOUND_MARGIN_FLOOR) bound_margin /= 10.0;
          w.theta[0] = (w.theta[0] > 0.0 ? 1.0 : -1.0) * (1.0 - bound_margin);
        }
        loglik = log_likelihood(w);
        if (loglik >= loglik_old) break;
      }
    }
    measure = 0.0;
    for (int p = 0; p < d; ++p) {
      const double applied = w.theta[p] - w.theta_old[p];
      const double size = std::fabs(w.theta[p]);
      double change;
      if (problem->relative_criterion)
        change = size >= RELATIVE_FLOOR ? std::fabs(applied) / size : std::fabs(applied);
      else
        change = size > ABSOLUTE_FLOOR ? std::fabs(applied / w.theta[p]) : 0.0;
      if (change > measure) measure = change;
    }
    if (measure <= problem->tolerance) {
      converged = true;
      break;
    }
  }
  if (!converged) {
    problem->correlation = MISSING_STANDARD;
    return POLYCHORIC_NOT_CONVERGED;
  }

  const double estimate = w.theta[0];
  w.theta[0] = 0.0;
  for (int p = 1; p < d; ++p) w.theta[p] = w.marginal[p - 1];
  const double loglik_independent = log_likelihood(w);
  if (loglik_independent - loglik <= INDEPENDENCE_SLACK) {
    problem->correlation = estimate;
    return POLYCHORIC_OK;
  }
  problem->correlation = MISSING_STANDARD;
  return POLYCHORIC_NOT_CONVERGED;
}
