/* run_host_parser: registers the two parser routines with the host once per
   grammar record, fetches the parser context, and has the host parse the step's
   statements into the StatementContext. */
#include "front/statements/host_parser_run.h"

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/host_calls/return_codes.h"
#include "platform/statement_records.h"

namespace {

/* A task link of this value means the task record itself. */
TaskRecord *const kSelfLink = reinterpret_cast<TaskRecord *>(1);

TaskRecord *running_task(HostVector *vector) {
  if (vector->current_task != nullptr && *vector->current_task != nullptr) return *vector->current_task;
  TaskRecord *link = vector->task->owner;
  /* A task without an owner is the top one. */
  return link == kSelfLink || link == nullptr ? vector->task : link;
}

void register_routine(void *routine, void **handle, TaskRecord *task) {
  if (*handle != nullptr) return;
  if (host_register_routine(routine, handle, task->task_handle, module_handle()) != 0) {
    host_message(HOST_CATALOGUE_PARSER, 54);
    host_set_rc(RC_PARSER_SETUP, 0);
    *handle = nullptr;
  }
}

}  // namespace

int run_host_parser(StatementGrammar *grammar, void *argument) {
  HostVector *vector = module_host_vector();
  ProcSlots *slots = current_proc_slots();
  auto *context = slots != nullptr ? static_cast<StatementContext *>(slots->statement_context) : nullptr;
  if (grammar == nullptr || context == nullptr) {
    if (context != nullptr) context->parse_status = PARSE_STATUS_ERRORS;
    return 1;
  }
  TaskRecord *task = running_task(vector);
  register_routine(reinterpret_cast<void *>(&host_parser_routine_b), &grammar->routine_b_handle, task);
  register_routine(reinterpret_cast<void *>(&host_parser_routine_a), &grammar->routine_a_handle, task);
  if (grammar->parser_context == nullptr) grammar->parser_context = host_parser_context();

  const int debug_flags = (context->sem ? STATEMENT_DEBUG_SEM : 0) | (context->syn ? STATEMENT_DEBUG_SYN : 0);
  return host_parse_statements(grammar, context, debug_flags, argument, 0, 0);
}
