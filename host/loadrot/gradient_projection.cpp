// Gradient projection rotation: orthogonal (R. I. Jennrich, 2001, "A simple general
// procedure for orthogonal rotation", Psychometrika 66, 289-306) and oblique (R. I.
// Jennrich, 2002, "A simple general method for oblique rotation", Psychometrika 67,
// 7-19), each with the step-doubling, step-halving line search of those papers.
#include <cmath>

#include "host/loadrot/rotation.h"

namespace vekhost::loadrot {
namespace {

constexpr int MAX_STEP_HALVINGS = 10;
// Changes of the criterion within this many units of rounding of its value are noise.
constexpr double VALUE_ROUNDING = 64 * 2.220446049250313e-16;
// Smallest singular value of an oblique rotation matrix (unit columns) relative to
// the largest below which two factors count as the same: a correlation of 1 - 5e-15.
constexpr double SINGULAR_RATIO = 1e-7;
// An accepted oblique iterate this close to singular (a correlation of 1 - 5e-11) is
// on its way to collapsing two factors, as criteria unbounded below do (direct
// oblimin with a positive gamma can); the run stops there instead of creeping on.
constexpr double COLLAPSE_RATIO = 1e-5;

bool finite(const Eigen::MatrixXd &m) { return m.allFinite(); }

// Orthogonal: L = A T, dQ/dT = A' dQ/dL, projected on the tangent space of the
// orthogonal group.
struct OrthogonalPoint {
  Eigen::MatrixXd transform, loadings, gradient;
  double value = 0.0, magnitude = 0.0;

  bool evaluate(const Eigen::MatrixXd &a, const RotationCriterion &criterion) {
    if (!finite(transform)) return false;
    loadings = a * transform;
    Eigen::MatrixXd gq;
    value = criterion_value(criterion, loadings, &gq, &magnitude);
    gradient = a.transpose() * gq;
    return std::isfinite(value) && finite(gradient);
  }
  Eigen::MatrixXd projected() const {
    const Eigen::MatrixXd m = transform.transpose() * gradient;
    return gradient - transform * (0.5 * (m + m.transpose()));
  }
  // Nearest orthogonal matrix to x (the polar factor).
  void retract(const Eigen::MatrixXd &x) {
    transform = x;
    if (!finite(x)) return;  // evaluate refuses it
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(x, Eigen::ComputeFullU | Eigen::ComputeFullV);
    transform = svd.matrixU() * svd.matrixV().transpose();
  }
};

// Oblique: T has unit columns, L = A T'^-1, Phi = T'T, dQ/dT = -(L' dQ/dL T^-1)',
// projected on the product of unit spheres.
struct ObliquePoint {
  Eigen::MatrixXd transform, inverse, loadings, gradient;
  double value = 0.0, magnitude = 0.0;
  double ratio = 1.0;  // smallest singular value of transform over the largest
  bool singular = false;

  bool evaluate(const Eigen::MatrixXd &a, const RotationCriterion &criterion) {
    // The SVD below does not come back from a matrix that is not finite.
    singular = !finite(transform);
    if (singular) return false;
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(transform);
    const Eigen::VectorXd sv = svd.singularValues();
    ratio = sv[sv.size() - 1] / sv[0];
    singular = !(ratio > SINGULAR_RATIO);
    if (singular) return false;
    inverse = transform.inverse();
    loadings = a * inverse.transpose();
    Eigen::MatrixXd gq;
    value = criterion_value(criterion, loadings, &gq, &magnitude);
    gradient = -(loadings.transpose() * gq * inverse).transpose();
    return std::isfinite(value) && finite(gradient);
  }
  Eigen::MatrixXd projected() const {
    const Eigen::RowVectorXd radial = transform.cwiseProduct(gradient).colwise().sum();
    return gradient - transform * radial.asDiagonal();
  }
  void retract(const Eigen::MatrixXd &x) {
    transform = x * x.colwise().norm().cwiseInverse().asDiagonal();
  }
};

template <class Point>
RotationResult gradient_projection(const Eigen::MatrixXd &a, const RotationCriterion &criterion,
                                   int max_iterations, double tolerance, bool oblique) {
  const Eigen::Index f = a.cols();
  RotationResult result;
  Point point;
  point.transform = Eigen::MatrixXd::Identity(f, f);
  auto failed = [&](const Point &p) {
    if constexpr (requires { p.singular; }) {
      if (p.singular) return RotationStop::Singular;
    }
    return RotationStop::NotFinite;
  };
  auto finish = [&](RotationStop stop, double norm) {
    result.stop = stop;
    result.gradient_norm = norm;
    result.criterion = point.value;
    result.loadings = point.loadings;
    if (oblique) {
      result.transform = point.transform.inverse().transpose();
      result.correlations = point.transform.transpose() * point.transform;
    } else {
      result.transform = point.transform;
      result.correlations = Eigen::MatrixXd::Identity(f, f);
    }
    return result;
  };

  if (!point.evaluate(a, criterion)) {
    result.stop = failed(point);
    return result;
  }
  double step = 1.0;
  for (;;) {
    const Eigen::MatrixXd projected = point.projected();
    const double norm = projected.norm();
    if (!std::isfinite(norm)) {
      result.stop = RotationStop::NotFinite;
      return result;
    }
    if (norm * norm <= tolerance) return finish(RotationStop::Converged, norm);
    if (result.iterations >= max_iterations) return finish(RotationStop::IterationLimit, norm);
    ++result.iterations;

    // Armijo search from twice the last accepted step; after the halvings the last
    // usable trial is taken, as in the published algorithm. Close to the optimum the
    // decrease that the test asks for (of order norm^2) drowns in the rounding of the
    // criterion; there a trial with a smaller projected gradient is taken instead, or
    // the gradient norm could not go below about the square root of the rounding.
    step *= 2;
    const double rounding = VALUE_ROUNDING * point.magnitude;
    Point trial, usable;
    bool have_usable = false;
    for (int halving = 0; halving <= MAX_STEP_HALVINGS; ++halving) {
      trial.retract(point.transform - step * projected);
      if (trial.evaluate(a, criterion)) {
        usable = trial;
        have_usable = true;
        const double decrease = point.value - trial.value, required = 0.5 * norm * norm * step;
        if (decrease > required) break;
        if (required <= rounding && std::fabs(decrease) <= rounding && trial.projected().norm() < norm) break;
      }
      step /= 2;
    }
    if (!have_usable) {
      result.stop = failed(trial);
      return result;
    }
    point = std::move(usable);
    if constexpr (requires { point.ratio; }) {
      if (!(point.ratio > COLLAPSE_RATIO)) {
        result.stop = RotationStop::Singular;
        return result;
      }
    }
  }
}

}  // namespace

RotationResult orthogonal_rotation(const Eigen::MatrixXd &loadings, const RotationCriterion &criterion,
                                   int max_iterations, double tolerance) {
  return gradient_projection<OrthogonalPoint>(loadings, criterion, max_iterations, tolerance, false);
}

RotationResult oblique_rotation(const Eigen::MatrixXd &loadings, const RotationCriterion &criterion,
                                int max_iterations, double tolerance) {
  return gradient_projection<ObliquePoint>(loadings, criterion, max_iterations, tolerance, true);
}

}  // namespace vekhost::loadrot
