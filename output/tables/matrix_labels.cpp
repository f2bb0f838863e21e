/*
 * Packs names into one block of fixed-width labels for the matrix prints, gives that block back to
 * its pool, and wraps C text as host strings.
 */
#include "output/tables/matrix_labels.h"

#include <cstring>

#include "front/host_calls/host_calls.h"

bool build_labels(HostPool *pool, const NameEntry *names, int count, LabelBuffer *out) {
  out->count = count;
  out->width = 0;
  out->text = nullptr;
  // Null names leave the width at 0, so the function returns before the copy loop.
  for (int i = 0; names != nullptr && i < count; ++i)
    if (names[i].length > out->width) out->width = names[i].length;
  const size_t bytes = count > 0 ? static_cast<size_t>(count) * static_cast<size_t>(out->width) : 0;
  if (bytes == 0) return true;
  if (pool == nullptr) return false;
  out->text = static_cast<char *>(pool->pool_alloc(pool, bytes, ALLOC_ZEROED));
  if (out->text == nullptr) return false;
  std::memset(out->text, ' ', bytes);
  // Label i starts at i * width: F1 and Fac2 with width 4 occupy bytes 0 to 3 and 4 to 7.
  for (int i = 0; i < count; ++i)
    if (names[i].text != nullptr && names[i].length > 0)
      std::memcpy(out->text + static_cast<size_t>(i) * out->width, names[i].text, static_cast<size_t>(names[i].length));
  return true;
}

void release_labels(HostPool *pool, LabelBuffer *labels) {
  if (labels->text != nullptr && pool != nullptr) pool->pool_free(pool, labels->text);
  labels->text = nullptr;
}

HostString literal(const char *text) { return host_make_string(text, static_cast<int>(std::strlen(text))); }
