// Rotations that must find a known answer: a perfect simple structure turned away by a
// known orthogonal matrix comes back (up to the order and signs of the columns), for
// the orthogonal methods and, with correlated factors, for the oblique methods whose
// criterion is zero exactly at such a structure.
#include "rotation_fixture.h"

namespace {

// Twelve items, four per factor; every column has the same sum of squares, so the
// structure maximizes every orthomax criterion (the fourth powers are at their most
// concentrated and the column sums are equal), with or without row normalization.
Eigen::MatrixXd simple_structure() {
  Eigen::MatrixXd l = Eigen::MatrixXd::Zero(12, 3);
  const double sizes[4] = {0.8, 0.7, 0.6, 0.5};
  for (int f = 0; f < 3; ++f)
    for (int k = 0; k < 4; ++k) l(4 * f + (k + f) % 4, f) = sizes[k];
  return l;
}

// Turns the structure away: three plane rotations and a sign change of one axis.
Eigen::MatrixXd turning() {
  Eigen::MatrixXd q = plane_rotation(3, 0, 1, 0.4) * plane_rotation(3, 0, 2, -0.7) * plane_rotation(3, 1, 2, 1.1);
  q.col(1) *= -1;
  return q;
}

// The default criterion (a squared projected gradient of 1e-9) leaves the loadings
// within about 1e-5 of the optimum.
constexpr double DEFAULT_ACCURACY = 1e-4;

// The columns of l are those of the structure in some order; reflection leaves every
// column with a positive sum, as the structure has.
void expect_recovered(const Eigen::MatrixXd &l, const Eigen::MatrixXd &structure, ColumnMatch *match) {
  *match = match_columns(l, structure);
  ASSERT_EQ(match->column.size(), static_cast<size_t>(structure.cols()));
  for (int f = 0; f < structure.cols(); ++f) {
    EXPECT_EQ(match->sign[f], 1.0);
    EXPECT_LT((l.col(match->column[f]) - structure.col(f)).cwiseAbs().maxCoeff(), DEFAULT_ACCURACY);
  }
}

struct Method {
  const char *name;
  int code;
};

std::string method_name(const testing::TestParamInfo<Method> &method) { return method.param.name; }

class OrthogonalRecovery : public RotationTest, public testing::WithParamInterface<Method> {};

TEST_P(OrthogonalRecovery, FindsTheSimpleStructureAgain) {
  const Eigen::MatrixXd structure = simple_structure();
  const Eigen::MatrixXd q = turning();
  const Eigen::MatrixXd slopes = structure * q;
  for (bool normalize : {true, false}) {
    SCOPED_TRACE(normalize ? "row normalization" : "raw loadings");
    make_rotation_solver(slopes, normalize);
    ASSERT_EQ(run(GetParam().code), LOADROT_OK);
    const Eigen::MatrixXd l = rotated();
    ColumnMatch match;
    ASSERT_NO_FATAL_FAILURE(expect_recovered(l, structure, &match));
    // The rotation matrix maps the input onto the result and is orthogonal.
    const Eigen::MatrixXd t = rotation_matrix();
    EXPECT_LT((slopes * t - l).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((t.transpose() * t - Eigen::MatrixXd::Identity(3, 3)).cwiseAbs().maxCoeff(), 1e-12);
    int size = 0;
    EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_FACTOR_CORRELATIONS, nullptr, &size, 0, 0),
              LOADROT_NOT_AVAILABLE);
    EXPECT_LT(iterations(), 1000);
    ASSERT_EQ(solver_->destroy_factor_solver(&solver_), LOADROT_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, OrthogonalRecovery,
                         testing::Values(Method{"quartimax", LOADROT_QUARTIMAX}, Method{"varimax", LOADROT_VARIMAX},
                                         Method{"biquartimax", LOADROT_BIQUARTIMAX},
                                         Method{"equamax", LOADROT_EQUAMAX}, Method{"parsimax", LOADROT_PARSIMAX}),
                         method_name);

// Pattern with correlated factors: slopes = structure C Q with C C' = Phi, so that
// slopes slopes' = structure Phi structure'.
class ObliqueRecovery : public RotationTest, public testing::WithParamInterface<Method> {};

TEST_P(ObliqueRecovery, FindsThePatternAndItsCorrelations) {
  const Eigen::MatrixXd structure = simple_structure();
  Eigen::MatrixXd phi(3, 3);
  phi << 1.0, 0.4, 0.3,
         0.4, 1.0, -0.5,
         0.3, -0.5, 1.0;
  const Eigen::MatrixXd c = phi.llt().matrixL();
  const Eigen::MatrixXd slopes = structure * c * turning();
  make_rotation_solver(slopes);
  ASSERT_EQ(run(GetParam().code), LOADROT_OK);
  const Eigen::MatrixXd l = rotated();
  ColumnMatch match;
  ASSERT_NO_FATAL_FAILURE(expect_recovered(l, structure, &match));
  const Eigen::MatrixXd r = correlations();
  for (int f = 0; f < 3; ++f)
    for (int g = 0; g < 3; ++g) EXPECT_NEAR(r(match.column[f], match.column[g]), phi(f, g), DEFAULT_ACCURACY);
  EXPECT_LT((slopes * rotation_matrix() - l).cwiseAbs().maxCoeff(), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Methods, ObliqueRecovery,
                         testing::Values(Method{"quartimin", LOADROT_QUARTIMIN},
                                         Method{"obquartimax", LOADROT_OBQUARTIMAX}),
                         method_name);

}  // namespace
