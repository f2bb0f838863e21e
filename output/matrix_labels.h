/* Row and column labels of printed matrices: names blank-padded to the longest one,
   back to back, in a pool; and the host string of a literal text. */
#ifndef VEK_OUTPUT_MATRIX_LABELS_H
#define VEK_OUTPUT_MATRIX_LABELS_H

#include "front/name_entry.h"
#include "host/api/host_kernel.h"
#include "host/api/host_types.h"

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
