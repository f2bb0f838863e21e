// The solver's item protocol (sizes, measuring, unknown codes, results before and after
// a run), the error codes of a rotation that cannot run, and the module record.
#include <cstring>
#include <vector>

#include "loadrot_fixture.h"

namespace {

using SolverItemsTest = LoadrotTest;

// These are the correlations of one factor with loadings 0.8, 0.6 and 0.5: 0.8 * 0.6 = 0.48, 0.8 *
// 0.5 = 0.40 and 0.6 * 0.5 = 0.30. A one-factor solution therefore reproduces them exactly and has
// loadings known in closed form.
Eigen::MatrixXd small_correlations() {
  Eigen::MatrixXd r(3, 3);
  r << 1.0, 0.48, 0.40,
       0.48, 1.0, 0.30,
       0.40, 0.30, 1.0;
  return r;
}

TEST_F(SolverItemsTest, SizeProtocolOfGetItem) {
  make_solver(small_correlations(), 1);
  // A null buffer turns the call into a size query: it succeeds and writes the bytes needed, here
  // three doubles.
  int size = 0;
  EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_EIGENVALUES, nullptr, &size, 0, 0), LOADROT_OK);
  EXPECT_EQ(size, 3 * int(sizeof(double)));

  // The 7.0 entries are sentinels. Room for two doubles where three are needed must be refused
  // without a partial write, while size is still raised to the full requirement so that a caller
  // can allocate and retry.
  double too_small[2] = {7.0, 7.0};
  size = sizeof too_small;
  EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_EIGENVALUES, too_small, &size, 0, 0),
            LOADROT_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 3 * int(sizeof(double)));
  EXPECT_EQ(too_small[0], 7.0);

  // The size pointer is mandatory even when the buffer itself is large enough.
  double values[3];
  EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_EIGENVALUES, values, nullptr, 0, 0),
            LOADROT_BAD_ARGUMENT);
  // With buffer and size both valid, the item code 99 is the sole reason left for a refusal.
  size = sizeof values;
  EXPECT_EQ(solver_->get_item(solver_, 99, values, &size, 0, 0), LOADROT_UNKNOWN_ITEM);
}

TEST_F(SolverItemsTest, ResultsExistOnlyBetweenARunAndTheirRelease) {
  make_solver(small_correlations(), 1);
  int status = 0;
  get_doubles(LOADROT_ITEM_LOADINGS, 3, &status);
  EXPECT_EQ(status, LOADROT_NOT_AVAILABLE);

  const FactorExtractionOptions options = engine_extraction_options(1);
  ASSERT_EQ(solver_->extract_factors(solver_, &options), LOADROT_OK);
  // One factor, three variables: l_0^2 = r01 r02 / r12 = 0.64.
  const std::vector<double> loadings = get_doubles(LOADROT_ITEM_LOADINGS, 3);
  EXPECT_NEAR(loadings[0], 0.8, 1e-8);
  // The other two follow from the first: 0.48 / 0.8 = 0.6 and 0.40 / 0.8 = 0.5.
  EXPECT_NEAR(loadings[1], 0.6, 1e-8);
  EXPECT_NEAR(loadings[2], 0.5, 1e-8);

  ASSERT_EQ(solver_->release_solver_results(solver_, 1), LOADROT_OK);
  get_doubles(LOADROT_ITEM_LOADINGS, 3, &status);
  EXPECT_EQ(status, LOADROT_NOT_AVAILABLE);
  get_doubles(LOADROT_ITEM_UNIQUE_VARIANCES, 3, &status);
  EXPECT_EQ(status, LOADROT_NOT_AVAILABLE);
}

