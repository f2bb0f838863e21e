/* journal_put_text and journal_put_message: turn "..." into a va_list for the
   journal's own operations. */
#include "common/journal_forwarders.h"

#include <cstdarg>

int journal_put_text(Journal *journal, int kind, const char16_t *text, int length, ...) {
  va_list args;
  va_start(args, length);
  const int status = journal->put_text(journal, kind, text, length, args);
  va_end(args);
  return status;
}

int journal_put_message(Journal *journal, int severity, std::uint32_t message_id, ...) {
  va_list args;
  va_start(args, message_id);
  const int status = journal->put_message(journal, severity, message_id, args);
  va_end(args);
  return status;
}
