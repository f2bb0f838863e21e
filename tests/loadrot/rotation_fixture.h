// Set-up of the rotation tests: a solver made and fed as the engine does it (counts,
// row normalization, reflection, the slopes), the engine's rotation options, and the
// loadings up to the order and signs of their columns.
#pragma once

#include <cmath>
#include <vector>

#include "loadrot_fixture.h"

// Options as the engine fills them: method; 1, 1, 0; RITER; 0; three missing values;
// 3.0; RCONV; four missing values.
inline FactorRotationOptions engine_rotation_options(int method, int iterations = 1000,
                                                     double convergence = 1e-9) {
  FactorRotationOptions options{};
  options.method = method;
  options.switches[0] = 1;
  options.switches[1] = 1;
  options.max_iterations = iterations;
  for (double &v : options.unused_a) v = NAN;
  options.power = 3.0;
  options.convergence = convergence;
  for (double &v : options.unused_b) v = NAN;
  return options;
}

inline Eigen::MatrixXd by_rows(const std::vector<double> &values, int rows, int columns) {
  Eigen::MatrixXd m(rows, columns);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) m(i, j) = values[static_cast<size_t>(i) * columns + j];
  return m;
}

inline Eigen::MatrixXd unpack_packed(const std::vector<double> &packed, int n) {
  Eigen::MatrixXd m(n, n);
  for (int i = 0, k = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j, ++k) m(i, j) = m(j, i) = packed[k];
  return m;
}

// Ten items on three factors with sizeable cross-loadings.
inline Eigen::MatrixXd mixed_loadings() {
  Eigen::MatrixXd a(10, 3);
  a << 0.75, 0.30, 0.10,
       0.68, 0.42, -0.05,
       0.71, 0.25, 0.30,
       0.45, 0.60, 0.12,
       0.38, 0.66, 0.20,
       0.52, 0.55, -0.18,
       0.40, 0.20, 0.62,
       0.33, 0.35, 0.58,
       0.60, 0.10, 0.45,
       0.25, 0.48, 0.40;
  return a;
}

// Plane rotation by angle in the coordinates (p, q).
inline Eigen::MatrixXd plane_rotation(int n, int p, int q, double angle) {
  Eigen::MatrixXd g = Eigen::MatrixXd::Identity(n, n);
  g(p, p) = g(q, q) = std::cos(angle);
  g(p, q) = -std::sin(angle);
  g(q, p) = std::sin(angle);
  return g;
}

// For each column of expected, the column of actual it matches (by the largest
// absolute cosine) and the sign that brings it there; empty when two columns of
// expected pick the same one.
struct ColumnMatch {
  std::vector<int> column;
  std::vector<double> sign;
};

inline ColumnMatch match_columns(const Eigen::MatrixXd &actual, const Eigen::MatrixXd &expected) {
  ColumnMatch match;
  std::vector<bool> taken(actual.cols(), false);
  for (Eigen::Index e = 0; e < expected.cols(); ++e) {
    int best = -1;
    double best_cosine = -1;
    for (Eigen::Index a = 0; a < actual.cols(); ++a) {
      const double cosine = std::fabs(actual.col(a).dot(expected.col(e))) /
                            (actual.col(a).norm() * expected.col(e).norm());
      if (cosine > best_cosine) best_cosine = cosine, best = static_cast<int>(a);
    }
    if (taken[best]) return {};
    taken[best] = true;
    match.column.push_back(best);
    match.sign.push_back(actual.col(best).dot(expected.col(e)) < 0 ? -1.0 : 1.0);
  }
  return match;
}

class RotationTest : public LoadrotTest {
 protected:
  // Descriptor as the engine fills it for a rotation: 1, 0; 1; J; F; 1e-10; 1e-16.
  void make_rotation_solver(const Eigen::MatrixXd &slopes, bool normalize = true, bool reflect = true) {
    rows_ = static_cast<int>(slopes.rows());
    columns_ = static_cast<int>(slopes.cols());
    FactorSolverDescriptor descriptor{};
    descriptor.options[0] = 1;
    descriptor.input_kind = 1;
    descriptor.variables = rows_;
    descriptor.factors = columns_;
    descriptor.convergence = 1e-10;
    descriptor.singularity = 1e-16;
    solver_ = module_->create_factor_solver(module_, &descriptor, 0);
    ASSERT_NE(solver_, nullptr);
    ASSERT_EQ(solver_->set_item(solver_, LOADROT_ITEM_VARIABLES, &rows_, sizeof rows_), LOADROT_OK);
    ASSERT_EQ(solver_->set_item(solver_, LOADROT_ITEM_FACTORS, &columns_, sizeof columns_), LOADROT_OK);
    if (normalize) {
      ASSERT_EQ(solver_->set_item(solver_, LOADROT_ITEM_ROW_NORMALIZATION, nullptr, 0), LOADROT_OK);
    }
    if (reflect) {
      ASSERT_EQ(solver_->set_item(solver_, LOADROT_ITEM_REFLECT_FACTORS, nullptr, 0), LOADROT_OK);
    }
    std::vector<double> values;
    for (int i = 0; i < rows_; ++i)
      for (int j = 0; j < columns_; ++j) values.push_back(slopes(i, j));
    ASSERT_EQ(solver_->set_item(solver_, LOADROT_ITEM_INPUT_LOADINGS, values.data(),
                                static_cast<int>(values.size() * sizeof(double))),
              LOADROT_OK);
  }

  int run(int method, int iterations = 1000, double convergence = 1e-9) {
    const FactorRotationOptions options = engine_rotation_options(method, iterations, convergence);
    return solver_->run_factor_solver(solver_, &options);
  }

  // The engine's promax: varimax, then the target step with one iteration.
  int run_promax() {
    const int first = run(LOADROT_VARIMAX);
    if (first != LOADROT_OK) return first;
    FactorRotationOptions options = engine_rotation_options(LOADROT_PROMAX_TARGET, 1);
    return solver_->run_factor_solver(solver_, &options);
  }

  Eigen::MatrixXd rotated() { return by_rows(get_doubles(LOADROT_ITEM_LOADINGS, rows_ * columns_), rows_, columns_); }
  Eigen::MatrixXd rotation_matrix() {
    return by_rows(get_doubles(LOADROT_ITEM_ROTATION_MATRIX, columns_ * columns_), columns_, columns_);
  }
  Eigen::MatrixXd correlations() {
    return unpack_packed(get_doubles(LOADROT_ITEM_FACTOR_CORRELATIONS, columns_ * (columns_ + 1) / 2), columns_);
  }
  std::vector<int> error_codes() {
    int count = -1, size = sizeof count;
    EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_ERROR_COUNT, &count, &size, 0, 0), LOADROT_OK);
    std::vector<int> codes(count > 0 ? count : 0);
    size = static_cast<int>(codes.size() * sizeof(int));
    EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_ERROR_CODES, codes.data(), &size, 0, 0), LOADROT_OK);
    return codes;
  }
  int iterations() {
    int n = -1, size = sizeof n;
    EXPECT_EQ(solver_->get_item(solver_, LOADROT_ITEM_ITERATIONS, &n, &size, 0, 0), LOADROT_OK);
    return n;
  }

  int rows_ = 0, columns_ = 0;
};
