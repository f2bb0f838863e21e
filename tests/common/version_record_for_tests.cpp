/* The version record a deliverable would define; the test program stands in
   for one. Words are 1..26 so a short or shifted copy shows. */
#include "common/version_export.h"

extern "C" const std::uint32_t vek_version_record[VERSION_RECORD_WORDS] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
