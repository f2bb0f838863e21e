/* Locale-aware formatting of UTF-16 text through the host kernel. */
#ifndef VEK_COMMON_FORMAT_WITH_LOCALE_H
#define VEK_COMMON_FORMAT_WITH_LOCALE_H

#include "platform/host_kernel.h"

/* Formats format (format_length code units) with the variable arguments into
   buffer (capacity code units), the count written in *out_length. Returns the
   kernel's status unchanged (0 = success). A null locale formats with the
   kernel's defaults. */
int format_with_locale(void *locale, const char16_t *format, int format_length, char16_t *buffer,
                       int capacity, int *out_length, ...);

#endif
