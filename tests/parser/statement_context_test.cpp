// The procedure's statement routines against a test host: the StatementContext
// with the DEBUG flags, the grammar record, and run_host_parser's registration of
// the parser routines, its debug flags and the parse it asks for.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/statements/host_parser_run.h"
#include "front/statements/statement_context.h"
#include "front/statements/statement_grammar.h"
#include "host/kernel/service_tables.h"
#include "host/parser/parser_services.h"
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

// What the test host's services saw.
struct HostRecord {
  std::optional<std::string> debug;  // the DEBUG option's text; nullopt when unset
  int debug_length = -1;             // length the host reports; -1 for the text's size
  std::vector<std::pair<size_t, int>> allocations;  // size, flags
  int frees = 0;
  // The refused request is still entered in allocations, because test_alloc records before it
  // looks at this switch.
  bool fail_allocation = false;
  int upcase_mb_calls = 0;
  std::vector<std::pair<int, int>> messages;  // catalogue, number
  std::vector<int> return_codes;
  int registrations = 0;
  std::vector<void *> registration_tasks;
  bool fail_registration = false;
  std::vector<int> parse_flags;
  // When set, parse_statements notes the flags and answers 0 without entering the real parser, so
  // a test of the flags needs no statement source.
  bool fake_parse = false;
};
// The services below are plain functions without a fixture argument, so they report through this
// global. SetUp resets it, and tests that loop over cases reset it again for each case.
HostRecord g_host;

// Blocks come from calloc whatever the flags say, so test_free and the tests release them with
// std::free.
void *test_alloc(HostAllocator *, size_t size, int flags) {
  g_host.allocations.push_back({size, flags});
  if (g_host.fail_allocation) return nullptr;
  void *block = std::calloc(1, size);
  return block;
}
void test_free(HostAllocator *, void *block, int, int) {
  ++g_host.frees;
  std::free(block);
}

// The returned pointer refers to the string inside g_host, so it holds only until g_host.debug is
// assigned again. The length may be set apart from the text: "SEMSYN" with debug_length 3 is
// reported as three characters, though all six are in memory.
const char *option_text(const char *name, int *length) {
  if (std::strcmp(name, "DEBUG") != 0 || !g_host.debug) {
    *length = 0;
    return nullptr;
  }
  *length = g_host.debug_length >= 0 ? g_host.debug_length : int(g_host.debug->size());
  return g_host.debug->data();
}
intptr_t env_begin(void *) { return 0; }
// Writes a single word at the start of the caller's block; the context test looks for this 44 in
// session_word.
void env_fill(void *, void *block) { *static_cast<intptr_t *>(block) = 44; }
// The three queries answer with different values, so a result stored in the wrong context field
// shows up.
intptr_t env_a(int) { return 11; }
intptr_t env_b(int) { return 22; }
intptr_t env_c(int) { return 33; }
intptr_t env_set(int, int) { return 0; }
// Upcases in place, exactly length bytes. The cast to unsigned char is needed because toupper is
// undefined for negative values other than EOF, which plain char can hold for bytes above 127.
void upcase_mb(char *buffer, int length) {
  ++g_host.upcase_mb_calls;
  for (int i = 0; i < length; ++i) buffer[i] = char(std::toupper(static_cast<unsigned char>(buffer[i])));
}
void message(int catalogue, int number, va_list) { g_host.messages.push_back({catalogue, number}); }
void set_rc(int code, int) { g_host.return_codes.push_back(code); }

// The parser's own routine, read from the service table in SetUp before the recording wrapper
// takes its entry.
host_register_routine_fn g_real_register = nullptr;
// The attempt and its task are recorded before the failure switch, so refused registrations count
// too. A refusal returns 1 and leaves *handle as it was, which is why the failure test can expect
// null handles in the grammar.
int register_routine(void *routine, void **handle, void *task, void *module) {
  ++g_host.registrations;
  g_host.registration_tasks.push_back(task);
  if (g_host.fail_registration) return 1;
  return g_real_register(routine, handle, task, module);
}
host_parse_statements_fn g_real_parse = nullptr;
int parse_statements(void *grammar, void *context, int flags, void *argument, int a, int b) {
  g_host.parse_flags.push_back(flags);
  if (g_host.fake_parse) return 0;
  return g_real_parse(grammar, context, flags, argument, a, b);
}

