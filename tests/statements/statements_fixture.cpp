// The statement tests' fixture: host services, WORK library, message recorder,
// parsing with the procedure's grammar.
#include "tests/statements/statements_fixture.h"

#include <cstdarg>
#include <fstream>
#include <sstream>

#include "front/host_calls/module_globals.h"
#include "host/data/data_library.h"
#include "host/kernel/host_session.h"
#include "host/kernel/service_tables.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"
#include "host/parser/parser_services.h"

// Declared extern because a const object at namespace scope would otherwise have internal linkage;
// the definition lives in the procedure's own code.
extern "C" const StatementGrammar statement_grammar_template;

namespace statements_test {
namespace {

// Points at the message list only while a test is running, and is null before SetUp and after
// TearDown.
std::vector<Message> *recorded = nullptr;

// Takes the place of the host_message service. The text is built from the loaded catalogues, so
// tests can check the wording as well as the number; the level is formatted but not kept.
void record_message(int catalogue, int number, va_list args) {
  vekhost::MessageLevel level{};
  std::string text = vekhost::format_catalogue_message(catalogue, static_cast<std::uint32_t>(number), args, &level);
  if (recorded != nullptr) recorded->push_back({catalogue, number, std::move(text)});
}

std::vector<Message> &messages() {
  static std::vector<Message> all;
  return all;
}

const int kPoolAttributes[3] = {1, 0, 0};

}  // namespace

// The test framework calls this once per test suite, but the catalogue is shared by the whole
// process, so a static flag keeps the files from being loaded again. The flag is set only after
// both files have loaded; a failed load returns early and the next suite tries again.
void StatementsTest::SetUpTestSuite() {
  static bool loaded = false;
  if (loaded) return;
  // Only the catalogues of these steps: other areas' files are not this test's concern.
  for (const char *file : {"978-options.msg", "978-roles.msg"}) {
    std::ifstream in(std::string(VEK_CATALOGUE_DIR) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    ASSERT_TRUE(vekhost::catalogue().load_text(text.str(), file, &error)) << error;
  }
  loaded = true;
}

void StatementsTest::SetUp() {
  log_ = std::tmpfile();
  vekhost::set_log_stream(log_);
  directory_ = std::filesystem::temp_directory_path() /
               ("vek_statements_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Removes what an interrupted run may have left under the same name, so that a test sees only
  // the data sets it writes.
  std::filesystem::remove_all(directory_);
  std::filesystem::create_directories(directory_);
  std::string error;
  ASSERT_TRUE(vekhost::data::define_library("WORK", directory_, &error)) << error;

  vekhost::HostSession &session = vekhost::host_session();
  session.begin_step();
  vekhost::ServiceTables &tables = session.tables();
  vekhost::data::install_data_services(tables);
  vekhost::install_parser_services(tables);
  // Installed after the two groups of services, so that neither can replace the recorder.
  VEK_INSTALL_SERVICE(tables, host_message, record_message);
  set_module_globals(session.vector(), nullptr);
  vekhost::parser::set_data_source(nullptr);

  messages().clear();
  recorded = &messages();
  reset_state();
  ASSERT_NE(state_.main_pool, nullptr);
}

// Also called by SetUp, when the pool is still null. Recorded messages stay; a test that loops
// over cases clears them itself.
void StatementsTest::reset_state() {
  // As between steps: the parse and the step's data sets go.
  vekhost::parser::release_parse_results();
  vekhost::data::close_step_data_sets(true);
  // The pool must go before the state is zeroed, since state_ holds the only pointer to it here.
  if (state_.main_pool != nullptr) state_.main_pool->pool_destroy(state_.main_pool);
  state_ = ProcState{};
  HostKernel *kernel = vekhost::host_session().vector()->kernel;
  state_.main_pool = kernel->create_pool(kernel, kPoolAttributes, nullptr, "statements test pool");
  // The zero fill would otherwise leave graphics switched off.
  state_.graphics_available = 1;
}

// Recording stops first, so messages issued during the clean-up are dropped. The log stream is
// detached before its file is closed, so nothing can write to a closed file.
void StatementsTest::TearDown() {
  recorded = nullptr;
  if (state_.main_pool != nullptr) state_.main_pool->pool_destroy(state_.main_pool);
  vekhost::parser::release_parse_results();
  vekhost::data::close_step_data_sets(true);
  vekhost::host_session().end_step();
  vekhost::data::clear_libraries();
  std::filesystem::remove_all(directory_);
  vekhost::set_log_stream(nullptr);
  if (log_ != nullptr) std::fclose(log_);
}

void StatementsTest::write_data_set(const std::string &name, const std::string &csv) const {
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  // An existing file of that name is overwritten.
  std::ofstream(directory_ / (name + ".csv")) << csv;
}

bool StatementsTest::parse(const std::string &statements) {
  vekhost::parser::set_statement_source(statements, 1);
  StatementContext context{};
  const int status = vekhost::parser::parse_statements(statement_grammar_template, context, 0);
  // Stored even when parsing fails, so the tree may be null after a false result.
  state_.parse_tree = context.root;
  return status == 0 && context.root != nullptr;
}

std::vector<int> StatementsTest::numbers(int catalogue) const {
  std::vector<int> out;
  for (const Message &m : messages())
    if (m.catalogue == catalogue) out.push_back(m.number);
  return out;
}

bool StatementsTest::issued(int number, int catalogue) const { return find(number, catalogue) != nullptr; }

// Returns the first match in order of issue. The pointer goes into the recorder's vector and is
// valid only until another message is recorded or the list is cleared.
const Message *StatementsTest::find(int number, int catalogue) const {
  for (const Message &m : messages())
    if (m.catalogue == catalogue && m.number == number) return &m;
  return nullptr;
}

void StatementsTest::clear_messages() { messages().clear(); }

// Returns copies, so the result outlasts later messages and clear_messages, unlike the pointer
// from find.
std::vector<Message> StatementsTest::all(int number, int catalogue) const {
  std::vector<Message> out;
  for (const Message &m : messages())
    if (m.catalogue == catalogue && m.number == number) out.push_back(m);
  return out;
}

std::vector<std::string> StatementsTest::names(const RoleList &list) const {
  std::vector<std::string> out;
  // Built from pointer and length, because the packed names have no terminator between them.
  for (int i = 0; i < list.count; ++i) out.emplace_back(list.names[i].text, static_cast<size_t>(list.names[i].length));
  return out;
}

}  // namespace statements_test
