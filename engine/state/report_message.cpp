/* report_message: a catalogue message into the engine journal, as a prefixed
   text line in session mode (built in the scratch text when it fits, else in a
   block of the instance pool) or as id and severity otherwise. */
#include "engine/state/report_message.h"

#include <cstdarg>
#include <cstring>

#include "common/journal_forwarders.h"
#include "engine/engine_state.h"

namespace {

constexpr int kPrefixChars = 3;

const char16_t *severity_prefix(int severity) {
  switch (severity) {
    case SEVERITY_NOTE: return u"%3z";
    case SEVERITY_WARNING: return u"%2z";
    case SEVERITY_ERROR: return u"%1z";
    default: return nullptr;
  }
}

/* The line is measured first so that it can be built in one piece. Returns false
   when nothing was written and the worst severity must stay: an empty text, or
   no block for a long one (*status then MSG_OUT_OF_MEMORY). */
bool put_session_line(EngineState *state, const char16_t *prefix, uint32_t message_id, va_list args,
                      int *status) {
  Journal *journal = state->journal;
  int length = 0;
  va_list measure;
  va_copy(measure, args);
  journal->format_message(journal, message_id, nullptr, 0, &length, measure);
  va_end(measure);
  *status = 0;
  if (length <= 0) return false;

  char16_t *buffer = state->scratch_text;
  char16_t *block = nullptr;
  if (kPrefixChars + length + 1 > SCRATCH_TEXT_CHARS) {
    const size_t bytes = static_cast<size_t>(kPrefixChars + length) * sizeof(char16_t) + sizeof(char16_t);
    block = static_cast<char16_t *>(state->pool->pool_alloc(state->pool, bytes, ALLOC_ZEROED));
    if (block == nullptr) {
      *status = static_cast<int>(MSG_OUT_OF_MEMORY);
      return false;
    }
    buffer = block;
  }
  std::memcpy(buffer, prefix, kPrefixChars * sizeof(char16_t));
  int written = 0;
  *status = journal->format_message(journal, message_id, buffer + kPrefixChars, length + 1, &written, args);
  if (*status == 0) *status = journal_put_text(journal, 0, buffer, kPrefixChars + length);
  if (block != nullptr) state->pool->pool_free(state->pool, block);
  return true;
}

}  // namespace

int report_message(EngineState *state, int severity, uint32_t message_id, ...) {
  if (state == nullptr || state->journal == nullptr) return 0;
  va_list args;
  va_start(args, message_id);
  int status = 0;
  const char16_t *prefix = severity_prefix(severity);
  if (state->session_mode != 0 && prefix != nullptr) {
    const bool written = put_session_line(state, prefix, message_id, args, &status);
    va_end(args);
    if (!written) return status;
  } else {
    status = state->journal->put_message(state->journal, severity, message_id, args);
    va_end(args);
  }
  if (severity > state->worst_severity) state->worst_severity = severity;
  return status;
}
