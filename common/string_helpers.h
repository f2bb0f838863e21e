/* Length of zero-terminated 8-bit and UTF-16 texts, and a 16-bit fill. */
#ifndef VEK_COMMON_STRING_HELPERS_H
#define VEK_COMMON_STRING_HELPERS_H

#include <cstdint>

int string_length(const char *text);            /* 0 for a null pointer */
int wide_string_length(const char16_t *text);   /* code units; 0 for a null pointer */

/* slots[0..count-1] := low 16 bits of value; count is never negative. */
void fill_int16(std::int16_t *slots, int value, int count);

#endif
