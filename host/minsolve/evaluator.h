// Evaluation of the objective and its derivatives through the caller's callbacks, with
// finite differences where a callback is missing or switched off, inside the box.
#pragma once

#include "host/minsolve/optimizer_state.h"

namespace minsolve {

class Evaluator {
 public:
  Evaluator(Optimizer *optimizer, const Settings &settings);

  int dimension() const { return settings_.dimension; }
  const Settings &settings() const { return settings_; }

  // f at x; false when the callback failed or f is not finite. Throws Stop with
  // MINSOLVE_MAX_FUNCTION_CALLS when the limit is spent, unless unlimited is set.
  bool try_value(const Vector &x, double &f, bool unlimited = false);
  // Gradient at x (callback or central differences); throws MINSOLVE_GRADIENT_FAILED.
  void gradient(const Vector &x, Vector &g);
  // Hessian at x, with the gradient there; throws MINSOLVE_HESSIAN_FAILED.
  void hessian(const Vector &x, Vector &g, Matrix &h);

  // Central differences of the objective (one-sided at a bound); false on failure.
  bool difference_gradient(const Vector &x, Vector &g);
  // Hessian from differences of the gradient (central or forward) with relative step
  // `step`; from second differences of the objective when no gradient callback is used.
  bool difference_hessian(const Vector &x, double step, bool central, Matrix &h);

  // Writes x into the point the callbacks read.
  void place(const Vector &x);
  // True when the last callback ran at exactly x.
  bool last_evaluated_at(const Vector &x) const;
  // Calls the objective (and the gradient callback when used) at x, outside the limit,
  // so that the caller's state belongs to the point returned.
  void settle_at(const Vector &x);

 private:
  bool callback_gradient(const Vector &x, Vector &g);
  Optimizer *optimizer_;
  const Settings &settings_;
  Vector last_x_;
  bool has_last_ = false;
};

// Projection of x onto the box.
Vector project(const Vector &x, const Settings &settings);
// Gradient with the components zeroed that push against an active bound.
Vector projected_gradient(const Vector &x, const Vector &g, const Settings &settings);
// Whether coordinate i of x is on (or a rounding error from) its lower or upper bound.
bool at_lower_bound(const Vector &x, int i, const Settings &settings);
bool at_upper_bound(const Vector &x, int i, const Settings &settings);

// Step of a finite difference for coordinate value v: relative * max(|v|, 1), rounded
// so that v + h is exactly representable (Dennis & Schnabel 1983, section 5.4).
double difference_step(double v, double relative);

}  // namespace minsolve