// Builds a small host around the code under test: real parser services wrapped by recorders, fake
// services for the rest, and the chain of records from the vector through task and step to the
// slots where the context is parked.
class FrontStatements : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    g_host = HostRecord{};
    // The real services must be installed first and their two pointers saved before the wrappers
    // replace them. Saved after the replacement, each pointer would name its own wrapper, which
    // would then call itself without end.
    vekhost::install_parser_services(tables_);
    g_real_register = reinterpret_cast<host_register_routine_fn>(tables_.get(0, 76));
    g_real_parse = reinterpret_cast<host_parse_statements_fn>(tables_.get(31, 249));
    VEK_INSTALL_SERVICE(tables_, host_register_routine, register_routine);
    VEK_INSTALL_SERVICE(tables_, host_parse_statements, parse_statements);
    VEK_INSTALL_SERVICE(tables_, host_get_option_text, option_text);
    VEK_INSTALL_SERVICE(tables_, host_env_begin, env_begin);
    VEK_INSTALL_SERVICE(tables_, host_env_fill, env_fill);
    VEK_INSTALL_SERVICE(tables_, host_env_query_a, env_a);
    VEK_INSTALL_SERVICE(tables_, host_env_query_b, env_b);
    VEK_INSTALL_SERVICE(tables_, host_env_query_c, env_c);
    VEK_INSTALL_SERVICE(tables_, host_env_set, env_set);
    VEK_INSTALL_SERVICE(tables_, host_upcase_mb, upcase_mb);
    VEK_INSTALL_SERVICE(tables_, host_message, message);
    VEK_INSTALL_SERVICE(tables_, host_set_rc, set_rc);
    // Single-byte upcase table, one entry per byte value; the multi-byte test takes the other
    // path, through host_upcase_mb.
    for (int c = 0; c < 256; ++c) upcase_[c] = static_cast<unsigned char>(std::toupper(c));
    allocator_.alloc = test_alloc;
    allocator_.free = test_free;
    // context() reads the same slots_ that the code reaches through the vector, the task and the
    // step, so a parked context is visible to the tests without a further call.
    step_.slots = &slots_;
    task_.step = &step_;
    task_.task_handle = &task_;
    vector_.service_tables = tables_.tables();
    vector_.used_flags = tables_.used_flags();
    vector_.task = &task_;
    vector_.allocator = &allocator_;
    vector_.upcase_table = upcase_;
    vector_.locale_info = &locale_;
    set_module_globals(&vector_, &module_);
  }
  void TearDown() override {
    // The parked context came from test_alloc, so it is released here; freeing null is harmless
    // for tests that created none. The globals are then cleared because they point into this
    // fixture, which is about to be destroyed.
    std::free(slots_.statement_context);
    set_module_globals(nullptr, nullptr);
    ParserTest::TearDown();
  }
  StatementContext *context() { return static_cast<StatementContext *>(slots_.statement_context); }

  vekhost::ServiceTables tables_;
  HostVector vector_{};
  TaskRecord task_{};
  StepRecord step_{};
  ProcSlots slots_{};
  HostAllocator allocator_{};
  HostLocaleInfo locale_{};
  unsigned char upcase_[256];
  int module_ = 0;
};

TEST_F(FrontStatements, ContextIsParkedZeroFilledWithTheSessionValues) {
  create_statement_context();
  ASSERT_NE(context(), nullptr);
  // A single allocation, the context itself: with DEBUG unset no temporary block is asked for.
  ASSERT_EQ(g_host.allocations.size(), 1u);
  EXPECT_EQ(g_host.allocations[0], (std::pair<size_t, int>{224, 0x3006}));
  EXPECT_EQ(context()->env_query_a, 11);
  EXPECT_EQ(context()->env_query_b, 22);
  EXPECT_EQ(context()->env_query_c, 33);
  EXPECT_EQ(context()->session_word, 44);
  EXPECT_EQ(context()->root, nullptr);
  EXPECT_EQ(context()->parse_status, 0);
  EXPECT_EQ(context()->syn, 0);
  EXPECT_EQ(context()->sem, 0);
}

