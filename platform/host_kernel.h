/* The host extension kernel: pools, module loading by name, options, journals and
   national-language services. Text given to it is UTF-16 (char16_t) with explicit
   lengths, except pool and journal names, which are 8-bit. */
#ifndef VEK_HOST_KERNEL_H
#define VEK_HOST_KERNEL_H

#include <stdarg.h>
#include "platform/host_types.h"

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/* Every allocation of the system passes ALLOC_ZEROED. ALLOC_FILLED adds that the
   block will be written nearly whole, so that a large one may be backed by huge
   pages. */
enum { ALLOC_ZEROED = 0x1, ALLOC_FILLED = 0x2 };

struct HostPool {
  void *(*pool_alloc)(HostPool *pool, size_t bytes, unsigned flags);
  void (*pool_free)(HostPool *pool, void *block);
  void (*pool_destroy)(HostPool *pool); /* frees the pool and every block still in it */
};

/* Every loaded module starts with this head. The first two words belong to the
   loader; release_module ends the caller's use of the module. */
typedef struct ExtModuleHead {
  void *loader_word_1;
  void *loader_word_2;
  int (*release_module)(ExtModule *module);
} ExtModuleHead;

struct ExtModule {
  ExtModuleHead head;
};

/* Sink record that print_journal attaches to a journal: sixteen words, of which
   the journal reads the write operations (words 6 and 7). Word-sized on this
   64-bit build. */
typedef struct JournalSink {
  uintptr_t tag;                                              /* 0: 0x6F76656E */
  uintptr_t word1;
  int (*open)(void);                                          /* 2 */
  int (*close)(void);                                         /* 3 */
  uintptr_t word4, word5;
  int (*write_bytes)(struct JournalSink *sink, const char *text, int length);              /* 6 */
  int (*write_wide)(struct JournalSink *sink, const char16_t *text, int length, int kind); /* 7 */
  uintptr_t word8, word9, word10, word11, word12;
  intptr_t file;                                              /* 13: host output file */
  void *transcoder;                                           /* 14 */
  intptr_t flags;                                             /* 15 */
} JournalSink;

struct Journal {
  int (*put_text)(Journal *journal, int kind, const char16_t *text, int length, va_list args);
  int (*format_message)(Journal *journal, uint32_t message_id, char16_t *buffer, int capacity,
                        int *length, va_list args);
  int (*put_message)(Journal *journal, int severity, uint32_t message_id, va_list args);
  int (*has_text)(Journal *journal);
  int (*attach_sink)(Journal *journal, int mode, int zero, JournalSink *sink, intptr_t z1,
                     intptr_t z2, intptr_t z3, intptr_t z4, intptr_t z5);
  int (*flush_journal)(Journal *journal);
};

typedef struct Transcoder Transcoder;
struct Transcoder {
  int (*transcode)(Transcoder *transcoder, const char16_t *input, int input_bytes, char *output,
                   int output_capacity, int *output_length, int zero);
  void (*release_transcoder)(Transcoder *transcoder);
};

typedef struct NlsService NlsService;
struct NlsService {
  void *(*create_locale)(NlsService *service, const char *name, int length);
  Transcoder *(*create_decoder)(NlsService *service, int encoding, int zero1, int zero2); /* session text to UTF-16 */
  Transcoder *(*create_transcoder)(NlsService *service, int encoding, int zero1, int zero2); /* UTF-16 to session text */
  int (*default_encoding)(NlsService *service);
};

/* Format context handed to format_text: {locale, 0, 0}. */
typedef struct FormatContext {
  void *locale;
  intptr_t word1;
  intptr_t word2;
} FormatContext;

struct HostKernel {
  int run_mode; /* 1: no interactive session runs */
  int (*has_session)(HostKernel *kernel);
  HostPool *(*create_pool)(HostKernel *kernel, const int attributes[3], void *value, const char *name);
  ExtModule *(*load_extension)(HostKernel *kernel, const char16_t *name, int length, int zero);
  int (*get_option)(HostKernel *kernel, const char16_t *key, int key_length, int kind, void *value,
                    int *size);
  Journal *(*create_journal)(HostKernel *kernel, const intptr_t attributes[10], Journal *error_journal,
                             const char *name);
  Journal *default_journal;
  NlsService *nls;
  int (*format_text)(HostKernel *kernel, const FormatContext *context, const char16_t *format,
                     int format_length, char16_t *buffer, int capacity, int *length, int zero,
                     va_list args);
};

#ifdef __cplusplus
}
#endif
#endif
