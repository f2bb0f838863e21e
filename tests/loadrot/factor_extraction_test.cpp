// Factor extraction and eigenvalues of loadrot: exact factor structures come back,
// also from many variables by the partial eigensolver, which agrees with the full
// decomposition step by step and on any thread count; matrices that are not positive
// definite still extract, Heywood cases show as non-positive unique variances.
#include <cmath>
#include <cstring>
#include <vector>

#include "host/loadrot/householder_eigenvalues.h"
#include "host/loadrot/principal_axis.h"
#include "host/modules/engine_modules.h"
#include "loadrot_fixture.h"

namespace {

// R = L L' + diag(1 - rowsum(L^2)) has unit diagonal and exactly the factors L. The
// columns of L are orthogonal with distinct lengths, so they are the principal axes
// of L L' and the unrotated solution is L itself, up to the sign of each column.
Eigen::MatrixXd exact_correlations(const Eigen::MatrixXd &loadings) {
  Eigen::MatrixXd r = loadings * loadings.transpose();
  r.diagonal().setOnes();
  return r;
}

// Three orthogonal columns of distinct lengths over n variables (n a multiple of
// 4): 0.6 everywhere, 0.4 with alternating signs, 0.3 with signs in pairs.
Eigen::MatrixXd three_orthogonal_factors(int n) {
  Eigen::MatrixXd loadings(n, 3);
  for (int i = 0; i < n; ++i) loadings.row(i) << 0.6, i % 2 ? -0.4 : 0.4, i % 4 < 2 ? 0.3 : -0.3;
  return loadings;
}

using ExactStructureTest = LoadrotTest;

TEST_F(ExactStructureTest, RecoversChosenLoadingsUpToSign) {
  Eigen::MatrixXd one(5, 1);
  one << 0.8, 0.7, 0.6, 0.5, 0.4;
  Eigen::MatrixXd two(6, 2);
  two << 0.6, 0.4,
         0.6, -0.4,
         0.7, 0.3,
         0.7, -0.3,
         0.5, 0.2,
         0.5, -0.2;
  // Past 100 variables the extraction takes the partial eigensolver.
  static_assert(vekhost::loadrot::FULL_DECOMPOSITION_LIMIT < 160);
  for (const Eigen::MatrixXd &chosen : {one, two, three_orthogonal_factors(160)}) {
    const int n = static_cast<int>(chosen.rows());
    const int k = static_cast<int>(chosen.cols());
    SCOPED_TRACE(testing::Message() << k << " factor(s)");
    make_solver(exact_correlations(chosen), k);
    const FactorExtractionOptions options = engine_extraction_options(k);
    ASSERT_EQ(solver_->extract_factors(solver_, &options), LOADROT_OK);

    const std::vector<double> loadings = get_doubles(LOADROT_ITEM_LOADINGS, n * k);
    const std::vector<double> unique = get_doubles(LOADROT_ITEM_UNIQUE_VARIANCES, n);
    for (int f = 0; f < k; ++f) {
      const double sign = loadings[f] * chosen(0, f) < 0 ? -1.0 : 1.0;
      for (int i = 0; i < n; ++i)
        EXPECT_NEAR(sign * loadings[i * k + f], chosen(i, f), 1e-7) << "item " << i << " factor " << f;
    }
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(unique[i], 1.0 - chosen.row(i).squaredNorm(), 1e-7) << "item " << i;

    int iterations = 0, size = sizeof iterations;
    ASSERT_EQ(solver_->get_item(solver_, LOADROT_ITEM_ITERATIONS, &iterations, &size, 0, 0), LOADROT_OK);
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 200);
    ASSERT_EQ(solver_->destroy_factor_solver(&solver_), LOADROT_OK);
  }
}

