/* Sorting and ranking of the item-statistics pass: an iterative quicksort with a
   median-of-three pivot and straight insertion below nine elements, which carries a
   companion array along (source: Press, Teukolsky, Vetterling and Flannery, 1992,
   Numerical Recipes in C, 2nd ed., routine sort2), and ranks of sorted values under
   the TIES= rules. */
#include <cstdint>

#include "output/tables/report_tables.h"

namespace {

constexpr int kInsertionLimit = 7;  /* ranges of r - l <= 7 (8 elements or fewer) */
constexpr int kStackInts = 64;
constexpr int kMaxPendingRanges = 31;

inline void swap_values(double *a, double *b, int i, int j) {
  const double t = a[i];
  a[i] = a[j];
  a[j] = t;
  if (b != nullptr) {
    const double u = b[i];
    b[i] = b[j];
    b[j] = u;
  }
}

inline void order_pair(double *a, double *b, int i, int j) {
  if (a[i] > a[j]) swap_values(a, b, i, j);
}

/* Equal values keep their order: an element moves left only past strictly greater ones. */
void insertion_sort(double *a, double *b, int l, int r) {
  for (int j = l + 1; j <= r; ++j) {
    const double value = a[j];
    const double companion = b != nullptr ? b[j] : 0.0;
    int i = j - 1;
    for (; i >= l && a[i] > value; --i) {
      a[i + 1] = a[i];
      if (b != nullptr) b[i + 1] = b[i];
    }
    a[i + 1] = value;
    if (b != nullptr) b[i + 1] = companion;
  }
}

}  // namespace

int sort_doubles_with_companion(double *values, double *companion, int first, int last) {
  double *a = values;
  double *b = companion;
  int stack[kStackInts];
  int pending = 0;
  int l = first;
  int r = last;
  for (;;) {
    if (r - l <= kInsertionLimit) {
      if (r > l) insertion_sort(a, b, l, r);
      if (pending == 0) return 0;
      --pending;
      l = stack[2 * pending];
      r = stack[2 * pending + 1];
      continue;
    }
    swap_values(a, b, (l + r) / 2, l + 1);
    order_pair(a, b, l + 1, r);
    order_pair(a, b, l, r);
    order_pair(a, b, l + 1, l);
    /* a[l + 1] <= a[l] <= a[r]: the two ends stop the scans without bound checks. */
    const double pivot = a[l];
    const double pivot_companion = b != nullptr ? b[l] : 0.0;
    int i = l + 1;
    int j = r;
    for (;;) {
      do ++i; while (a[i] < pivot);
      do --j; while (a[j] > pivot);
      if (j < i) break;
      swap_values(a, b, i, j);
    }
    a[l] = a[j];
    a[j] = pivot;
    if (b != nullptr) {
      b[l] = b[j];
      b[j] = pivot_companion;
    }
    if (pending == kMaxPendingRanges) return 1;
    /* The larger part waits; the smaller goes first, so at most log2(N) ranges wait. */
    if (r - i + 1 >= j - l) {
      stack[2 * pending] = i;
      stack[2 * pending + 1] = r;
      r = j - 1;
    } else {
      stack[2 * pending] = l;
      stack[2 * pending + 1] = j - 1;
      l = i;
    }
    ++pending;
  }
}

void assign_ranks_with_ties(int ties, const double *sorted, double *ranks, int64_t count) {
  int64_t start = 0;
  double dense_rank = 0.0;
  while (start < count) {
    /* NaN compares unequal to everything, so it forms a group of its own. */
    int64_t end = start + 1;
    while (end < count && sorted[end] == sorted[start]) ++end;
    const double first_position = static_cast<double>(start + 1);
    const double last_position = static_cast<double>(end);
    dense_rank += 1.0;
    double rank = 0.0;
    switch (ties) {
      case TIES_HIGH: rank = last_position; break;
      case TIES_LOW: rank = first_position; break;
      case TIES_DENSE: rank = dense_rank; break;
      case TIES_MEAN:
      default: rank = (first_position + last_position) / 2.0; break;
    }
    for (int64_t k = start; k < end; ++k) ranks[k] = rank;
    start = end;
  }
}

int char_value_length(const char *text) {
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != '\0') ++length;
  return length;
}
