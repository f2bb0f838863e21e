/* The value formatter module and the records that carry formatted values between
   the procedure's format pool and the levels module: per-variable format handles
   and the FormatEntry the levels module formats through. */
#ifndef VEK_HOST_MOD_VALUEFORM_H
#define VEK_HOST_MOD_VALUEFORM_H

#include "platform/host_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Format kinds a handle can carry. */
enum { VALUE_FORMAT_BEST = 1, VALUE_FORMAT_FIXED = 2, VALUE_FORMAT_EXPONENT = 3, VALUE_FORMAT_CHARACTER = 4 };

/* One variable's format, made by the host's format service (host_get_format_handle)
   and released through its own release operation. */
typedef struct ValueFormatHandle ValueFormatHandle;
struct ValueFormatHandle {
  void (*release)(ValueFormatHandle *handle);
  /* Writes the formatted text of one value (a double for a numeric variable, the
     stored bytes for a character one) into out without padding or terminator and
     returns its length (at most `width`, never more than capacity); -1 when the
     value is missing. */
  int (*format_value)(const ValueFormatHandle *handle, const void *value, int storage_length, char *out,
                      int capacity);
  int kind;     /* VALUE_FORMAT_ */
  int width;    /* width of the formatted value */
  int decimals;
};

/* An object that the levels module may park in a FormatEntry; whoever frees the
   entry releases it through its first word. */
typedef struct FormatObject FormatObject;
struct FormatObject {
  void (*release)(FormatObject *object);
};

struct FormatPool;

/* One formatting context: twelve words (pointer-sized here, so 96 bytes on this
   64-bit build where the 32-bit record has 48). */
typedef struct FormatEntry {
  char *text;                   /* 0: widest storage length bytes into the text block */
  uintptr_t word1, word2, word3;
  char *text_block;             /* 4: widest formatted width + widest storage length bytes */
  uintptr_t word5;
  char16_t *wide_buffer;        /* 6: 2 x widest formatted width bytes */
  char16_t *wide_buffer_2;      /* 7: with a character variable, 2 x the larger width */
  ValueFormatHandle **handles;  /* 8: one per formatted variable, in pool order */
  struct FormatPool *pool;      /* 9 */
  FormatObject *objects[2];     /* 10, 11 */
} FormatEntry;

#ifdef __cplusplus
static_assert(sizeof(FormatEntry) == 12 * sizeof(void *), "FormatEntry is twelve words");
#endif

/* The formatter that create_formatter makes; it holds the session locale. */
typedef struct ValueFormatter ValueFormatter;
struct ValueFormatter {
  int (*set_formatter_locale)(ValueFormatter *formatter, void *locale, intptr_t word);
  void (*destroy_formatter)(ValueFormatter *formatter);
  void *locale;
};

typedef struct ValueformModule {
  ExtModuleHead head;
  ValueFormatter *(*create_formatter)(struct ValueformModule *module);
} ValueformModule;

#ifdef __cplusplus
}
#endif
#endif