// The partial eigensolver against the full decomposition on the same matrix: after
// one iteration (which shows the starting communalities, from the Cholesky factor on
// one side and the eigenpairs on the other) and at convergence, for a positive
// definite structure with noise and for a matrix that is not positive definite.
TEST(PartialExtraction, AgreesWithTheFullDecompositionAndDoesNotDependOnThreads) {
  using vekhost::loadrot::EigenMethod;
  using vekhost::loadrot::principal_axis_factoring;
  const int n = 120, k = 2;
  Eigen::MatrixXd structured = exact_correlations(three_orthogonal_factors(n).leftCols(k));
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) structured(i, j) = structured(j, i) += 0.005 * std::sin(1.0 + i * 7 + j * 3);
  Eigen::MatrixXd indefinite = structured;
  for (int i = 1; i < n; i += 2) indefinite(i, i - 1) = indefinite(i - 1, i) = -0.9;
  ASSERT_GT(Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(structured).eigenvalues()[0], 0.0);
  ASSERT_LT(Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(indefinite).eigenvalues()[0], 0.0);
  struct Case {
    const char *name;
    const Eigen::MatrixXd *r;
    int iterations;
    double tolerance;
  };
  const Case cases[] = {{"one step", &structured, 1, 1e-9},
                        {"converged", &structured, 200, 1e-7},
                        {"not positive definite, one step", &indefinite, 1, 1e-9},
                        {"not positive definite, converged", &indefinite, 200, 1e-7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto full = principal_axis_factoring(*c.r, k, c.iterations, 1e-10, 1e-16, EigenMethod::Full);
    vekhost::set_pass_threads(1);
    const auto one = principal_axis_factoring(*c.r, k, c.iterations, 1e-10, 1e-16, EigenMethod::Partial);
    vekhost::set_pass_threads(5);
    const auto five = principal_axis_factoring(*c.r, k, c.iterations, 1e-10, 1e-16, EigenMethod::Partial);
    vekhost::set_pass_threads(0);
    ASSERT_EQ(full.loadings.rows(), n);
    ASSERT_EQ(one.loadings.rows(), n);
    EXPECT_EQ(one.iterations, five.iterations);
    EXPECT_EQ(std::memcmp(one.loadings.data(), five.loadings.data(), sizeof(double) * n * k), 0);
    EXPECT_EQ(std::memcmp(one.unique_variances.data(), five.unique_variances.data(), sizeof(double) * n), 0);
    EXPECT_LT((one.loadings - full.loadings).cwiseAbs().maxCoeff(), c.tolerance);
    EXPECT_LT((one.unique_variances - full.unique_variances).cwiseAbs().maxCoeff(), c.tolerance);
  }
}

using EigenvalueTest = LoadrotTest;

// Equicorrelation rho on n variables: eigenvalues 1 + (n - 1) rho once and 1 - rho
// n - 1 times. rho = -0.6 on three variables gives -0.2: not positive definite.
TEST_F(EigenvalueTest, DescendingEigenvaluesOfEquicorrelationMatrices) {
  struct Case {
    int n;
    double rho;
  };
  // Past the order of the full decomposition the Householder reduction answers.
  for (const Case c : {Case{4, 0.3}, Case{3, -0.6}, Case{5, 0.0}, Case{150, 0.3}, Case{130, -0.2}}) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " rho=" << c.rho);
    Eigen::MatrixXd r = Eigen::MatrixXd::Constant(c.n, c.n, c.rho);
    r.diagonal().setOnes();
    make_solver(Eigen::MatrixXd::Identity(c.n, c.n), 1);
    // The engine's sequence: drop results, set the matrix, read the eigenvalues.
    ASSERT_EQ(solver_->release_solver_results(solver_, 1), LOADROT_OK);
    const std::vector<double> packed = pack_lower(r);
    ASSERT_EQ(solver_->set_item(solver_, LOADROT_ITEM_MATRIX, packed.data(),
                                static_cast<int>(packed.size() * sizeof(double))),
              LOADROT_OK);
    std::vector<double> expected(c.n, 1.0 - c.rho);
    expected[c.rho >= 0 ? 0 : c.n - 1] = 1.0 + (c.n - 1) * c.rho;
    const std::vector<double> values = get_doubles(LOADROT_ITEM_EIGENVALUES, c.n);
    const double tolerance = c.n > vekhost::loadrot::FULL_DECOMPOSITION_LIMIT ? 1e-12 : 1e-14;
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(values[i], expected[i], tolerance) << i;
    ASSERT_EQ(solver_->destroy_factor_solver(&solver_), LOADROT_OK);
  }
}

