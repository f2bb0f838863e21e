/* Ascending sort of doubles carrying a companion integer array: quicksort without
   recursion, median of three, straight insertion below nine elements, the larger
   part deferred on a fixed stack (Press, Teukolsky, Vetterling & Flannery 1992,
   Numerical Recipes in C, 2nd ed., section 8.2). */
#include "engine/numerics/sort_with_index.h"

namespace {

/* Ranges of at most this many elements are finished by insertion. */
constexpr int INSERTION_RANGE = 8;
/* Two integers per pending range; the larger part is the one deferred, so 31
   pending ranges cover any table a 32-bit row count can hold. */
constexpr int RANGE_STACK_INTS = 64;

struct Sorted {
  double *keys;
  int32_t *companion;

  void swap(int a, int b) const {
    const double k = keys[a];
    keys[a] = keys[b];
    keys[b] = k;
    if (companion != nullptr) {
      const int32_t c = companion[a];
      companion[a] = companion[b];
      companion[b] = c;
    }
  }

  /* Each element moves down past the keys greater than it, so equal keys keep
     their order. */
  void insertion(int lo, int hi) const {
    for (int j = lo + 1; j <= hi; ++j) {
      const double key = keys[j];
      const int32_t carried = companion != nullptr ? companion[j] : 0;
      int i = j - 1;
      for (; i >= lo && keys[i] > key; --i) {
        keys[i + 1] = keys[i];
        if (companion != nullptr) companion[i + 1] = companion[i];
      }
      keys[i + 1] = key;
      if (companion != nullptr) companion[i + 1] = carried;
    }
  }
};

}  // namespace

int sort_with_index(double *keys, int32_t *companion, int lo, int hi) {
  const Sorted a{keys, companion};
  int stack[RANGE_STACK_INTS];
  int top = 0;
  for (;;) {
    if (hi - lo < INSERTION_RANGE) {
      a.insertion(lo, hi);
      if (top == 0) return 0;
      hi = stack[--top];
      lo = stack[--top];
      continue;
    }
    a.swap((lo + hi) / 2, lo + 1);
    // key(lo+1) <= key(lo) <= key(hi): the outer two stop both scans.
    if (keys[lo + 1] > keys[hi]) a.swap(lo + 1, hi);
    if (keys[lo] > keys[hi]) a.swap(lo, hi);
    if (keys[lo + 1] > keys[lo]) a.swap(lo + 1, lo);
    const double pivot = keys[lo];
    const int32_t pivot_companion = companion != nullptr ? companion[lo] : 0;
    int i = lo + 1;
    int j = hi;
    for (;;) {
      do ++i; while (keys[i] < pivot);
      do --j; while (keys[j] > pivot);
      if (j < i) break;
      a.swap(i, j);
    }
    keys[lo] = keys[j];
    keys[j] = pivot;
    if (companion != nullptr) {
      companion[lo] = companion[j];
      companion[j] = pivot_companion;
    }
    if (top + 2 >= RANGE_STACK_INTS) return 1;
    if (hi - i + 1 >= j - lo) {
      stack[top++] = i;
      stack[top++] = hi;
      hi = j - 1;
    } else {
      stack[top++] = lo;
      stack[top++] = j - 1;
      lo = i;
    }
  }
}
