/* build_statement_grammar: a fresh StatementGrammar per run, copied from the
   template that lalrgen generates from front/statements/statement_grammar.grammar. */
#include "front/statements/statement_grammar.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/host_calls/return_codes.h"
#include "platform/statement_records.h"

// Gives each call its own allocated copy of the generated grammar, so that a run works on the copy
// and the const template stays as it is.
extern "C" const StatementGrammar statement_grammar_template;

StatementGrammar *build_statement_grammar(void) {
  HostVector *vector = module_host_vector();
  HostAllocator *allocator = vector->allocator;
  auto *grammar = static_cast<StatementGrammar *>(allocator->alloc(allocator, sizeof(StatementGrammar), HOST_ALLOC_GRAMMAR));
  // The return code is set here, so a caller that gets null need not report the lack of memory
  // again.
  if (grammar == nullptr) {
    host_set_rc(RC_OUT_OF_MEMORY, 0);
    return nullptr;
  }
  std::memcpy(grammar, &statement_grammar_template, sizeof(StatementGrammar));
  return grammar;
}