TEST_F(SolverItemsTest, ExtractionRejectsUnusableRequests) {
  make_solver(small_correlations(), 1);
  // Each row spoils one setting and carries the status expected for it.
  struct Case {
    const char *name;
    int method, factors, max_iterations, status;
  };
  const Case cases[] = {
      {"unknown method", 4, 1, 200, LOADROT_UNKNOWN_METHOD},
      {"more factors than variables", LOADROT_EXTRACT_PRINCIPAL_AXIS, 4, 200, LOADROT_BAD_ARGUMENT},
      {"negative factors", LOADROT_EXTRACT_PRINCIPAL_AXIS, -1, 200, LOADROT_BAD_ARGUMENT},
      {"no iterations", LOADROT_EXTRACT_PRINCIPAL_AXIS, 1, 0, LOADROT_BAD_ARGUMENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FactorExtractionOptions options = engine_extraction_options(c.factors);
    options.method = c.method;
    options.max_iterations = c.max_iterations;
    EXPECT_EQ(solver_->extract_factors(solver_, &options), c.status);
    int count = 0, size = sizeof count;
    ASSERT_EQ(solver_->get_item(solver_, LOADROT_ITEM_ERROR_COUNT, &count, &size, 0, 0), LOADROT_OK);
    // All the cases share one solver, so a count of 1 each time shows that a new extraction
    // replaces the earlier errors; if they accumulated, the last case would read 4.
    EXPECT_EQ(count, 1);
  }
}

TEST_F(SolverItemsTest, IterationLimitKeepsTheLastIterateAndSaysSo) {
  make_solver(small_correlations(), 1);
  FactorExtractionOptions options = engine_extraction_options(1);
  // Two iterations are too few here, yet the loadings, iteration count and last change must stay
  // readable although the call returns a nonzero status.
  options.max_iterations = 2;
  EXPECT_EQ(solver_->extract_factors(solver_, &options), LOADROT_NOT_CONVERGED);
  const std::vector<double> loadings = get_doubles(LOADROT_ITEM_LOADINGS, 3);
  EXPECT_TRUE(std::isfinite(loadings[0]));
  int iterations = 0, size = sizeof iterations;
  ASSERT_EQ(solver_->get_item(solver_, LOADROT_ITEM_ITERATIONS, &iterations, &size, 0, 0), LOADROT_OK);
  EXPECT_EQ(iterations, 2);
  double change = 0.0;
  size = sizeof change;
  ASSERT_EQ(solver_->get_item(solver_, LOADROT_ITEM_CONVERGENCE, &change, &size, 0, 0), LOADROT_OK);
  EXPECT_GT(change, 1e-10);
}

TEST_F(SolverItemsTest, SetItemChecksSizesAndValues) {
  make_solver(small_correlations(), 1);
  // The 3 x 3 identity as a packed lower triangle by rows, 3 * 4 / 2 = 6 values; index 1 is the
  // element in row 1, column 0.
  const std::vector<double> identity = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0};
  EXPECT_EQ(solver_->set_item(solver_, LOADROT_ITEM_MATRIX, identity.data(), 5 * sizeof(double)),
            LOADROT_BAD_ARGUMENT);
  std::vector<double> with_nan = identity;
  with_nan[1] = NAN;
  EXPECT_EQ(solver_->set_item(solver_, LOADROT_ITEM_MATRIX, with_nan.data(), 6 * sizeof(double)),
            LOADROT_BAD_ARGUMENT);
  // Data and size are usable here, so only the item code can be at fault.
  EXPECT_EQ(solver_->set_item(solver_, 11, identity.data(), 6 * sizeof(double)), LOADROT_UNKNOWN_ITEM);
  // A rejected matrix leaves the one before in place.
  const std::vector<double> values = get_doubles(LOADROT_ITEM_EIGENVALUES, 3);
  // The identity has every eigenvalue equal to 1, so a value above 1 can only come from the
  // original correlations.
  EXPECT_GT(values[0], 1.0);
}

TEST_F(SolverItemsTest, NonFiniteMatrixFromTheDescriptorFailsTheRunNotTheCreation) {
  Eigen::MatrixXd r = small_correlations();
  // Both symmetric elements are set, so the outcome does not depend on which triangle is read.
  r(1, 0) = r(0, 1) = NAN;
  make_solver(r, 1);
  const FactorExtractionOptions options = engine_extraction_options(1);
  EXPECT_EQ(solver_->extract_factors(solver_, &options), LOADROT_BAD_ARGUMENT);
  int status = 0;
  get_doubles(LOADROT_ITEM_EIGENVALUES, 3, &status);
  // Asking for eigenvalues reports the bad matrix itself, not merely that a result is unavailable.
  EXPECT_EQ(status, LOADROT_BAD_ARGUMENT);
}

