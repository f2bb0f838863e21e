// Rotation of a loading matrix on Eigen matrices: the orthogonal and oblique
// gradient projection runs over the Crawford-Ferguson and direct oblimin criteria,
// and promax. The solver record in factor_solver.cpp maps method codes onto these.
#pragma once

#include <Eigen/Dense>

namespace vekhost::loadrot {

// A quartic criterion in the loadings, minimized by the rotation.
struct RotationCriterion {
  enum class Family { CrawfordFerguson, Oblimin } family = Family::CrawfordFerguson;
  double weight = 0.0;  // kappa of Crawford-Ferguson, gamma of oblimin
};

// What a rotation method code of the solver asks for, for J variables and F factors.
struct RotationMethod {
  enum class Kind { Orthogonal, Oblique, Promax, Identity } kind = Kind::Identity;
  RotationCriterion criterion;
};

// False for a code that is not provided.
bool rotation_method(int code, int variables, int factors, RotationMethod *method);

// Value of the criterion at the loadings and, when gradient is not null, its
// gradient with respect to the loadings; *magnitude (when not null) is the sum of the
// absolute values of the terms, the scale of the value's rounding error.
double criterion_value(const RotationCriterion &criterion, const Eigen::MatrixXd &loadings,
                       Eigen::MatrixXd *gradient, double *magnitude = nullptr);

enum class RotationStop {
  Converged,
  IterationLimit,
  NotFinite,       // the criterion or its gradient stopped being a number
  Singular,        // an oblique rotation matrix lost its rank
  NoCorrelations   // promax: the factor correlations could not be formed
};

struct RotationResult {
  Eigen::MatrixXd loadings;      // J x F; the pattern for an oblique rotation
  Eigen::MatrixXd transform;     // F x F, loadings = input x transform
  Eigen::MatrixXd correlations;  // F x F factor correlations; identity when orthogonal
  double criterion = 0.0;        // criterion value at the result (0 for promax)
  double gradient_norm = 0.0;    // Frobenius norm of the projected gradient at the result
  int iterations = 0;
  RotationStop stop = RotationStop::IterationLimit;
};

// Gradient projection rotation from the identity (Jennrich, 2001, "A simple general
// procedure for orthogonal rotation", Psychometrika 66; Jennrich, 2002, "A simple
// general method for oblique rotation", Psychometrika 67). Converged once the squared
// norm of the projected gradient, the decrease of the criterion that a unit step
// promises, is at most tolerance.
RotationResult orthogonal_rotation(const Eigen::MatrixXd &loadings, const RotationCriterion &criterion,
                                   int max_iterations, double tolerance);
RotationResult oblique_rotation(const Eigen::MatrixXd &loadings, const RotationCriterion &criterion,
                                int max_iterations, double tolerance);

// Promax step on loadings that are already orthogonally rotated: least-squares fit to
// the target |l|^power sign(l), columns scaled to unit factor variances. target_rows
// are the loadings the target is built from (row-normalized ones, or the loadings).
RotationResult promax_rotation(const Eigen::MatrixXd &loadings, const Eigen::MatrixXd &target_rows,
                               double power);

}  // namespace vekhost::loadrot
