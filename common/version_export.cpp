/* qkvercn1: copies the deliverable's own version-control record for the host. */
#include "common/version_export.h"

#include <cstring>

static_assert(sizeof vek_version_record == 104, "the host's buffer holds exactly 26 32-bit words");

extern "C" __attribute__((visibility("default"))) int qkvercn1(void *record) {
  std::memcpy(record, vek_version_record, sizeof vek_version_record);
  return 0;
}
