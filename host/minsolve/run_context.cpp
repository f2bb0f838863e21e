// Iteration bookkeeping shared by the techniques: the start point, the iteration limit,
// the criteria block and its tests (ABSGCONV, GCONV, ABSFCONV, FCONV, the parameter
// change, the simplex size) and the publication of each iterate to the caller.
#include "host/minsolve/run_context.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace minsolve {
namespace {

// Holds the accepted point of a run and moves it forward one iteration at a time. start evaluates
// the projected start point. After that a technique calls begin_iteration, finds a new point and
// passes it to accept or accept_simplex, which measure the change, store the point, publish it and
// test the criteria. A status of 0 means go on, while the iteration limit and the hook end the run
// by throwing Stop.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A criterion of 0 or less switches its test off, and a NaN measure never passes.
bool met(double measure, double criterion) { return criterion > 0 && measure <= criterion; }

}  // namespace

double RunContext::ratio(double a, double b) {
  // Testing a first makes 0/0 count as 0, so a coordinate resting at zero reads as unchanged
  // instead of NaN.
  if (a == 0) return 0;
  if (b == 0) return kInfinity;
  return a / b;
}

RunContext::RunContext(Optimizer *optimizer, Evaluator &evaluator) : optimizer_(optimizer), evaluator_(evaluator) {
  for (double &value : optimizer_->criteria) value = 0;
}

void RunContext::publish(bool call_hook) {
  const int n = dimension();
  evaluator_.place(x_);
  optimizer_->objective = f_;
  optimizer_->current.objective = f_;
  optimizer_->iteration = static_cast<double>(iterations_);
  // Without a stored gradient of full length, as in a run started with with_gradient false, the
  // maximum is reported as 0.
  if (g_.size() == n && n > 0) {
    std::memcpy(optimizer_->current.gradient, g_.data(), sizeof(double) * static_cast<size_t>(n));
    optimizer_->max_gradient = projected_gradient(x_, g_, settings()).cwiseAbs().maxCoeff();
  } else {
    optimizer_->max_gradient = 0;
  }
  if (call_hook && optimizer_->callbacks.iteration_hook != nullptr &&
      optimizer_->callbacks.iteration_hook(optimizer_) != 0)
    throw Stop{MINSOLVE_STOPPED_BY_HOOK};
}

int RunContext::start(const Vector &x0, bool with_gradient) {
  // x_ is set before the evaluation, so that run_optimizer still has a point to place when the
  // start cannot be evaluated.
  x_ = project(x0, settings());
  if (!evaluator_.try_value(x_, f_)) throw Stop{MINSOLVE_START_NOT_EVALUATED};
  if (with_gradient) evaluator_.gradient(x_, g_);
  publish(true);
  if (with_gradient && dimension() > 0) {
    optimizer_->criteria[MINSOLVE_CRIT_ABSGCONV] = optimizer_->max_gradient;
    if (met(optimizer_->max_gradient, settings().criteria[MINSOLVE_OPT_ABSGCONV])) return MINSOLVE_ABSGCONV;
  }
  return 0;
}

void RunContext::begin_iteration() const {
  // With a limit of 50, counts 0 to 49 pass and 50 throws; a limit of 0 stops before the first
  // iteration.
  if (static_cast<double>(iterations_) >= settings().max_iterations) throw Stop{MINSOLVE_MAX_ITERATIONS};
}

int RunContext::accept(const Vector &x, double f, const Vector &g, double relative_gradient) {
  const Settings &s = settings();
  double *c = optimizer_->criteria;
  double largest_change = 0, relative_change = 0;
  for (int i = 0; i < x.size(); ++i) {
    const double change = std::fabs(x[i] - x_[i]);
    largest_change = std::max(largest_change, change);
    // Moving from 2 to 2.5 gives 0.5 / 2.5 = 0.2.
    relative_change = std::max(relative_change, ratio(change, std::max(std::fabs(x[i]), std::fabs(x_[i]))));
  }
  const double f_change = std::fabs(f - f_);
  c[MINSOLVE_CRIT_XCONV] = relative_change;
  c[MINSOLVE_CRIT_ABSXCONV] = largest_change;
  c[MINSOLVE_CRIT_FCONV] = ratio(f_change, std::fabs(f_));
  c[MINSOLVE_CRIT_ABSFCONV] = f_change;
  // The changes above need the old point, so it is replaced only now, yet before publish, whose
  // hook may throw and must leave the new point as the accepted one.
  x_ = x;
  f_ = f;
  g_ = g;
  ++iterations_;
  publish(true);
  // publish computes max_gradient for the new point, so this has to follow it.
  c[MINSOLVE_CRIT_ABSGCONV] = optimizer_->max_gradient;
  c[MINSOLVE_CRIT_GCONV] = std::isnan(relative_gradient) ? kInfinity : ratio(std::fabs(relative_gradient), std::fabs(f));

  // The first criterion met names the status, so this order decides between several.
  if (met(c[MINSOLVE_CRIT_ABSGCONV], s.criteria[MINSOLVE_OPT_ABSGCONV])) return MINSOLVE_ABSGCONV;
  if (met(c[MINSOLVE_CRIT_GCONV], s.criteria[MINSOLVE_OPT_GCONV])) return MINSOLVE_GCONV;
  if (met(c[MINSOLVE_CRIT_ABSFCONV], s.criteria[MINSOLVE_OPT_ABSFCONV])) return MINSOLVE_ABSFCONV;
  if (met(c[MINSOLVE_CRIT_FCONV], s.criteria[MINSOLVE_OPT_FCONV])) return MINSOLVE_FCONV;
  if (met(c[MINSOLVE_CRIT_XCONV], s.criteria[MINSOLVE_OPT_XCONV])) return MINSOLVE_XCONV;
  return 0;
}

int RunContext::accept_simplex(const Vector &x, double f, double spread, double size) {
  const Settings &s = settings();
  double *c = optimizer_->criteria;
  c[MINSOLVE_CRIT_ABSFCONV] = spread;
  c[MINSOLVE_CRIT_FCONV] = ratio(spread, std::fabs(f));
  c[MINSOLVE_CRIT_SIMPLEX] = size;
  x_ = x;
  f_ = f;
  ++iterations_;
  publish(true);
  if (met(spread, s.criteria[MINSOLVE_OPT_ABSFCONV])) return MINSOLVE_ABSFCONV;
  if (met(c[MINSOLVE_CRIT_FCONV], s.criteria[MINSOLVE_OPT_FCONV])) return MINSOLVE_FCONV;
  return 0;
}

}  // namespace minsolve
