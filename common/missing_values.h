/* Special missing values made from a code character, as the engine makes them
   at run time. The constants themselves live in include/missing_values.h. */
#ifndef VEK_COMMON_MISSING_VALUES_H
#define VEK_COMMON_MISSING_VALUES_H

#include "include/missing_values.h"

/* "." and every unlisted code give MISSING_STANDARD, "_" and "-" MISSING_UNDERSCORE,
   a basic Latin letter (either case) its letter value. */
double special_missing_value(char16_t code);

#endif
