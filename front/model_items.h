/* The per-BY-group item and group records, the response-model checks and the
   observation feed of the levels module; the journal writer operations. */
#ifndef VEK_FRONT_MODEL_ITEMS_H
#define VEK_FRONT_MODEL_ITEMS_H

#include "front/proc_state.h"
#include "host/api/host_kernel.h"

/* Item and group records of the current BY group: 0, 1 after a reported error or a
   failed allocation, or the levels module's status. */
int build_item_records(ProcState *state);
/* Response-model checks and the group entry list (statements path): 0 or 1. */
int check_item_response_models(ProcState *state);
/* Message 217 for the first NOMINAL item, which the engine cannot fit: 0 or 1. */
int reject_nominal_items(ProcState *state);

/* The journal writer is the host's JournalSink record. */
typedef JournalSink JournalWriter;
int journal_write_wide(JournalWriter *writer, const char16_t *text, int length, int message_class);
int journal_write_bytes(JournalWriter *writer, const char *text, int length);

enum { JOURNAL_WRITER_TAG = 0x6F76656E, STATUS_JOURNAL_REFUSED = (int)0x80000805u };
enum { JOURNAL_WIDE_PIECE_UNITS = 8180, JOURNAL_BYTE_PIECE = 999 };

#endif
