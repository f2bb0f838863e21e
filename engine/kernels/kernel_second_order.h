/* The EM kernels' per-item second-order bookkeeping, shared by both families: the
   item's first derivatives of log P by parameter number, their products and the
   second derivatives of P over P, packed over the free parameters. */
#ifndef VEK_ENGINE_KERNEL_SECOND_ORDER_H
#define VEK_ENGINE_KERNEL_SECOND_ORDER_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/engine_state.h"

inline size_t kernel_packed_index(int32_t i, int32_t j) {
  if (i < j) std::swap(i, j);
  return static_cast<size_t>(i) * (i + 1) / 2 + j;
}

/* Terms gives count() slots, number(slot) (a parameter number, or -1 for an unused
   slot), first(slot) (d log P) and second(a, b) (d2 P / P). Several slots may hold
   one parameter (an equality constraint); each parameter gets the sum of its
   slots' terms. With want_hessian the products and second derivatives are added
   too. */
template <typename Terms>
void add_item_second_order(const Terms &terms, int free_count, bool want_hessian, NodeWork *node) {
  const int count = terms.count();
  auto is_free = [&](int slot) { return terms.number(slot) >= 0 && terms.number(slot) < free_count; };
  auto first_of_number = [&](int slot) {
    for (int earlier = 0; earlier < slot; ++earlier)
      if (terms.number(earlier) == terms.number(slot)) return false;
    return is_free(slot);
  };
  double *first = node->first_derivatives;
  for (int slot = 0; slot < count; ++slot)
    if (is_free(slot)) first[terms.number(slot)] = 0.0;
  for (int slot = 0; slot < count; ++slot)
    if (is_free(slot)) first[terms.number(slot)] += terms.first(slot);
  for (int a = 0; a < count; ++a) {
    if (!first_of_number(a)) continue;
    const int32_t pa = terms.number(a);
    node->node_gradient[pa] += first[pa];
    if (!want_hessian) continue;
    for (int b = 0; b < count; ++b)
      if (first_of_number(b) && terms.number(b) <= pa)
        node->node_products[kernel_packed_index(pa, terms.number(b))] += first[pa] * first[terms.number(b)];
  }
  if (!want_hessian) return;
  // Ordered slot pairs, so that a parameter held by two slots gets every cross term.
  for (int a = 0; a < count; ++a) {
    if (!is_free(a)) continue;
    const int32_t pa = terms.number(a);
    for (int b = 0; b < count; ++b) {
      const int32_t pb = terms.number(b);
      if (!is_free(b) || pb > pa || (pb == pa && b < a)) continue;
      const double v = terms.second(a, b);
      node->node_second_derivatives[kernel_packed_index(pa, pb)] += (pb == pa && a != b) ? 2.0 * v : v;
    }
  }
}

#endif