// The Householder reduction against Eigen's symmetric QR on a matrix with spread
// eigenvalues, on one and on several threads (400 variables: the first steps split
// their columns into four blocks).
TEST(HouseholderEigenvalues, AgreeWithTheFullDecompositionOnAnyThreadCount) {
  const int n = 400;
  Eigen::MatrixXd m(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) m(i, j) = m(j, i) = i == j ? 1.0 + 0.01 * i : 0.3 * std::cos(0.7 * i * j + i);
  const Eigen::VectorXd expected =
      Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(m, Eigen::EigenvaluesOnly).eigenvalues().reverse();
  Eigen::VectorXd one, six;
  vekhost::set_pass_threads(1);
  ASSERT_TRUE(vekhost::loadrot::householder_eigenvalues(m, &one));
  vekhost::set_pass_threads(6);
  ASSERT_TRUE(vekhost::loadrot::householder_eigenvalues(m, &six));
  vekhost::set_pass_threads(0);
  ASSERT_EQ(one.size(), n);
  EXPECT_EQ(std::memcmp(one.data(), six.data(), sizeof(double) * n), 0);
  EXPECT_LT((one - expected).cwiseAbs().maxCoeff(), 1e-11 * expected.cwiseAbs().maxCoeff());
}

using RobustExtractionTest = LoadrotTest;

TEST_F(RobustExtractionTest, MatrixThatIsNotPositiveDefiniteStillExtracts) {
  // Pairwise estimates that no joint distribution has: eigenvalues 2.89, 1.25, 0.10, -0.24.
  Eigen::MatrixXd r(4, 4);
  r << 1.0, 0.9, 0.9, 0.2,
       0.9, 1.0, 0.9, 0.7,
       0.9, 0.9, 1.0, -0.2,
       0.2, 0.7, -0.2, 1.0;
  make_solver(r, 1);
  const std::vector<double> eigenvalues = get_doubles(LOADROT_ITEM_EIGENVALUES, 4);
  ASSERT_LT(eigenvalues[3], 0.0);

  const FactorExtractionOptions options = engine_extraction_options(1);
  ASSERT_EQ(solver_->extract_factors(solver_, &options), LOADROT_OK);
  const std::vector<double> loadings = get_doubles(LOADROT_ITEM_LOADINGS, 4);
  const std::vector<double> unique = get_doubles(LOADROT_ITEM_UNIQUE_VARIANCES, 4);
  // A converged principal-axis solution reproduces its own communalities.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(std::isfinite(loadings[i]));
    EXPECT_NEAR(unique[i], 1.0 - loadings[i] * loadings[i], 1e-9) << i;
  }
  // The reduced matrix R - diag(u) has largest eigenvalue sum(l^2) and eigenvector l.
  Eigen::MatrixXd reduced = r;
  for (int i = 0; i < 4; ++i) reduced(i, i) = 1.0 - unique[i];
  const Eigen::Map<const Eigen::VectorXd> l(loadings.data(), 4);
  EXPECT_NEAR((reduced * l - l.squaredNorm() * l).norm(), 0.0, 1e-8);
}

TEST_F(RobustExtractionTest, HeywoodCaseShowsAsNonPositiveUniqueVariance) {
  // One factor through three variables is exactly identified: l_0^2 = r01 r02 / r12 = 1.62.
  Eigen::MatrixXd r(3, 3);
  r << 1.0, 0.9, 0.9,
       0.9, 1.0, 0.5,
       0.9, 0.5, 1.0;
  make_solver(r, 1);
  const FactorExtractionOptions options = engine_extraction_options(1);
  // Convergence is slow once a communality passes 1; the last iterate is readable either way.
  const int status = solver_->extract_factors(solver_, &options);
  ASSERT_TRUE(status == LOADROT_OK || status == LOADROT_NOT_CONVERGED) << status;
  const std::vector<double> unique = get_doubles(LOADROT_ITEM_UNIQUE_VARIANCES, 3);
  EXPECT_NEAR(unique[0], 1.0 - 1.62, 1e-6);
  EXPECT_NEAR(unique[1], 1.0 - 0.5, 1e-6);  // l_1^2 = r01 r12 / r02
  EXPECT_NEAR(unique[2], 1.0 - 0.5, 1e-6);
}

}  // namespace
