// Rotation runs that cannot succeed: each reports its status and the error code that
// the engine turns into a message; a run past its iteration limit keeps its last
// iterate readable; no rotation leaves the input as it is.
#include "rotation_fixture.h"

namespace {

using RotationFailures = RotationTest;

Eigen::MatrixXd two_factor_loadings() {
  Eigen::MatrixXd a(6, 2);
  a << 0.7, 0.3,
       0.6, 0.4,
       0.5, 0.5,
       0.3, 0.7,
       0.2, 0.6,
       0.6, -0.2;
  return a;
}

TEST_F(RotationFailures, EachFailureReportsItsCode) {
  struct Case {
    const char *what;
    Eigen::MatrixXd slopes;
    bool normalize;
    int method, iterations, status, code;
  };
  Eigen::MatrixXd zero_column = two_factor_loadings();
  zero_column.col(1).setZero();
  const Case cases[] = {
      {"one factor", Eigen::MatrixXd::Constant(4, 1, 0.6), true, LOADROT_VARIMAX, 1000, LOADROT_BAD_ARGUMENT,
       LOADROT_ERROR_FACTOR_COUNT},
      {"method without a meaning", two_factor_loadings(), true, 6, 1000, LOADROT_UNKNOWN_METHOD,
       LOADROT_ERROR_METHOD},
      {"method past the table", two_factor_loadings(), true, 99, 1000, LOADROT_UNKNOWN_METHOD, LOADROT_ERROR_METHOD},
      // Fourth powers of 1e100 overflow.
      {"criterion overflows", two_factor_loadings() * 1e100, false, LOADROT_VARIMAX, 1000,
       LOADROT_NUMERICAL_FAILURE, LOADROT_ERROR_CRITERION},
      // A factor without loadings cannot be fitted to a target.
      {"promax on a rank-deficient matrix", zero_column, false, LOADROT_PROMAX_TARGET, 1,
       LOADROT_NUMERICAL_FAILURE, LOADROT_ERROR_SINGULAR},
      // Direct oblimin with gamma 1 is unbounded below here: two factors merge.
      {"covarimin collapses two factors", mixed_loadings(), true, LOADROT_COVARIMIN, 1000,
       LOADROT_NUMERICAL_FAILURE, LOADROT_ERROR_SINGULAR},
      {"negative iteration limit", two_factor_loadings(), true, LOADROT_VARIMAX, -1, LOADROT_BAD_ARGUMENT,
       LOADROT_ERROR_GENERAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make_rotation_solver(c.slopes, c.normalize);
    EXPECT_EQ(run(c.method, c.iterations), c.status);
    EXPECT_EQ(error_codes(), std::vector<int>{c.code});
    int size = 0;
    EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_LOADINGS, nullptr, &size, 0, 0), LOADROT_NOT_AVAILABLE);
    ASSERT_EQ(solver_->destroy_factor_solver(&solver_), LOADROT_OK);
  }
}

TEST_F(RotationFailures, MissingInputLoadingsAreAnInputError) {
  FactorSolverDescriptor descriptor{};
  descriptor.variables = 6;
  descriptor.factors = 2;
  descriptor.convergence = 1e-10;
  solver_ = module_->create_factor_solver(module_, &descriptor, 0);
  ASSERT_NE(solver_, nullptr);
  rows_ = 6;
  columns_ = 2;
  EXPECT_EQ(run(LOADROT_VARIMAX), LOADROT_BAD_ARGUMENT);
  EXPECT_EQ(error_codes(), std::vector<int>{LOADROT_ERROR_INPUT});
}

TEST_F(RotationFailures, IterationLimitKeepsTheLastIterate) {
  const Eigen::MatrixXd a = two_factor_loadings() * plane_rotation(2, 0, 1, 0.6);
  make_rotation_solver(a);
  EXPECT_EQ(run(LOADROT_QUARTIMIN, 2), LOADROT_NOT_CONVERGED);
  EXPECT_EQ(error_codes(), std::vector<int>{LOADROT_ERROR_NOT_CONVERGED});
  EXPECT_EQ(iterations(), 2);
  const Eigen::MatrixXd l = rotated();
  EXPECT_LT((a * rotation_matrix() - l).cwiseAbs().maxCoeff(), 1e-12);
  double measure = 0;
  int size = sizeof measure;
  ASSERT_EQ(solver_->get_item(solver_, LOADROT_ITEM_CONVERGENCE, &measure, &size, 0, 0), LOADROT_OK);
  EXPECT_GT(measure, 1e-9);

  // The same solver converges with the default limit, and a success clears the codes.
  EXPECT_EQ(run(LOADROT_QUARTIMIN), LOADROT_OK);
  EXPECT_TRUE(error_codes().empty());
  ASSERT_EQ(solver_->get_item(solver_, LOADROT_ITEM_CONVERGENCE, &measure, &size, 0, 0), LOADROT_OK);
  EXPECT_LE(measure, 1e-9);
}

TEST_F(RotationFailures, NoRotationLeavesTheInput) {
  const Eigen::MatrixXd a = two_factor_loadings();
  make_rotation_solver(a);
  ASSERT_EQ(run(LOADROT_NO_ROTATION), LOADROT_OK);
  EXPECT_LT((rotated() - a).cwiseAbs().maxCoeff(), 1e-15);
  EXPECT_EQ(rotation_matrix(), Eigen::MatrixXd::Identity(2, 2));
  int size = 0;
  EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_FACTOR_CORRELATIONS, nullptr, &size, 0, 0),
            LOADROT_NOT_AVAILABLE);
}

// A promax step without a rotation before it works on the input loadings, and a
// release in between drops the varimax result it would have followed.
TEST_F(RotationFailures, PromaxStepAloneStartsFromTheInput) {
  const Eigen::MatrixXd a = two_factor_loadings();
  make_rotation_solver(a, false, false);
  FactorRotationOptions options = engine_rotation_options(LOADROT_PROMAX_TARGET, 1);
  ASSERT_EQ(solver_->run_factor_solver(solver_, &options), LOADROT_OK);
  const Eigen::MatrixXd alone = rotated();
  ASSERT_EQ(run(LOADROT_VARIMAX), LOADROT_OK);
  ASSERT_EQ(solver_->release_solver_results(solver_, 1), LOADROT_OK);
  ASSERT_EQ(solver_->run_factor_solver(solver_, &options), LOADROT_OK);
  EXPECT_LT((rotated() - alone).cwiseAbs().maxCoeff(), 1e-15);
  EXPECT_LT((a * rotation_matrix() - alone).cwiseAbs().maxCoeff(), 1e-12);
}

}  // namespace
