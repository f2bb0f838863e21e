// Rotations whose answer is not known in closed form, checked through conditions
// that any correct answer meets: no small plane rotation improves the varimax
// criterion, the stationarity conditions of orthogonal and oblique rotation hold with
// gradients written out here, an oblique pattern and its factor correlations
// reproduce the input's common part, and promax matches a computation done here.
#include "rotation_fixture.h"

namespace {

// Kaiser's raw varimax criterion: the summed column variances of the squared loadings.
double varimax_criterion(const Eigen::MatrixXd &l) {
  double total = 0;
  const double n = static_cast<double>(l.rows());
  for (int j = 0; j < l.cols(); ++j) {
    double sum2 = 0, sum4 = 0;
    for (int i = 0; i < l.rows(); ++i) {
      sum2 += l(i, j) * l(i, j);
      sum4 += std::pow(l(i, j), 4);
    }
    total += sum4 / n - (sum2 / n) * (sum2 / n);
  }
  return total;
}

Eigen::MatrixXd normalize_rows(const Eigen::MatrixXd &l) {
  return l.rowwise().norm().cwiseInverse().asDiagonal() * l;
}

// The conditions below are checked on results converged well past the default
// criterion: a squared projected gradient of 1e-15.
constexpr int TIGHT_ITERATIONS = 20000;
constexpr double TIGHT = 1e-15;

using RotationOptimality = RotationTest;

TEST_F(RotationOptimality, NoSmallTurnImprovesVarimax) {
  const Eigen::MatrixXd a = mixed_loadings();
  for (bool normalize : {false, true}) {
    SCOPED_TRACE(normalize ? "row normalization" : "raw loadings");
    make_rotation_solver(a, normalize, false);
    ASSERT_EQ(run(LOADROT_VARIMAX, TIGHT_ITERATIONS, TIGHT), LOADROT_OK);
    // With normalization the criterion belongs to the normalized rows.
    const Eigen::MatrixXd l = normalize ? normalize_rows(rotated()) : rotated();
    const double best = varimax_criterion(l);
    EXPECT_GT(best, varimax_criterion(normalize ? normalize_rows(a) : a) + 1e-3);
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 3; ++q)
        for (double angle : {-1e-2, -1e-3, 1e-3, 1e-2}) {
          SCOPED_TRACE(testing::Message() << "plane " << p << q << ", angle " << angle);
          EXPECT_LT(varimax_criterion(l * plane_rotation(3, p, q, angle)), best + 1e-15);
        }
    ASSERT_EQ(solver_->destroy_factor_solver(&solver_), LOADROT_OK);
  }
}

// Orthomax with weight gamma, maximized: its gradient -l (l^2 - gamma/J colsum l^2).
// At an orthogonal stationary point L' G is symmetric (Jennrich, 2001).
TEST_F(RotationOptimality, OrthogonalResultsAreStationary) {
  struct Case {
    int method;
    double gamma;
  };
  const Case cases[] = {{LOADROT_QUARTIMAX, 0.0}, {LOADROT_VARIMAX, 1.0}, {LOADROT_BIQUARTIMAX, 0.5},
                        {LOADROT_EQUAMAX, 1.5}, {LOADROT_PARSIMAX, 10.0 * 2 / 11}};
  const Eigen::MatrixXd a = mixed_loadings();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    make_rotation_solver(a, false, false);
    ASSERT_EQ(run(c.method, TIGHT_ITERATIONS, TIGHT), LOADROT_OK);
    const Eigen::MatrixXd l = rotated();
    Eigen::MatrixXd g(l.rows(), l.cols());
    for (int j = 0; j < l.cols(); ++j) {
      const double column = l.col(j).squaredNorm();
      for (int i = 0; i < l.rows(); ++i) g(i, j) = -l(i, j) * (l(i, j) * l(i, j) - c.gamma / l.rows() * column);
    }
    const Eigen::MatrixXd m = l.transpose() * g;
    EXPECT_LT((m - m.transpose()).cwiseAbs().maxCoeff(), 1e-7);
    // And the rotation is a proper turn of the input.
    EXPECT_LT(((a * a.transpose()) - (l * l.transpose())).cwiseAbs().maxCoeff(), 1e-12);
    ASSERT_EQ(solver_->destroy_factor_solver(&solver_), LOADROT_OK);
  }
}

