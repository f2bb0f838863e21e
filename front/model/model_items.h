/* The per-BY-group item and group records, the response-model checks and the
   observation feed of the levels module; the journal writer operations. */
#ifndef VEK_FRONT_MODEL_ITEMS_H
#define VEK_FRONT_MODEL_ITEMS_H

#include "front/proc_state.h"
#include "host/api/host_kernel.h"
#include "host/api/mod_catcodes.h"

/* Item and group records of the current BY group: 0, 1 after a reported error or a
   failed allocation, or the levels module's status. */
int build_item_records(ProcState *state);
/* Response-model checks and the group entry list (statements path): 0 or 1. */
int check_item_response_models(ProcState *state);
/* The rules by which response models combine in one model: what has been seen so
   far, and the first rule an item of this model breaks (a message number), or 0. */
struct ResponseModelMix {
  bool rasch_seen;
  bool other_than_rasch;
  bool gpc_seen;
  bool other_than_gpc;
};
int response_model_mix_message(int model, int factors, int link, ResponseModelMix &flags);
/* Width of the model's keyword in the engine's tables. */
int response_model_word_length(int model);

/* Text of level k of a registered variable's value record, without trailing blanks:
   fixed width, or NUL-terminated when the record's width is negative. */
const char *formatted_level_text(const LevelValueRecord *value, int k, int *length);

/* Message 217 for the first NOMINAL item, which the engine cannot fit: 0 or 1. */
int reject_nominal_items(ProcState *state);

/* The journal writer is the host's JournalSink record. */
typedef JournalSink JournalWriter;
int journal_write_wide(JournalWriter *writer, const char16_t *text, int length, int message_class);
int journal_write_bytes(JournalWriter *writer, const char *text, int length);

enum { JOURNAL_WRITER_TAG = 0x6F76656E, STATUS_JOURNAL_REFUSED = (int)0x80000805u };
enum { JOURNAL_WIDE_PIECE_UNITS = 8180, JOURNAL_BYTE_PIECE = 999 };

#endif
