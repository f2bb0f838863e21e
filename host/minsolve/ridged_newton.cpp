// Ridged Newton-Raphson: solves (H + mu I) d = -g, raising the ridge mu until H + mu I
// is positive definite and the projected step decreases the objective (or, where the
// objective no longer resolves the step, its gradient), and lowering it after a success (Levenberg 1944; Marquardt 1963, An algorithm for least-squares
// estimation of nonlinear parameters; Dennis & Schnabel 1983, section 6.4).
#include <cmath>
#include <cstring>
#include <limits>

#include "host/minsolve/line_search.h"

namespace minsolve {
namespace {

constexpr double kRidgeGrowth = 10;
constexpr double kRidgeShrink = 0.1;
// A ridge this many times the Hessian's scale gives steps below any resolution.
constexpr double kRidgeLimit = 1e20;
// The rounding error of an objective summed from many terms, in units of |f| eps.
constexpr double kRoundingUnits = 16;

bool moved(const Vector &a, const Vector &b) {
  return a.size() > 0 && std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<size_t>(a.size())) != 0;
}

// Zeroes the rows and columns of coordinates held at a bound so that they do not move.
void hold_bounded(const Vector &x, const Vector &g, const Settings &settings, Matrix &h, Vector &gradient) {
  if (!settings.has_bounds) return;
  for (int i = 0; i < x.size(); ++i) {
    if ((x[i] <= settings.lower[i] && g[i] > 0) || (x[i] >= settings.upper[i] && g[i] < 0)) {
      h.row(i).setZero();
      h.col(i).setZero();
      h(i, i) = 1;
      gradient[i] = 0;
    }
  }
}

// Near the minimum the decrease a Newton step makes, g'H^-1 g / 2, falls below
// the rounding of f long before the gradient reaches a tight ABSGCONV: there the
// objective cannot judge the step, and the gradient, whose root the step seeks,
// does.
bool within_rounding(double f, double f_current) {
  return f - f_current <= kRoundingUnits * std::numeric_limits<double>::epsilon() * std::fabs(f_current);
}

bool shrinks_gradient(Evaluator &evaluator, const Vector &trial, const Vector &held_gradient,
                      const Settings &settings) {
  Vector g;
  try {
    evaluator.gradient(trial, g);
  } catch (const Stop &) {
    return false;
  }
  return projected_gradient(trial, g, settings).cwiseAbs().maxCoeff() < held_gradient.cwiseAbs().maxCoeff();
}

}  // namespace

int run_ridged_newton(RunContext &context) {
  Evaluator &evaluator = context.evaluator();
  const Settings &settings = context.settings();
  const int n = context.dimension();
  Vector g;
  Matrix h;
  evaluator.hessian(context.x(), g, h);
  double ridge = 0;
  for (;;) {
    context.begin_iteration();
    Matrix model = h;
    Vector gradient = g;
    hold_bounded(context.x(), g, settings, model, gradient);
    const double scale = std::max(1.0, model.diagonal().cwiseAbs().maxCoeff());
    const double first_ridge = 1e-3 * scale;
    bool accepted = false;
    Vector x_new;
    double f_new = 0;
    for (;;) {
      Eigen::LLT<Matrix> factor(model + ridge * Matrix::Identity(n, n));
      if (factor.info() == Eigen::Success) {
        const Vector d = factor.solve(-gradient);
        Vector trial = project(context.x() + d, settings);
        if (d.allFinite() && moved(trial, context.x())) {
          double f;
          if (evaluator.try_value(trial, f) &&
              (f < context.f() ||
               (within_rounding(f, context.f()) && shrinks_gradient(evaluator, trial, gradient, settings)))) {
            accepted = true;
            x_new = std::move(trial);
            f_new = f;
            break;
          }
        } else if (d.allFinite()) {
          break;  // the ridge has shrunk the step below the resolution of x
        }
      }
      ridge = ridge == 0 ? first_ridge : ridge * kRidgeGrowth;
      if (ridge > kRidgeLimit * scale) break;
    }
    if (!accepted) throw Stop{MINSOLVE_NO_IMPROVING_STEP};
    ridge = ridge * kRidgeShrink < 1e-3 * first_ridge ? 0 : ridge * kRidgeShrink;
    evaluator.hessian(x_new, g, h);
    Matrix at_new = h;
    Vector g_held = g;
    hold_bounded(x_new, g, settings, at_new, g_held);
    Eigen::LDLT<Matrix> ldlt(at_new);
    const double relative = ldlt.info() == Eigen::Success && ldlt.isPositive()
                                ? g_held.dot(ldlt.solve(g_held))
                                : std::numeric_limits<double>::quiet_NaN();
    if (const int status = context.accept(x_new, f_new, g, relative)) return status;
  }
}

}  // namespace minsolve