TEST_F(SolverItemsTest, UnknownRotationMethodReportsACode) {
  FactorSolverDescriptor descriptor{};
  descriptor.options[0] = 1;
  descriptor.input_kind = 1;
  descriptor.variables = 3;
  descriptor.factors = 2;
  descriptor.convergence = 1e-10;
  descriptor.singularity = 1e-16;
  solver_ = module_->create_factor_solver(module_, &descriptor, 0);
  ASSERT_NE(solver_, nullptr);

  const int three = 3, two = 2;
  EXPECT_EQ(solver_->set_item(solver_, LOADROT_ITEM_VARIABLES, &three, sizeof three), LOADROT_OK);
  EXPECT_EQ(solver_->set_item(solver_, LOADROT_ITEM_FACTORS, &two, sizeof two), LOADROT_OK);
  // These two items are accepted with null data and size zero.
  EXPECT_EQ(solver_->set_item(solver_, LOADROT_ITEM_ROW_NORMALIZATION, nullptr, 0), LOADROT_OK);
  EXPECT_EQ(solver_->set_item(solver_, LOADROT_ITEM_REFLECT_FACTORS, nullptr, 0), LOADROT_OK);
  // Six values, for three variables by two factors as set above.
  const double slopes[6] = {0.8, 0.1, 0.7, 0.2, 0.1, 0.9};
  EXPECT_EQ(solver_->set_item(solver_, LOADROT_ITEM_INPUT_LOADINGS, slopes, sizeof slopes), LOADROT_OK);

  FactorRotationOptions options{};
  options.method = 0;  // what the engine passes for a rotation code outside its table
  options.max_iterations = 1000;
  options.power = 3.0;
  options.convergence = 1e-9;
  EXPECT_EQ(solver_->run_factor_solver(solver_, &options), LOADROT_UNKNOWN_METHOD);
  int count = 0, size = sizeof count;
  ASSERT_EQ(solver_->get_item(solver_, LOADROT_ITEM_ERROR_COUNT, &count, &size, 0, 0), LOADROT_OK);
  // This must hold before the codes are read, because the buffer below has room for one int.
  ASSERT_EQ(count, 1);
  int code = 0;
  size = sizeof code;
  ASSERT_EQ(solver_->get_item(solver_, LOADROT_ITEM_ERROR_CODES, &code, &size, 0, 0), LOADROT_OK);
  // The recorded error code is a separate constant from the status that the run returned.
  EXPECT_EQ(code, LOADROT_ERROR_METHOD);
  // After a failed run even the size query for loadings is refused, unlike the eigenvalue query in
  // the first test.
  size = 0;
  EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_LOADINGS, nullptr, &size, 0, 0), LOADROT_NOT_AVAILABLE);
}

TEST(LoadrotModule, DestroyAcceptsNullAndClearsTheHandle) {
  LoadrotModule *module = reinterpret_cast<LoadrotModule *>(vekhost::create_loadrot_module(nullptr));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->create_factor_solver(module, nullptr, 0), nullptr);
  FactorSolverDescriptor descriptor{};
  descriptor.variables = 2;
  descriptor.factors = 1;
  FactorSolver *solver = module->create_factor_solver(module, &descriptor, 0);
  ASSERT_NE(solver, nullptr);
  // The function pointer is copied out first because destroying sets solver to null, after which
  // it could no longer be reached through the handle for the repeated call.
  const auto destroy = solver->destroy_factor_solver;
  EXPECT_EQ(destroy(&solver), LOADROT_OK);
  EXPECT_EQ(solver, nullptr);
  EXPECT_EQ(destroy(&solver), LOADROT_OK);
  EXPECT_EQ(destroy(nullptr), LOADROT_OK);
  vekhost::destroy_loadrot_module(reinterpret_cast<ExtModule *>(module));
}

}  // namespace
