/* Variable-argument forwarders onto a host Journal: the arguments travel on as
   one va_list and the journal's status comes back unchanged. */
#ifndef VEK_COMMON_JOURNAL_FORWARDERS_H
#define VEK_COMMON_JOURNAL_FORWARDERS_H

#include <cstdint>

#include "platform/host_kernel.h"

/* journal->put_text(journal, kind, text, length in code units, arguments). */
int journal_put_text(Journal *journal, int kind, const char16_t *text, int length, ...);

/* journal->put_message(journal, severity, message_id, arguments). */
int journal_put_message(Journal *journal, int severity, std::uint32_t message_id, ...);

#endif
