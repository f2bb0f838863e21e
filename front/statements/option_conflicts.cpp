/* What the step ignores: the SCORE statement, which has no effect (message 1438),
   and with INMODEL= the model statements (message 1427) and the PROC options whose
   values the input model supplies. */
#include "front/host_calls/host_calls.h"
#include "front/statements/find_statement.h"
#include "front/statements/option_reading.h"
#include "front/statements/statement_messages.h"

namespace {

struct IgnoredStatement {
  const char *keyword;      /* 8 bytes, blank-padded, as the node carries it */
  const char *alias;        /* a second keyword of the same statement, or null */
  const char *name;         /* as the message names it */
  int name_length;
};

/* In the order the messages are issued. VARIABLE is the VAR statement under its
   longer keyword; it is ignored the same way and deserves the same note. */
const IgnoredStatement kIgnored[] = {
    {"VAR     ", "VARIABLE", "VAR", 3},      {"VARIANCE", nullptr, "VARIANCE", 8},
    {"FACTOR  ", nullptr, "FACTOR", 6},      {"COV     ", nullptr, "COV", 3},
    {"MEAN    ", nullptr, "MEAN", 4},        {"GROUP   ", nullptr, "GROUP", 5},
    {"MODEL   ", nullptr, "MODEL", 5},       {"EQUALITY", "EQCON   ", "EQUALITY", 8},
};

}  // namespace

void report_statements_ignored_with_inmodel(StatementNode *proc) {
  StatementNode *first = proc != nullptr ? proc->next : nullptr;
  for (const IgnoredStatement &statement : kIgnored) {
    StatementNode *found = nullptr;
    const bool present = find_statement(statement.keyword, first, &found) != 0 ||
                         (statement.alias != nullptr && find_statement(statement.alias, first, &found) != 0);
    if (present)
      host_message(PROC_MESSAGE_CATALOGUE, MSG_INMODEL_STATEMENT_IGNORED, statement.name_length, statement.name);
  }
}

void note_inmodel_conflict(const ProcState *state, bool given, int message) {
  if (state->options.inmodel != nullptr && given) host_message(PROC_MESSAGE_CATALOGUE, message);
}

void note_score_statement(StatementNode *proc) {
  StatementNode *found = nullptr;
  if (proc != nullptr && find_statement("SCORE   ", proc->next, &found) != 0)
    host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORE_STATEMENT_IGNORED);
}
