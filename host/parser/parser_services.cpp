// The parser's host services: 31/249 parses, 31/137 gives the parser context,
// 31/236 and 31/121 are the routines the procedure registers, 31/243 reads a
// fixed-width name list, 31/299 fits decimals to a width, and 0/76 registers a
// routine. No exception leaves a service.
#include "host/parser/parser_services.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "host/kernel/service_tables.h"
#include "host/messages/messages.h"
#include "host/parser/grammar_view.h"
#include "host/parser/lexer.h"
#include "host/parser/lr_driver.h"
#include "host/parser/parser_messages.h"
#include "host/parser/tree_builder.h"

namespace vekhost::parser {
namespace {

// The address of an entry is the handle given to the procedure, so an entry must not move or be
// removed while its handle may still be used.
struct RegisteredRoutine {
  void *routine;
  void *task_handle;
  void *module_handle;
};

// State shared by all the parser services through the single instance in host(). The arenas in
// results keep the parse trees alive after parse_statements returns, and data is a borrowed
// pointer that stays null until a source is set.
struct ParserHost {
  std::string text;
  int first_line = 1;
  int first_column = 1;
  DataSource *data = nullptr;
  std::vector<std::unique_ptr<ParseArena>> results;
  std::deque<RegisteredRoutine> routines;  // a deque, so handles stay put
  ParserRoutineCalls calls;
};

ParserHost &host() {
  static ParserHost instance;
  return instance;
}

using ParserRoutine = intptr_t (*)(void *, void *, void *, void *);

// The registered routine behind a handle, or null for a handle this host never gave.
ParserRoutine registered(void *handle) {
  // Compares addresses only and never reads through the handle, so an unknown or null handle
  // simply finds nothing and the caller skips the call.
  for (RegisteredRoutine &r : host().routines)
    if (&r == handle) return reinterpret_cast<ParserRoutine>(r.routine);
  return nullptr;
}

// Largest decimal count, at most this, tried by host_fit_decimals.
constexpr int kMostDecimals = 15;

// Service entry around parse_statements: null arguments give the error status at once, and an
// exception is logged and turned into the same status.
int parse_service(void *grammar, void *context, int debug_flags, void *, int, int) {
  if (grammar == nullptr || context == nullptr) return PARSE_STATUS_ERRORS;
  try {
    return parse_statements(*static_cast<StatementGrammar *>(grammar), *static_cast<StatementContext *>(context),
                            debug_flags);
  } catch (const std::exception &e) {
    log_message(HOST_CATALOGUE_PARSER, MSG_INTERNAL, e.what());
  } catch (...) {
    log_message(HOST_CATALOGUE_PARSER, MSG_INTERNAL, "unexpected failure");
  }
  // An exception may come after the context was partly filled, so the root is cleared and no
  // caller sees a tree beside the error status.
  StatementContext *c = static_cast<StatementContext *>(context);
  c->root = nullptr;
  c->parse_status = PARSE_STATUS_ERRORS;
  return PARSE_STATUS_ERRORS;
}

void *parser_context_service(void) { return &host(); }

// The two routines only count their calls; parser_routine_calls hands the counts out.
intptr_t routine_a_service(void *, void *, void *, void *) {
  ++host().calls.routine_a;
  return 0;
}

intptr_t routine_b_service(void *, void *, void *, void *) {
  ++host().calls.routine_b;
  return 0;
}

// Index counts from 0. The result points into the blank-padded field of the list and has no
// terminating zero, so the caller must use the length. With width 32, item 2 starts at byte 64.
const char *name_list_item_service(const HostParseList *list, int index, int *length) {
  if (list == nullptr || index < 0 || index >= list->count) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  if (length != nullptr) *length = list->lengths[index];
  return list->texts + size_t(index) * size_t(list->width);
}

// Tries 0, 1, 2 and more decimals until the text gets wider than the width. For 3.14159 and width
// 5, "3.142" fits and "3.1416" does not, so the result is 3. A value too wide even without
// decimals gives 0.
int fit_decimals_service(double value, int width) {
  char text[64];
  int best = 0;
  for (int decimals = 0; decimals <= kMostDecimals; ++decimals) {
    // snprintf returns the full length even if the buffer cuts the text, so the comparison with
    // the width holds for very long numbers too.
    int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (n < 0 || n > width) break;
    best = decimals;
  }
  return best;
}

// Returns 0 on success and 1 on a null argument or a failed insertion; the handle is written only
// on success.
int register_routine_service(void *routine, void **handle, void *task_handle, void *module_handle) {
  if (routine == nullptr || handle == nullptr) return 1;
  try {
    host().routines.push_back({routine, task_handle, module_handle});
    *handle = &host().routines.back();
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace

// The lexer reads this text through a view, so it must not be replaced while a parse is running.
void set_statement_source(std::string text, int first_line, int first_column) {
  host().text = std::move(text);
  host().first_line = first_line;
  host().first_column = first_column;
}

void set_data_source(DataSource *source) { host().data = source; }

// Every root left in a context by an earlier parse points into these arenas and dangles after this
// call.
void release_parse_results() { host().results.clear(); }

ParserRoutineCalls parser_routine_calls() { return host().calls; }

int parse_statements(const StatementGrammar &grammar, StatementContext &context, int debug_flags) {
  // The context starts out as failed, so the early return for an unusable grammar already leaves
  // the right answer.
  context.root = nullptr;
  context.parse_status = PARSE_STATUS_ERRORS;
  GrammarView view(grammar);
  std::string why;
  if (!view.check(&why)) {
    log_message(HOST_CATALOGUE_PARSER, MSG_INTERNAL, ("unusable grammar: " + why).c_str());
    return context.parse_status;
  }
  if (ParserRoutine b = registered(grammar.routine_b_handle))
    b(const_cast<StatementGrammar *>(&grammar), &context, nullptr, nullptr);

  ParserHost &h = host();
  // The arena is stored with the host before parsing starts, because the builder fills it and the
  // tree must live until release_parse_results.
  h.results.push_back(std::make_unique<ParseArena>());
  Lexer lexer(view, h.text, h.first_line, h.first_column);
  lexer.skip_word("PROC");
  TreeBuilder builder(*h.results.back(), h.data != nullptr ? h.data : &data_layer_source(),
                      (debug_flags & STATEMENT_DEBUG_SEM) != 0);
  LrDriver driver(view, lexer, builder, (debug_flags & STATEMENT_DEBUG_SYN) != 0);
  const int failed = driver.parse_all();
  context.root = builder.root();
  // Three separate causes: statements the driver rejected, errors the builder recorded in
  // statements that did parse, and no committed PROC statement to serve as root. The root may be
  // set even when the status reports errors.
  const bool errors = failed > 0 || builder.had_errors() || context.root == nullptr;
  if (builder.statement_count() == 0) log_message(HOST_CATALOGUE_PARSER, MSG_NO_STATEMENTS);
  context.parse_status = errors ? int16_t(PARSE_STATUS_ERRORS) : int16_t(0);

  if (ParserRoutine a = registered(grammar.routine_a_handle))
    a(const_cast<StatementGrammar *>(&grammar), &context, context.root, nullptr);
  return context.parse_status;
}

}  // namespace vekhost::parser

namespace vekhost {

void install_parser_services(ServiceTables &tables) {
  using namespace parser;
  VEK_INSTALL_SERVICE(tables, host_parse_statements, parse_service);
  VEK_INSTALL_SERVICE(tables, host_parser_context, parser_context_service);
  VEK_INSTALL_SERVICE(tables, host_parser_routine_a, routine_a_service);
  VEK_INSTALL_SERVICE(tables, host_parser_routine_b, routine_b_service);
  VEK_INSTALL_SERVICE(tables, host_name_list_item, name_list_item_service);
  VEK_INSTALL_SERVICE(tables, host_fit_decimals, fit_decimals_service);
  VEK_INSTALL_SERVICE(tables, host_register_routine, register_routine_service);
}

}  // namespace vekhost
