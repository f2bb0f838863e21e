/* print_journal: the engine journal's waiting lines into a host output file, with
   the journal writer operations it hands the journal; the journal of the BY
   group's engine instance. */
#ifndef VEK_FRONT_RUN_JOURNAL_PRINT_H
#define VEK_FRONT_RUN_JOURNAL_PRINT_H

#include "platform/host_kernel.h"

struct ProcState;

int print_journal(int file, Journal *journal, int flags);
/* The waiting lines of the BY group's engine instance, when it has a journal. */
void print_engine_journal(ProcState *state);

/* The journal writer is the host's JournalSink record. */
typedef JournalSink JournalWriter;
int journal_write_wide(JournalWriter *writer, const char16_t *text, int length, int message_class);
int journal_write_bytes(JournalWriter *writer, const char *text, int length);

enum { JOURNAL_WRITER_TAG = 0x6F76656E, STATUS_JOURNAL_REFUSED = (int)0x80000805u };
enum { JOURNAL_WIDE_PIECE_UNITS = 8180, JOURNAL_BYTE_PIECE = 999 };

#endif
