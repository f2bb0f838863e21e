/* One group's starting slopes: create the factor solver on the polychoric matrix,
   extract k factors for exploratory models and rescale them by the unique variances
   (Heywood items and failed runs take the +-0.5 pattern), then ask the same solver for
   the eigenvalues of the matrix. */
#include "engine/numerics/factor_extraction.h"

#include <cstddef>

#include "engine/numerics/initial_loadings.h"
#include "include/missing_values.h"

static constexpr double SOLVER_CONVERGENCE = 1e-10;
static constexpr double SOLVER_SINGULARITY = 1e-16;

static FactorSolverDescriptor extraction_descriptor(int n, int k, const double *correlations) {
  FactorSolverDescriptor descriptor{};
  descriptor.options[0] = 1;
  descriptor.options[2] = 1;
  descriptor.input_kind = 1;
  descriptor.variables = n;
  descriptor.factors = k;
  descriptor.matrix = correlations;
  descriptor.convergence = SOLVER_CONVERGENCE;
  descriptor.singularity = SOLVER_SINGULARITY;
  return descriptor;
}

static FactorExtractionOptions extraction_options(int k) {
  FactorExtractionOptions options{};
  options.method = LOADROT_EXTRACT_PRINCIPAL_AXIS;
  options.prior_communalities = 1;
  options.switches[0] = 1;
  options.max_iterations = EXTRACTION_MAX_ITERATIONS;
  options.factors = k;
  options.convergence = MISSING_STANDARD;
  options.singularity = MISSING_STANDARD;
  return options;
}

static int read_doubles(FactorSolver *solver, int code, double *buffer, size_t count) {
  int size = static_cast<int>(count * sizeof(double));
  const int status = solver->get_item(solver, code, buffer, &size, 0, 0);
  if (status == LOADROT_OK && static_cast<size_t>(size) != count * sizeof(double))
    return LOADROT_BAD_ARGUMENT;
  return status;
}

/* Loadings into slopes and unique variances into their array; a failing read leaves
   the caller to fall back to defaults. */
static int run_extraction(FactorSolver *solver, int n, int k, double *slopes,
                          double *unique_variances) {
  const FactorExtractionOptions options = extraction_options(k);
  int status = solver->extract_factors(solver, &options);
  if (status == LOADROT_OK) status = read_doubles(solver, LOADROT_ITEM_LOADINGS, slopes, size_t(n) * k);
  if (status == LOADROT_OK)
    status = read_doubles(solver, LOADROT_ITEM_UNIQUE_VARIANCES, unique_variances, size_t(n));
  return status;
}

int extract_group_loadings(LoadrotModule *loadrot, int n, int k, const double *correlations,
                           uint8_t exploratory, double *slopes, double *unique_variances,
                           double *eigenvalues, uint8_t *heywood, GroupExtractionResult *result) {
  *result = GroupExtractionResult{};
  const FactorSolverDescriptor descriptor = extraction_descriptor(n, k, correlations);
  FactorSolver *solver = loadrot ? loadrot->create_factor_solver(loadrot, &descriptor, 0) : nullptr;
  if (!solver) return GROUP_EXTRACTION_NO_SOLVER;

  for (int i = 0; i < n; ++i) heywood[i] = 0;
  if (exploratory) {
    result->extraction_ran = 1;
    result->extraction_status = run_extraction(solver, n, k, slopes, unique_variances);
  }
  if (exploratory && result->extraction_status == LOADROT_OK) {
    result->heywood_items =
        slopes_from_extracted_loadings(n, k, correlations, unique_variances, slopes, heywood);
  } else {
    default_initial_loadings(n, k, correlations, slopes);
  }

  // The same solver answers the eigenvalue request once its results are dropped.
  solver->release_solver_results(solver, 1);
  const int matrix_bytes = static_cast<int>(static_cast<size_t>(n) * (n + 1) / 2 * sizeof(double));
  result->eigenvalue_status = solver->set_item(solver, LOADROT_ITEM_MATRIX, correlations, matrix_bytes);
  if (result->eigenvalue_status == LOADROT_OK)
    result->eigenvalue_status = read_doubles(solver, LOADROT_ITEM_EIGENVALUES, eigenvalues, size_t(n));
  solver->destroy_factor_solver(&solver);
  return GROUP_EXTRACTION_OK;
}