// Oblique criteria through their gradients, written out: oblimin gamma,
// l_ij (sum_{k != j} l_ik^2 - gamma/J sum_m sum_{k != j} l_mk^2), and
// Crawford-Ferguson kappa, l_ij ((1 - kappa) sum_{k != j} l_ik^2 + kappa sum_{m != i} l_mj^2).
// At an oblique stationary point L' G Phi^-1 is diagonal (Jennrich, 2002).
TEST_F(RotationOptimality, ObliqueResultsAreStationaryAndReproduceTheCommonPart) {
  struct Case {
    int method;
    bool oblimin;
    double weight;
  };
  const double j = 10, f = 3;
  const Case cases[] = {
      {LOADROT_QUARTIMIN, true, 0.0},        {LOADROT_BIQUARTIMIN, true, 0.5},
      {LOADROT_OBQUARTIMAX, false, 0.0},     {LOADROT_OBVARIMAX, false, 1 / j},
      {LOADROT_OBBIQUARTIMAX, false, 0.5 / j}, {LOADROT_OBEQUAMAX, false, f / (2 * j)},
      {LOADROT_OBPARSIMAX, false, (f - 1) / (j + f - 2)},
  };
  const Eigen::MatrixXd a = mixed_loadings();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    make_rotation_solver(a, false, false);
    ASSERT_EQ(run(c.method, TIGHT_ITERATIONS, TIGHT), LOADROT_OK);
    const Eigen::MatrixXd l = rotated();
    const Eigen::MatrixXd phi = correlations();
    Eigen::MatrixXd row_others(l.rows(), l.cols()), g(l.rows(), l.cols());
    for (int i = 0; i < l.rows(); ++i)
      for (int k = 0; k < l.cols(); ++k) {
        row_others(i, k) = 0;
        for (int o = 0; o < l.cols(); ++o)
          if (o != k) row_others(i, k) += l(i, o) * l(i, o);
      }
    for (int i = 0; i < l.rows(); ++i)
      for (int k = 0; k < l.cols(); ++k) {
        double weight;
        if (c.oblimin) {
          double column = 0;
          for (int m = 0; m < l.rows(); ++m) column += row_others(m, k);
          weight = row_others(i, k) - c.weight / l.rows() * column;
        } else {
          double column = 0;
          for (int m = 0; m < l.rows(); ++m)
            if (m != i) column += l(m, k) * l(m, k);
          weight = (1 - c.weight) * row_others(i, k) + c.weight * column;
        }
        g(i, k) = l(i, k) * weight;
      }
    Eigen::MatrixXd s = l.transpose() * g * phi.inverse();
    s.diagonal().setZero();
    EXPECT_LT(s.cwiseAbs().maxCoeff(), 1e-7);

    // L Phi L' = A A', and Phi from the least-squares solution of that equation.
    EXPECT_LT((l * phi * l.transpose() - a * a.transpose()).cwiseAbs().maxCoeff(), 1e-12);
    const Eigen::MatrixXd pseudo = l.completeOrthogonalDecomposition().pseudoInverse();
    EXPECT_LT((pseudo * a * a.transpose() * pseudo.transpose() - phi).cwiseAbs().maxCoeff(), 1e-10);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(phi(k, k), 1.0);
    ASSERT_EQ(solver_->destroy_factor_solver(&solver_), LOADROT_OK);
  }
}

// Promax as the engine runs it (varimax on normalized rows, then the target step),
// against the target fit computed here from the varimax loadings.
TEST_F(RotationOptimality, PromaxMatchesTheTargetFitComputedHere) {
  const Eigen::MatrixXd a = mixed_loadings();
  make_rotation_solver(a, true, false);
  ASSERT_EQ(run(LOADROT_VARIMAX), LOADROT_OK);
  const Eigen::MatrixXd v = rotated();
  FactorRotationOptions options = engine_rotation_options(LOADROT_PROMAX_TARGET, 1);
  ASSERT_EQ(solver_->run_factor_solver(solver_, &options), LOADROT_OK);

  const Eigen::MatrixXd vn = normalize_rows(v);
  Eigen::MatrixXd target(vn.rows(), vn.cols());
  for (int i = 0; i < vn.rows(); ++i)
    for (int k = 0; k < vn.cols(); ++k) target(i, k) = vn(i, k) * vn(i, k) * std::fabs(vn(i, k));
  Eigen::MatrixXd u = vn.colPivHouseholderQr().solve(target);
  const Eigen::VectorXd variances = (u.transpose() * u).inverse().diagonal();
  for (int k = 0; k < 3; ++k) u.col(k) *= std::sqrt(variances[k]);
  const Eigen::MatrixXd expected_phi = (u.transpose() * u).inverse();

  EXPECT_LT((rotated() - v * u).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_LT((correlations() - expected_phi).cwiseAbs().maxCoeff(), 1e-12);
  // The rotation matrix carries both steps: from the input, not from the varimax result.
  EXPECT_LT((a * rotation_matrix() - rotated()).cwiseAbs().maxCoeff(), 1e-12);
}

TEST_F(RotationOptimality, PromaxWithTheEngineSettingsGivesCorrelatedFactors) {
  make_rotation_solver(mixed_loadings());
  ASSERT_EQ(run_promax(), LOADROT_OK);
  const Eigen::MatrixXd phi = correlations();
  const Eigen::MatrixXd l = rotated();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(phi(k, k), 1.0);
    EXPECT_GE(l.col(k).sum(), 0.0);  // reflected
    for (int m = 0; m < k; ++m) EXPECT_LT(std::fabs(phi(k, m)), 1.0);
  }
  EXPECT_LT((l * phi * l.transpose() - mixed_loadings() * mixed_loadings().transpose()).cwiseAbs().maxCoeff(),
            1e-12);
}

}  // namespace
