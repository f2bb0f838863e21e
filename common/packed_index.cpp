/* packed_lower_index: position of (i, j) in the packed lower triangle. */
#include "common/packed_matrix.h"

int packed_lower_index(int i, int j) {
  const int row = i > j ? i : j;
  const int column = i > j ? j : i;
  return row * (row + 1) / 2 + column;
}
