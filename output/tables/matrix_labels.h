/* Printed matrices: the properties of a matrix print, the row and column labels
   (names blank-padded to the longest one, back to back, in a pool) and the host
   string of a literal text. */
#ifndef VEK_OUTPUT_MATRIX_LABELS_H
#define VEK_OUTPUT_MATRIX_LABELS_H

#include "front/name_entry.h"
#include "platform/host_kernel.h"
#include "platform/host_types.h"

enum MatrixPrintProperty {
  PROP_LABEL_AGAIN = 267,
  PROP_FIELD_WIDTH = 278,
  PROP_LAYOUT_280 = 280,
  PROP_LAYOUT_366 = 366,
  PROP_LAYOUT_371 = 371,
  PROP_VALUES = 389,
  PROP_ROWS = 390,
  PROP_COLUMNS = 391,
  PROP_NUMBER_DECIMALS = 393,
  PROP_COLUMN_LABELS = 399,
  PROP_COLUMN_LABEL_WIDTH = 400,
  PROP_ROW_LABELS = 409,
  PROP_ROW_LABEL_WIDTH = 410,
  PROP_GROUP_VARIABLE = 473,
  PROP_GROUP_VALUE = 474
};

struct LabelBuffer {
  char *text = nullptr;
  int width = 0;
  int count = 0;
};

/* No buffer when there is nothing to write; false when the pool gives none. */
bool build_labels(HostPool *pool, const NameEntry *names, int count, LabelBuffer *out);
void release_labels(HostPool *pool, LabelBuffer *labels);

HostString literal(const char *text);

#endif
