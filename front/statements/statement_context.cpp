/* The per-run StatementContext: made first by run_procedure, parked in the step's
   slots, carrying the DEBUG flags SYN and SEM to the parser and receiving the
   parse tree root and status. */
#include "front/statements/statement_context.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/host_calls/name_helpers.h"
#include "platform/statement_records.h"

namespace {

/* DEBUG texts up to this length are upper-cased on the stack. */
constexpr int kDebugBufferBytes = 200;
constexpr unsigned char kBlank = ' ';

// Gives null both when there are no slots and when nothing is parked in them, so the callers need
// a single test.
StatementContext *parked_context() {
  ProcSlots *slots = current_proc_slots();
  return slots != nullptr ? static_cast<StatementContext *>(slots->statement_context) : nullptr;
}

// Upper-cases in place. Multibyte text goes to the host routine, because a byte table could change
// bytes that are only parts of a character.
void upcase(HostVector *vector, char *text, int length) {
  const HostLocaleInfo *locale = vector->locale_info;
  if (locale != nullptr && locale->multibyte_text != nullptr && locale->multibyte_active > 0) {
    host_upcase_mb(text, length);
    return;
  }
  for (int i = 0; i < length; ++i)
    text[i] = static_cast<char>(vector->upcase_table[static_cast<unsigned char>(text[i])]);
}

void read_debug_flags(HostVector *vector, StatementContext *context) {
  int length = 0;
  const char *text = host_get_option_text("DEBUG", &length);
  if (text == nullptr || length <= 0) return;
  // Cuts the text at an embedded zero byte, so the length covers only real characters.
  length = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
  if (length == 0 || all_bytes_equal(kBlank, text, length)) return;

  char local[kDebugBufferBytes];
  char *copy = local;
  HostAllocator *allocator = vector->allocator;
  // A text of exactly 200 bytes still fits in the local buffer; from 201 on the copy is allocated.
  if (length > kDebugBufferBytes) {
    copy = static_cast<char *>(allocator->alloc(allocator, static_cast<size_t>(length), HOST_ALLOC_ZEROED_STATE));
    // Without memory the DEBUG text is ignored and the run goes on.
    if (copy == nullptr) return;
  }
  std::memcpy(copy, text, static_cast<size_t>(length));
  upcase(vector, copy, length);
  // A plain substring search on upper-cased text, so "syn sem", "SYN,SEM" and "synsem" all set
  // both flags. The copy has no terminating zero, hence the explicit length.
  context->syn = find_substring(copy, length, "SYN", 3) >= 0 ? 1 : 0;
  context->sem = find_substring(copy, length, "SEM", 3) >= 0 ? 1 : 0;
  if (copy != local) allocator->free(allocator, copy, 0, 4);
}

}  // namespace

// Returns nothing, so a failure shows only later: with no context parked, the root is null and the
// status is PARSE_STATUS_ERRORS.
void create_statement_context(void) {
  HostVector *vector = module_host_vector();
  ProcSlots *slots = current_proc_slots();
  if (vector == nullptr || slots == nullptr) return;
  HostAllocator *allocator = vector->allocator;
  auto *context = static_cast<StatementContext *>(
      allocator->alloc(allocator, sizeof(StatementContext), HOST_ALLOC_ZEROED_STATE));
  if (context == nullptr) return;
  slots->statement_context = context;

  void *task = vector->task->task_handle;
  host_env_begin(task);
  host_env_fill(task, &context->session_word);
  context->env_query_a = host_env_query_a(0);
  context->env_query_b = host_env_query_b(0);
  context->env_query_c = host_env_query_c(0);
  host_env_set(0, -2);

  read_debug_flags(vector, context);
}

// A null result can mean a missing context as well as an empty root; statement_context_status
// reports the first case as an error.
void *statement_context_root(void) {
  StatementContext *context = parked_context();
  return context != nullptr ? context->root : nullptr;
}

int statement_context_status(void) {
  StatementContext *context = parked_context();
  /* Without a context nothing was parsed, which the caller must see as an error. */
  return context != nullptr ? int(context->parse_status) : int(PARSE_STATUS_ERRORS);
}