TEST_F(FrontStatements, DebugOptionText) {
  // 250 characters with the word in the last three, so a copy cut short before the end would miss
  // it.
  const std::string long_text = std::string(247, ' ') + "syn";
  struct Case {
    const char *name;
    std::optional<std::string> text;
    // -1 lets option_text report the text's own size. The two cases with an embedded NUL use the
    // two-argument string constructor, since a plain literal would end at the NUL.
    int length;
    int syn, sem;
  } const cases[] = {
      {"unset", std::nullopt, -1, 0, 0},
      {"empty", std::string(), -1, 0, 0},
      {"blanks", std::string("    "), -1, 0, 0},
      {"lower case", std::string("syn"), -1, 1, 0},
      {"both", std::string("SEMSYN"), -1, 1, 1},
      {"sem only", std::string("sem"), -1, 0, 1},
      {"inside a longer word", std::string("xSyNx,other"), -1, 1, 0},
      {"split", std::string("SY N SE M"), -1, 0, 0},
      {"NUL first", std::string("\0SYN", 4), 4, 0, 0},
      {"NUL after", std::string("SEM\0SYN", 7), 7, 0, 1},
      {"length shorter than the text", std::string("SEMSYN"), 3, 0, 1},
      {"longer than the buffer", long_text, -1, 1, 0},
  };
  // SYN and SEM are looked for anywhere in the upcased text, up to the reported length or the
  // first NUL. So "xSyNx,other" sets syn, "SY N SE M" sets neither, "SEM\0SYN" sets only sem
  // although seven characters are reported, and "SEMSYN" with length 3 also sets only sem.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case parks a new context in the same slot, so the previous one is released first. On
    // the first pass the slot is null.
    std::free(slots_.statement_context);
    g_host = HostRecord{};
    g_host.debug = c.text;
    g_host.debug_length = c.length;
    create_statement_context();
    ASSERT_NE(context(), nullptr);
    EXPECT_EQ(context()->syn, c.syn);
    EXPECT_EQ(context()->sem, c.sem);
  }
}

TEST_F(FrontStatements, LongDebugTextGoesThroughATemporaryBlock) {
  g_host.debug = std::string(300, 'x') + "sem";
  create_statement_context();
  EXPECT_EQ(context()->sem, 1);
  // The context is the first request and the text's block the second: 300 + 3 = 303 bytes. The one
  // free is for that block, while the context stays parked.
  ASSERT_EQ(g_host.allocations.size(), 2u);
  EXPECT_EQ(g_host.allocations[1], (std::pair<size_t, int>{303, 0x3006}));
  EXPECT_EQ(g_host.frees, 1);
}

TEST_F(FrontStatements, MultiByteSessionUpcasesThroughTheHost) {
  // Only the address matters: a non-null multibyte_text together with multibyte_active selects the
  // host's upcasing. The one call expected below covers the whole text.
  static char text_object;
  locale_.multibyte_text = &text_object;
  locale_.multibyte_active = 1;
  g_host.debug = "sem";
  create_statement_context();
  EXPECT_EQ(g_host.upcase_mb_calls, 1);
  EXPECT_EQ(context()->sem, 1);
}

TEST_F(FrontStatements, GrammarIsAFreshCopyOfTheTemplate) {
  StatementGrammar *grammar = build_statement_grammar();
  ASSERT_NE(grammar, nullptr);
  EXPECT_EQ(g_host.allocations.back(), (std::pair<size_t, int>{sizeof(StatementGrammar), 0x2004}));
  EXPECT_EQ(std::memcmp(grammar, &statement_grammar_template, sizeof(StatementGrammar)), 0);
  std::free(grammar);
  // From here the allocator refuses. The list of return codes must then hold 1016 alone, which
  // also shows that the successful build above set none.
  g_host.fail_allocation = true;
  EXPECT_EQ(build_statement_grammar(), nullptr);
  EXPECT_EQ(g_host.return_codes, std::vector<int>{1016});
}

TEST_F(FrontStatements, RunRegistersRoutinesOnceAndParses) {
  create_statement_context();
  StatementGrammar *grammar = build_statement_grammar();
  vekhost::parser::set_statement_source("vek data=items; var a1-a3;");
  // The call counters are compared as differences, so calls made earlier in the same process do
  // not matter.
  const vekhost::parser::ParserRoutineCalls before = vekhost::parser::parser_routine_calls();
  run_host_parser(grammar, nullptr);
  EXPECT_EQ(g_host.registrations, 2);
  EXPECT_NE(grammar->routine_a_handle, nullptr);
  EXPECT_NE(grammar->routine_b_handle, nullptr);
  EXPECT_NE(grammar->parser_context, nullptr);
  ASSERT_NE(statement_context_root(), nullptr) << log();
  EXPECT_EQ(statement_context_status(), 0);
  EXPECT_EQ(dump(static_cast<const ParseTree *>(statement_context_root())),
            "VEK\n  8: data WORK.ITEMS\nVAR\n  1: vars 2 3 4\n");
  // The host called both registered routines, which reached their services.
  const vekhost::parser::ParserRoutineCalls after = vekhost::parser::parser_routine_calls();
  EXPECT_EQ(after.routine_a - before.routine_a, 1);
  EXPECT_EQ(after.routine_b - before.routine_b, 1);
  // The grammar now holds both handles, so a second run with the same record registers nothing
  // more and the count stays at 2.
  run_host_parser(grammar, nullptr);
  EXPECT_EQ(g_host.registrations, 2);
  std::free(grammar);
}

