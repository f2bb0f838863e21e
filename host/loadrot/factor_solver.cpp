// FactorSolver of the loadrot module: item storage (get_item, set_item), the
// extraction run over iterated principal axes, eigenvalues on request, and the
// rotation run with its row normalization and column reflection.
#include "host/loadrot/factor_solver.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "host/loadrot/principal_axis.h"
#include "host/loadrot/rotation.h"

namespace vekhost::loadrot {
namespace {

// Holds one factor problem, its inputs and the results of its latest run, behind a record of
// function pointers. Callers set counts first and then matrices, because the counts fix the sizes
// accepted. They then run an extraction on the packed matrix or a rotation on the input loadings,
// and read results item by item. Each run clears the earlier results before it checks its
// arguments, so a rejected run leaves only an error code. Extraction does not feed rotation: its
// loadings must be handed back as input loadings.
struct SolverState {
  FactorSolver record{};
  FactorSolverDescriptor descriptor{};
  int variables = 0;
  int factors = 0;
  std::vector<double> matrix;          // packed, empty until given
  std::vector<double> input_loadings;  // J x F, for rotation
  bool row_normalization = false;
  bool reflect_factors = false;

  std::vector<double> loadings;
  std::vector<double> unique_variances;
  std::vector<double> eigenvalues;
  std::vector<double> factor_correlations;
  std::vector<double> rotation_matrix;  // F x F by rows, after a rotation
  std::vector<int> error_codes;
  int iterations = 0;
  double convergence_measure = 0.0;
  double criterion = 0.0;
  bool have_iterations = false;
  bool loadings_rotated = false;  // loadings and rotation_matrix come from a rotation
  bool have_criterion = false;    // criterion holds a gradient projection run's value

