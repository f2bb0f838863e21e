/* Merges of the likelihood and pattern-fit passes: the row-pass service adds each
   worker's accumulator into the first one, in worker order. */
#include "engine/engine_state.h"
#include "engine/pass/likelihood.h"

namespace {

const EngineState &pass_state(void *destination) {
  return *static_cast<const EngineState *>(rowpass_accumulator_head(destination)->context);
}

void add(double *into, const double *from, long long count) {
  for (long long i = 0; i < count; ++i) into[i] += from[i];
}

}  // namespace

void merge_value_gradient_hessian(void *destination, const void *source) {
  const EngineState &state = pass_state(destination);
  auto *into = static_cast<double *>(destination);
  const auto *from = static_cast<const double *>(source);
  into[0] += from[0];
  if (state.want_gradient) add(into + 1, from + 1, state.param_vectors.free_count);
}

void merge_two_values_gradient_hessian(void *destination, const void *source) {
  const EngineState &state = pass_state(destination);
  auto *into = static_cast<double *>(destination);
  const auto *from = static_cast<const double *>(source);
  const long long n = state.param_vectors.free_count;
  into[0] += from[0];
  into[1] += from[1];
  // The worker fills the gradient for a Hessian request too.
  if (state.want_gradient || state.want_hessian) add(into + 2, from + 2, n);
  if (state.want_hessian) add(into + 2 + n, from + 2 + n, n * (n + 1) / 2);
}

void merge_vector_add(void *destination, const void *source) {
  const RowPassJob &job = *rowpass_accumulator_head(destination)->worker->job;
  add(static_cast<double *>(destination), static_cast<const double *>(source),
      job.accumulator_bytes / static_cast<long long>(sizeof(double)));
}