TEST_F(FrontStatements, FailedRegistrationIsReportedAndTheParseStillRuns) {
  create_statement_context();
  StatementGrammar *grammar = build_statement_grammar();
  g_host.fail_registration = true;
  vekhost::parser::set_statement_source("vek data=items;");
  run_host_parser(grammar, nullptr);
  EXPECT_EQ(grammar->routine_a_handle, nullptr);
  EXPECT_EQ(grammar->routine_b_handle, nullptr);
  // Two messages and two codes: the second registration is still tried after the first has failed,
  // and each failure is reported by itself.
  EXPECT_EQ(g_host.messages, (std::vector<std::pair<int, int>>{{129, 54}, {129, 54}}));
  EXPECT_EQ(g_host.return_codes, (std::vector<int>{1012, 1012}));
  EXPECT_NE(statement_context_root(), nullptr);
  std::free(grammar);
}

// The task handle given with the registration: the current task when the host has
// one, else the running task's owner, where the link 1 and a missing owner both
// mean the running task itself.
TEST_F(FrontStatements, RegistrationUsesTheRunningTask) {
  TaskRecord owner{}, current{};
  // Each record's handle is its own address, so the task passed to the registration can be
  // compared directly with the expected record.
  owner.task_handle = &owner;
  current.task_handle = &current;
  TaskRecord *current_pointer = &current;
  struct Case {
    const char *name;
    TaskRecord **current_task;
    TaskRecord *link;
    void *expected;
  } const cases[] = {
      {"current task", &current_pointer, &owner, &current},
      {"owner", nullptr, &owner, &owner},
      {"link 1", nullptr, reinterpret_cast<TaskRecord *>(1), &task_},
      {"top task", nullptr, nullptr, &task_},
  };
  create_statement_context();
  vekhost::parser::set_statement_source("vek data=items;");
  // The first case sets an owner as well as a current task, which shows that the current task
  // wins.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_host.registration_tasks.clear();
    vector_.current_task = c.current_task;
    task_.owner = c.link;
    // A new grammar for each case, because one that already holds its handles would not be
    // registered again and no task would be recorded.
    StatementGrammar *grammar = build_statement_grammar();
    run_host_parser(grammar, nullptr);
    EXPECT_EQ(g_host.registration_tasks, (std::vector<void *>{c.expected, c.expected}));
    std::free(grammar);
  }
}

TEST_F(FrontStatements, DebugFlagsReachTheParse) {
  struct Case {
    const char *debug;
    int flags;
  } const cases[] = {{"", 0}, {"sem", 1}, {"syn", 2}, {"syn,sem", 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.debug);
    std::free(slots_.statement_context);
    g_host = HostRecord{};
    // Set after the reset above, which would otherwise switch it off again. The flags add up: sem
    // gives 1, syn gives 2, both give 3.
    g_host.fake_parse = true;
    g_host.debug = std::string(c.debug);
    create_statement_context();
    StatementGrammar *grammar = build_statement_grammar();
    run_host_parser(grammar, nullptr);
    EXPECT_EQ(g_host.parse_flags, std::vector<int>{c.flags});
    std::free(grammar);
  }
}

TEST_F(FrontStatements, WithoutAGrammarNothingIsParsedAndTheStatusSaysSo) {
  // The context is needed even without a grammar, since the error status read below is kept in it.
  create_statement_context();
  EXPECT_NE(run_host_parser(nullptr, nullptr), 0);
  EXPECT_TRUE(g_host.parse_flags.empty());
  EXPECT_EQ(statement_context_status(), PARSE_STATUS_ERRORS);
}

}  // namespace
}  // namespace parser_test
