/* The version-record export of both deliverables. Each deliverable defines its
   own vek_version_record (26 words, content opaque to the system). */
#ifndef VEK_COMMON_VERSION_EXPORT_H
#define VEK_COMMON_VERSION_EXPORT_H

#include <cstdint>

inline constexpr int VERSION_RECORD_WORDS = 26;

extern "C" const std::uint32_t vek_version_record[VERSION_RECORD_WORDS];

/* Copies the 104-byte version record into record; returns 0. */
extern "C" __attribute__((visibility("default"))) int qkvercn1(void *record);

#endif