  // Clears results only; the matrix, input loadings and flags stay, so a run can be repeated.
  // Iteration count, convergence measure and criterion keep their old numbers, and the have_ flags
  // are what hide them.
  void release_results() {
    loadings.clear();
    unique_variances.clear();
    eigenvalues.clear();
    factor_correlations.clear();
    rotation_matrix.clear();
    error_codes.clear();
    have_iterations = false;
    loadings_rotated = false;
    have_criterion = false;
  }
};

// Gives null for a null solver, so entry points test one pointer for both cases.
SolverState *state_of(FactorSolver *solver) {
  return solver ? static_cast<SolverState *>(solver->state) : nullptr;
}

// Cells of a symmetric matrix stored as one triangle with its diagonal: n = 4 gives 4 * 5 / 2 =
// 10. The cast comes first so that the product is formed in size_t.
size_t packed_count(int n) { return static_cast<size_t>(n) * (n + 1) / 2; }

bool all_finite(const double *values, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// Leaves exactly one error code for get_item to report and passes the status through, so callers
// can return it directly.
int fail_run(SolverState *state, int status) {
  state->error_codes.assign(1, LOADROT_ERROR_GENERAL);
  return status;
}

// The record the handle points to is a member of the state, so deleting the state frees both.
int destroy_solver(FactorSolver **handle) {
  if (!handle || !*handle) return LOADROT_OK;
  delete state_of(*handle);
  *handle = nullptr;
  return LOADROT_OK;
}

int fail_rotation(SolverState *state, int status, int code) {
  state->error_codes.assign(1, code);
  return status;
}

// Copied cell by cell because Eigen stores columns first by default while the items are stored row
// by row. With two columns, row 1 column 0 is read from index 2.
Eigen::MatrixXd matrix_by_rows(const std::vector<double> &values, int rows, int columns) {
  Eigen::MatrixXd m(rows, columns);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) m(i, j) = values[static_cast<size_t>(i) * columns + j];
  return m;
}

std::vector<double> by_rows(const Eigen::MatrixXd &m) {
  std::vector<double> values(static_cast<size_t>(m.rows()) * m.cols());
  for (Eigen::Index i = 0; i < m.rows(); ++i)
    for (Eigen::Index j = 0; j < m.cols(); ++j) values[static_cast<size_t>(i * m.cols() + j)] = m(i, j);
  return values;
}

// Kaiser's normalization: each nonzero row scaled to unit length.
Eigen::VectorXd row_lengths(const Eigen::MatrixXd &loadings) {
  // A row (3, 4) has length 5 and becomes (0.6, 0.8). A row of zeros gets length 1, since the
  // caller divides by these lengths and later multiplies by them again.
  Eigen::VectorXd lengths = loadings.rowwise().norm();
  for (Eigen::Index i = 0; i < lengths.size(); ++i)
    if (!(lengths[i] > 0)) lengths[i] = 1;
  return lengths;
}

// The caller handles convergence and the iteration limit itself, so in practice this maps the
// failures that leave no usable loadings.
int rotation_failure_code(RotationStop stop) {
  switch (stop) {
    case RotationStop::IterationLimit: return LOADROT_ERROR_NOT_CONVERGED;
    case RotationStop::NotFinite: return LOADROT_ERROR_CRITERION;
    case RotationStop::Singular: return LOADROT_ERROR_SINGULAR;
    case RotationStop::NoCorrelations: return LOADROT_ERROR_CORRELATIONS;
    case RotationStop::Converged: break;
  }
  return LOADROT_ERROR_GENERAL;
}

// Rotates row-scaled loadings, undoes the scaling, reflects columns on request and then stores
// everything by rows. Since the earlier results go first, even a call with bad arguments ends a
// chain: the next promax starts from the input loadings.
int run_rotation_checked(SolverState *state, const FactorRotationOptions &options) {
  // The promax step works on the rotation before it; keep that before the results go.
  const bool follow_previous = state->loadings_rotated;
  std::vector<double> previous_loadings = std::move(state->loadings);
  std::vector<double> previous_matrix = std::move(state->rotation_matrix);
  state->release_results();

  const int j = state->variables, f = state->factors;
  if (j < 1 || f < 2) return fail_rotation(state, LOADROT_BAD_ARGUMENT, LOADROT_ERROR_FACTOR_COUNT);
  const size_t cells = static_cast<size_t>(j) * f;
  if (state->input_loadings.size() != cells)
    return fail_rotation(state, LOADROT_BAD_ARGUMENT, LOADROT_ERROR_INPUT);
  // NaN in the options means the descriptor's value. The test below is written as a negation so
  // that a NaN in the descriptor is rejected too.
  const double tolerance =
      std::isnan(options.convergence) ? state->descriptor.convergence : options.convergence;
  if (options.max_iterations < 0 || !(tolerance >= 0))
    return fail_rotation(state, LOADROT_BAD_ARGUMENT, LOADROT_ERROR_GENERAL);
  RotationMethod method;
  if (!rotation_method(options.method, j, f, &method))
    return fail_rotation(state, LOADROT_UNKNOWN_METHOD, LOADROT_ERROR_METHOD);

  // Both sizes must match because the counts may have been changed since the last rotation. Going
  // from 6 x 2 to 4 x 3 keeps 12 loadings, but the old matrix has 4 cells where 9 are needed, so
  // the input loadings are used.
  const bool chained = method.kind == RotationMethod::Kind::Promax && follow_previous &&
                       previous_loadings.size() == cells &&
                       previous_matrix.size() == static_cast<size_t>(f) * f;
  const Eigen::MatrixXd input = matrix_by_rows(chained ? previous_loadings : state->input_loadings, j, f);
  // The earlier transform is carried along so that the matrix reported after a chained promax
  // leads from the original input loadings, not from the intermediate ones.
  const Eigen::MatrixXd start_matrix =
      chained ? matrix_by_rows(previous_matrix, f, f) : Eigen::MatrixXd::Identity(f, f);
  const Eigen::VectorXd lengths =
      state->row_normalization ? row_lengths(input) : Eigen::VectorXd::Ones(j);
  const Eigen::MatrixXd normalized = lengths.cwiseInverse().asDiagonal() * input;

  RotationResult result;
  bool oblique = true;
  switch (method.kind) {
    case RotationMethod::Kind::Orthogonal:
      oblique = false;
      result = orthogonal_rotation(normalized, method.criterion, options.max_iterations, tolerance);
      break;
    case RotationMethod::Kind::Oblique:
      result = oblique_rotation(normalized, method.criterion, options.max_iterations, tolerance);
      break;
    case RotationMethod::Kind::Promax:
      // Checked here because the other methods do not read the power. The comparison alone would
      // let infinity through.
      if (!std::isfinite(options.power) || options.power < 1)
        return fail_rotation(state, LOADROT_BAD_ARGUMENT, LOADROT_ERROR_GENERAL);
      // The fit to the target is weighted like the target: on normalized rows when
      // normalization is asked for.
      result = promax_rotation(normalized, normalized, options.power);
      break;
    // No rotation takes place, but row scaling and its reversal, reflection and storage still run
    // as for the other methods.
    case RotationMethod::Kind::Identity:
      oblique = false;
      result.loadings = normalized;
      result.transform = Eigen::MatrixXd::Identity(f, f);
      result.correlations = Eigen::MatrixXd::Identity(f, f);
      result.stop = RotationStop::Converged;
      break;
  }
  state->iterations = result.iterations;
  // The measure is the squared gradient norm: a norm of 0.001 is reported as 0.000001. An
  // extraction stores its last change under the same item.
  state->convergence_measure = result.gradient_norm * result.gradient_norm;
  state->criterion = result.criterion;
  // Set before the failure check, so the iteration count and measure can be read after a numerical
  // failure too.
  state->have_iterations = true;
  // Past the iteration limit the last iterate stays readable, as after an extraction.
  if (result.stop != RotationStop::Converged && result.stop != RotationStop::IterationLimit)
    return fail_rotation(state, LOADROT_NUMERICAL_FAILURE, rotation_failure_code(result.stop));

  // Multiplying by the lengths gives the rows back their original size; without normalization the
  // lengths are all 1.
  Eigen::MatrixXd loadings = lengths.asDiagonal() * result.loadings;
  Eigen::MatrixXd transform = start_matrix * result.transform;
  Eigen::MatrixXd correlations = result.correlations;
  if (state->reflect_factors) {
    for (int c = 0; c < f; ++c) {
      // A column summing to exactly zero is left alone. A column (-0.8, -0.6, 0.1) sums to -1.3
      // and is flipped.
      if (loadings.col(c).sum() >= 0) continue;
      loadings.col(c) *= -1;
      transform.col(c) *= -1;
      // The sign change has to reach the correlations as well, or they would no longer fit the
      // loadings. The diagonal cell is negated twice and keeps its value; a correlation of 0.3
      // with an unflipped factor becomes -0.3.
      correlations.row(c) *= -1;
      correlations.col(c) *= -1;
    }
  }
  state->loadings = by_rows(loadings);
  state->rotation_matrix = by_rows(transform);
  state->loadings_rotated = true;
  state->have_criterion =
      method.kind == RotationMethod::Kind::Orthogonal || method.kind == RotationMethod::Kind::Oblique;
  // Stored as the lower triangle by rows: three factors give six values, (0,0), (1,0), (1,1),
  // (2,0), (2,1), (2,2). After an orthogonal or identity run the list stays empty and the item
  // reads as not available.
  if (oblique) {
    state->factor_correlations.reserve(packed_count(f));
    for (int r = 0; r < f; ++r)
      for (int c = 0; c <= r; ++c) state->factor_correlations.push_back(correlations(r, c));
  }
  // Comes after the results are stored, because fail_rotation touches only the error codes. A
  // following promax can therefore chain from an unconverged rotation.
  if (result.stop == RotationStop::IterationLimit)
    return fail_rotation(state, LOADROT_NOT_CONVERGED, LOADROT_ERROR_NOT_CONVERGED);
  return LOADROT_OK;
}

int run_rotation(FactorSolver *solver, const FactorRotationOptions *options) {
  SolverState *state = state_of(solver);
  if (!state || !options) return LOADROT_BAD_ARGUMENT;
  try {
    return run_rotation_checked(state, *options);
  } catch (...) {
    // The throw may come between storing the loadings and the matrix, so all results are dropped
    // rather than left as a mismatched set.
    state->release_results();
    state->error_codes.assign(1, LOADROT_ERROR_MEMORY);
    return LOADROT_NO_MEMORY;
  }
}

int run_extraction(SolverState *state, const FactorExtractionOptions &options) {
  state->release_results();
  if (options.method != LOADROT_EXTRACT_PRINCIPAL_AXIS) return fail_run(state, LOADROT_UNKNOWN_METHOD);
  const int n = state->variables;
  // Zero factors means the solver's own count. A different count applies to this run only and is
  // not written back, so the loadings item then has n x k cells by the count used here.
  const int k = options.factors != 0 ? options.factors : state->factors;
  if (n < 1 || k < 1 || k > n || options.max_iterations < 1)
    return fail_run(state, LOADROT_BAD_ARGUMENT);
  // Also reached when a changed variable count has discarded the matrix.
  if (state->matrix.size() != packed_count(n)) return fail_run(state, LOADROT_NOT_AVAILABLE);
  if (!all_finite(state->matrix.data(), state->matrix.size())) return fail_run(state, LOADROT_BAD_ARGUMENT);

  // A missing value (NaN) in the options takes the descriptor's constant.
  const double convergence =
      std::isnan(options.convergence) ? state->descriptor.convergence : options.convergence;
  const double singularity =
      std::isnan(options.singularity) ? state->descriptor.singularity : options.singularity;

  const ExtractionResult result =
      principal_axis_factoring(unpack_symmetric(state->matrix.data(), n), k,
                               options.max_iterations, convergence, singularity);
  // Recorded before the stop reason is examined, so a failed run still tells how far it got.
  state->iterations = result.iterations;
  state->convergence_measure = result.last_change;
  state->have_iterations = true;
  if (result.stop == ExtractionStop::NotFinite || result.stop == ExtractionStop::EigenFailure)
    return fail_run(state, LOADROT_NOT_CONVERGED);

  // Row by row: with two factors, variable 2 on factor 1 lands at index 2 * 2 + 1 = 5.
  state->loadings.resize(static_cast<size_t>(n) * k);
  for (int i = 0; i < n; ++i)
    for (int f = 0; f < k; ++f) state->loadings[static_cast<size_t>(i) * k + f] = result.loadings(i, f);
  state->unique_variances.assign(result.unique_variances.data(),
                                 result.unique_variances.data() + n);
  // The last iterate stays readable after the iteration limit; the status says it
  // is not a converged solution.
  if (result.stop == ExtractionStop::IterationLimit) {
    state->error_codes.assign(1, LOADROT_ERROR_GENERAL);
    return LOADROT_NOT_CONVERGED;
  }
  return LOADROT_OK;
}

int extract(FactorSolver *solver, const FactorExtractionOptions *options) {
  SolverState *state = state_of(solver);
  if (!state || !options) return LOADROT_BAD_ARGUMENT;
  try {
    return run_extraction(state, *options);
  } catch (...) {
    state->release_results();
    return LOADROT_NO_MEMORY;
  }
}

// The selector is ignored and all results go, whatever value is passed.
int release_results(FactorSolver *solver, int /*which*/) {
  SolverState *state = state_of(solver);
  if (!state) return LOADROT_BAD_ARGUMENT;
  state->release_results();
  return LOADROT_OK;
}

// Serves both size queries and copies. The capacity is read before size is overwritten with the
// bytes needed, so a null buffer just learns the size. For 12 doubles and a capacity of 80, size
// becomes 96, nothing is copied and the too-small status is returned.
int copy_out(const void *source, size_t bytes, void *buffer, int *size) {
  const int capacity = *size;
  *size = static_cast<int>(bytes);
  if (!buffer) return LOADROT_OK;
  if (capacity < 0 || static_cast<size_t>(capacity) < bytes) return LOADROT_BUFFER_TOO_SMALL;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (bytes > 0) std::memcpy(buffer, source, bytes);
  return LOADROT_OK;
}

// An empty vector means the result was not produced; size is then left as the caller set it.
int copy_doubles(const std::vector<double> &values, void *buffer, int *size) {
  if (values.empty()) return LOADROT_NOT_AVAILABLE;
  return copy_out(values.data(), values.size() * sizeof(double), buffer, size);
}

// Works on the matrix as given, so eigenvalues can be read without an extraction having run.
int compute_eigenvalues(SolverState *state) {
  const int n = state->variables;
  if (n < 1 || state->matrix.size() != packed_count(n)) return LOADROT_NOT_AVAILABLE;
  if (!all_finite(state->matrix.data(), state->matrix.size())) return LOADROT_BAD_ARGUMENT;
  Eigen::VectorXd values;
  if (!eigenvalues_descending(unpack_symmetric(state->matrix.data(), n), &values))
    return LOADROT_NOT_CONVERGED;
  state->eigenvalues.assign(values.data(), values.data() + n);
  return LOADROT_OK;
}

int get_item_checked(SolverState *state, int code, void *buffer, int *size) {
  switch (code) {
    case LOADROT_ITEM_LOADINGS:
      return copy_doubles(state->loadings, buffer, size);
    case LOADROT_ITEM_UNIQUE_VARIANCES:
      return copy_doubles(state->unique_variances, buffer, size);
    case LOADROT_ITEM_FACTOR_CORRELATIONS:
      return copy_doubles(state->factor_correlations, buffer, size);
    case LOADROT_ITEM_ROTATION_MATRIX:
      return copy_doubles(state->rotation_matrix, buffer, size);
    case LOADROT_ITEM_CRITERION:
      if (!state->have_criterion) return LOADROT_NOT_AVAILABLE;
      return copy_out(&state->criterion, sizeof state->criterion, buffer, size);
    case LOADROT_ITEM_EIGENVALUES:
      // Computed on first request and kept. A size query followed by the real read therefore
      // solves the problem once.
      if (state->eigenvalues.empty()) {
        const int status = compute_eigenvalues(state);
        if (status != LOADROT_OK) return status;
      }
      return copy_doubles(state->eigenvalues, buffer, size);
    // Zero errors is a valid answer here, unlike the result items, which report an empty list as
    // not available.
    case LOADROT_ITEM_ERROR_COUNT: {
      const int count = static_cast<int>(state->error_codes.size());
      return copy_out(&count, sizeof count, buffer, size);
    }
    case LOADROT_ITEM_ERROR_CODES:
      return copy_out(state->error_codes.data(), state->error_codes.size() * sizeof(int), buffer,
                      size);
    case LOADROT_ITEM_ITERATIONS:
      if (!state->have_iterations) return LOADROT_NOT_AVAILABLE;
      return copy_out(&state->iterations, sizeof state->iterations, buffer, size);
    case LOADROT_ITEM_CONVERGENCE:
      if (!state->have_iterations) return LOADROT_NOT_AVAILABLE;
      return copy_out(&state->convergence_measure, sizeof state->convergence_measure, buffer, size);
    default:
      return LOADROT_UNKNOWN_ITEM;
  }
}

int get_item(FactorSolver *solver, int code, void *buffer, int *size, intptr_t, intptr_t) {
  SolverState *state = state_of(solver);
  if (!state || !size) return LOADROT_BAD_ARGUMENT;
  try {
    return get_item_checked(state, code, buffer, size);
  } catch (...) {
    return LOADROT_NO_MEMORY;
  }
}

// The target changes only after every check has passed. The value is copied out bytewise since the
// untyped pointer promises no alignment.
int set_count(int *target, const void *value, int bytes) {
  int count = 0;
  if (!value || bytes != static_cast<int>(sizeof count)) return LOADROT_BAD_ARGUMENT;
  std::memcpy(&count, value, sizeof count);
  if (count < 0) return LOADROT_BAD_ARGUMENT;
  *target = count;
  return LOADROT_OK;
}

// The byte count must match exactly: 3 variables and 2 factors need 6 doubles, 48 bytes. Zero
// expected cells is refused, which is why the counts have to be set first. Bad input leaves the
// old values in place.
int set_doubles(std::vector<double> *target, size_t expected, const void *value, int bytes) {
  if (!value || expected == 0 || bytes < 0 || static_cast<size_t>(bytes) != expected * sizeof(double))
    return LOADROT_BAD_ARGUMENT;
  const double *values = static_cast<const double *>(value);
  if (!all_finite(values, expected)) return LOADROT_BAD_ARGUMENT;
  target->assign(values, values + expected);
  return LOADROT_OK;
}

int set_item_checked(SolverState *state, int code, const void *value, int bytes) {
  switch (code) {
    // A matrix for 4 variables has 10 cells; setting 5 variables calls for 15, so it is dropped
    // and must be given again. Setting the same count keeps it.
    case LOADROT_ITEM_VARIABLES: {
      const int status = set_count(&state->variables, value, bytes);
      // A new order makes an earlier matrix meaningless.
      if (status == LOADROT_OK && state->matrix.size() != packed_count(state->variables))
        state->matrix.clear();
      return status;
    }
    case LOADROT_ITEM_FACTORS:
      return set_count(&state->factors, value, bytes);
    case LOADROT_ITEM_INPUT_LOADINGS:
      return set_doubles(&state->input_loadings,
                         static_cast<size_t>(state->variables) * state->factors, value, bytes);
    // Setting this item switches normalization on whatever value is passed, and no item switches
    // it off. Column reflection below works the same way.
    case LOADROT_ITEM_ROW_NORMALIZATION:
      state->row_normalization = true;
      return LOADROT_OK;
    case LOADROT_ITEM_REFLECT_FACTORS:
      state->reflect_factors = true;
      return LOADROT_OK;
    case LOADROT_ITEM_MATRIX: {
      const int status = set_doubles(&state->matrix, packed_count(state->variables), value, bytes);
      // Cached eigenvalues belong to the old matrix. Other results stay readable until the next
      // run or release.
      if (status == LOADROT_OK) state->eigenvalues.clear();
      return status;
    }
    default:
      return LOADROT_UNKNOWN_ITEM;
  }
}

int set_item(FactorSolver *solver, int code, const void *value, int bytes) {
  SolverState *state = state_of(solver);
  if (!state) return LOADROT_BAD_ARGUMENT;
  try {
    return set_item_checked(state, code, value, bytes);
  } catch (...) {
    return LOADROT_NO_MEMORY;
  }
}

}  // namespace

// The descriptor's matrix must hold the full packed triangle for its variable count, as that many
// doubles are copied. It may be null and set later. Its values are tested for finiteness when they
// are used, not here.
FactorSolver *create_factor_solver(const FactorSolverDescriptor *descriptor) {
  if (!descriptor || descriptor->variables < 0 || descriptor->factors < 0) return nullptr;
  const size_t cells = packed_count(descriptor->variables);
  SolverState *state = new (std::nothrow) SolverState;
  if (!state) return nullptr;
  try {
    state->descriptor = *descriptor;
    state->descriptor.matrix = nullptr;  // the copy below is what the solver reads
    state->variables = descriptor->variables;
    state->factors = descriptor->factors;
    if (descriptor->matrix && cells > 0) state->matrix.assign(descriptor->matrix, descriptor->matrix + cells);
  } catch (...) {
    delete state;
    return nullptr;
  }
  // The caller gets a pointer into the state, and the record points back to it, so one allocation
  // and one destroy call cover both.
  FactorSolver &record = state->record;
  record.destroy_factor_solver = destroy_solver;
  record.run_factor_solver = run_rotation;
  record.extract_factors = extract;
  record.release_solver_results = release_results;
  record.get_item = get_item;
  record.set_item = set_item;
  record.state = state;
  return &record;
}

}  // namespace vekhost::loadrot
