// The item-record test fixture: session, data, levels set-up and recorders.
#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/model/item_records.h"
#include "front/run/format_pool.h"
#include "front/run/level_registration.h"
#include "host/data/data_library.h"
#include "host/kernel/host_session.h"
#include "host/kernel/kernel.h"
#include "host/levels/levels_instance.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"
#include "host/valueform/valueform_module.h"
#include "items_fixture.h"
#include "platform/mod_catcodes.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>

#include <unistd.h>


namespace items_testing {
namespace fs = std::filesystem;

// Where record_message stores what it sees. SetUp points it at the fixture's list and TearDown
// sets it to null, so a message outside a test is passed on but not stored in a list that may be
// gone.
std::vector<IssuedMessage> *g_messages = nullptr;

namespace {

// The message service as it was before any override. record_message calls it, so it must be set
// before the recorder is installed.
host_message_fn g_real_message = nullptr;

// Stands in for the host's message service: it stores the formatted text and then passes the call
// on, so the routine under test still gets the real service's effects.
void record_message(int catalogue, int number, va_list args) {
  va_list copy;
  // Formatting uses up a va_list, and the real service needs the arguments again afterwards. The
  // copy is spent here and args stays unread.
  va_copy(copy, args);
  const std::string text = vekhost::format_catalogue_message(catalogue, static_cast<std::uint32_t>(number), copy, nullptr);
  va_end(copy);
  if (g_messages != nullptr) g_messages->push_back({catalogue, number, text});
  g_real_message(catalogue, number, args);
}

void load_catalogue_file(const char *file) {
  std::ifstream in(std::string(VEK_CATALOGUE_DIR) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  vekhost::catalogue().load_text(text.str(), file, &error);  // a second copy is refused, which is fine
}

}  // namespace

// The static local runs the lambda on the first call and never again in the process, so SetUp and
// each ServiceOverride can call this freely.
void prepare_process_once() {
  static const bool done = [] {
    for (const char *file : {"978-items.msg", "978-run.msg", "153-data.msg", "210-formats.msg"}) load_catalogue_file(file);
    vekhost::ServiceTables &tables = vekhost::host_session().tables();
    vekhost::data::install_data_services(tables);
    vekhost::install_format_services(tables);
    vekhost::register_levels_module();
    vekhost::register_valueform_module();
    // Read after the installs and before any override, as the ServiceOverride constructor calls
    // this function first. Picking up record_message here would make it call itself without end.
    g_real_message = reinterpret_cast<host_message_fn>(tables.get(host_message_table, host_message_routine));
    return true;
  }();
  (void)done;
}

namespace {

// Returns -1 both for an empty name and for one the data set does not have. set_up therefore fails
// on an unknown item, but takes an unknown FREQ, WEIGHT or GROUP name as a role that is not used.
int variable_number(HostDataSet *data, const std::string &name) {
  int number = -1;
  if (name.empty()) return -1;
  host_find_variable(data, name.data(), static_cast<int>(name.size()), &number, 0);
  return number > 0 ? number : -1;
}

// Bytes a value takes in a row: 8 for a numeric, and for a character variable its length rounded
// up to a multiple of 8, so length 4 takes 8 and length 9 takes 16. The number must be one that
// variable_number found.
int storage_bytes(HostDataSet *data, int number) {
  HostVarInfo *info = nullptr;
  host_describe_variable(data, number, &info);
  return info->type == HOST_VAR_NUMERIC ? 8 : (info->length + 7) / 8 * 8;
}

}  // namespace

ServiceOverride::ServiceOverride(int table, int routine, HostRoutine replacement) : table_(table), routine_(routine) {
  prepare_process_once();  // installing the services later would undo the override
  vekhost::ServiceTables &tables = vekhost::host_session().tables();
  // The old entry is kept for the destructor. Two overrides of the same routine must therefore end
  // in the reverse order of their creation, or the wrong routine is left in the table.
  original_ = tables.get(table, routine);
  tables.set(table, routine, replacement);
}

ServiceOverride::~ServiceOverride() { vekhost::host_session().tables().set(table_, routine_, original_); }

void ItemsTest::SetUp() {
  prepare_process_once();
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(info->test_suite_name()) + "_" + info->name();
  // Names of parameterized tests contain slashes, which would otherwise become further directory
  // levels.
  std::replace(leaf.begin(), leaf.end(), '/', '_');
  // The process number keeps test programs that run at the same time out of each other's files.
  directory_ = fs::temp_directory_path() / ("vek_items_" + std::to_string(::getpid())) / leaf;
  fs::remove_all(directory_);
  fs::create_directories(directory_);
  vekhost::data::clear_libraries();
  std::string error;
  ASSERT_TRUE(vekhost::data::define_library("WORK", directory_, &error)) << error;
  log_ = std::tmpfile();
  vekhost::set_log_stream(log_);

  vekhost::HostSession &session = vekhost::host_session();
  session.begin_step();
  set_module_globals(session.vector(), nullptr);
  state_ = new ProcState{};
  // Lets routines that are not handed the state find it through the step, so this has to follow
  // begin_step.
  session.slots()->proc_state = state_;
  // The zero fill would leave variable number 0 here, while the code tests for -1 to see that a
  // role is not used.
  state_->freq_variable = state_->weight_variable = state_->group_variable = -1;
  messages_.clear();
  g_messages = &messages_;
  message_recorder_ = new ServiceOverride(host_message_table, host_message_routine,
                                          reinterpret_cast<HostRoutine>(&record_message));
}

// Takes things down in the reverse order of their dependence: recorder, BY group, levels, module,
// reader, main pool, data sets, step, state.
void ItemsTest::TearDown() {
  delete message_recorder_;
  g_messages = nullptr;
  end_group();
  LevelsInstance *levels = state_->levels_instance;
  if (levels != nullptr && levels->operations->destroy_levels != nullptr) {
    // set_up keeps no pointer to the format pool, so it has to be fetched from the levels instance
    // before that is destroyed.
    FormatPool *pool = nullptr;
    levels->operations->get_levels_attribute(levels, LEVELS_ATTR_FORMAT_POOL, &pool, 0);
    free_format_pool(&pool);
    levels->operations->destroy_levels(&state_->levels_instance);
  }
  // The instance was made by this module and is destroyed through its operations, so the module
  // may go only after it.
  if (state_->levels_extension != nullptr) state_->levels_extension->head.release_module(state_->levels_extension);
  if (state_->data_reader != nullptr) host_release_reader(state_->data_reader);
  if (state_->main_pool != nullptr) state_->main_pool->pool_destroy(state_->main_pool);
  vekhost::data::close_step_data_sets();
  vekhost::HostSession &session = vekhost::host_session();
  // The slot is emptied before the state is deleted, so the step never holds a dangling pointer.
  session.slots()->proc_state = nullptr;
  session.end_step();
  delete state_;
  state_ = nullptr;
  vekhost::set_log_stream(nullptr);
  if (log_ != nullptr) std::fclose(log_);
  vekhost::data::clear_libraries();
  // The overload with an error code does not throw, so a directory that cannot be removed does not
  // fail the test.
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

void ItemsTest::write_data(const std::string &name, const std::string &csv, const std::string &schema) {
  // The temporary stream closes at the end of the statement, so the file is complete before set_up
  // opens it. Binary mode keeps the line ends as the test wrote them.
  std::ofstream(directory_ / (name + ".csv"), std::ios::binary) << csv;
  if (!schema.empty()) std::ofstream(directory_ / (name + ".schema.json"), std::ios::binary) << schema;
}

// Stops at the first step that fails. What was built by then hangs on state_, where TearDown finds
// and releases it.
bool ItemsTest::set_up(const std::string &name, const Roles &roles) {
  HostKernel *kernel = vekhost::host_kernel();
  state_->pool_manager = kernel;
  const int attributes[3] = {1, 0, 0};
  state_->main_pool = kernel->create_pool(kernel, attributes, nullptr, "VEK MAIN POOL");
  HostDataSet *data = vekhost::data::open_input("WORK." + name);
  if (data == nullptr) return false;
  if (!roles.by.empty()) {
    const vekhost::data::ByVariable by[] = {{roles.by, false}};
    if (!vekhost::data::set_by_variables(data, by, false)) return false;
    state_->options.by_variables = 1;
  }
  state_->options.data = data;
  state_->response_order = roles.order;
  state_->descending = roles.descending;

  const int items = static_cast<int>(roles.items.size());
  state_->item_count = items;
  state_->model_block.item_count = items;
  // What comes from here is zeroed and lives until TearDown destroys the main pool, so it is never
  // freed singly.
  auto alloc = [&](size_t bytes) { return state_->main_pool->pool_alloc(state_->main_pool, bytes, ALLOC_ZEROED); };
  // The extra element stays zero and keeps the request above zero bytes when there are no items.
  state_->item_variable_numbers = static_cast<int *>(alloc(sizeof(int) * (items + 1)));
  entries_ = static_cast<NameEntry *>(alloc(sizeof(NameEntry) * (items + 1)));
  state_->model_block.item_links = static_cast<int *>(alloc(sizeof(int) * (items + 1)));
  for (int i = 0; i < items; ++i) {
    state_->item_variable_numbers[i] = variable_number(data, roles.items[i]);
    if (state_->item_variable_numbers[i] < 0) return false;
    entries_[i].text = roles.items[i].c_str();
    entries_[i].length = static_cast<int>(roles.items[i].size());
    // Without a list each item gets code 5 and flag 1. A list that is given needs an entry for
    // each item, because it is indexed by item.
    entries_[i].code = roles.models.empty() ? 5 : roles.models[static_cast<size_t>(i)];
    entries_[i].flag = roles.default_flags.empty() ? 1 : roles.default_flags[static_cast<size_t>(i)];
  }
  state_->roles.var.count = items;
  state_->roles.var.names = entries_;
  state_->freq_variable = variable_number(data, roles.freq);
  state_->weight_variable = variable_number(data, roles.weight);
  state_->group_variable = variable_number(data, roles.group);
  ModelBlock &block = state_->model_block;
  block.has_freq = state_->freq_variable != -1;
  block.has_weight = state_->weight_variable != -1;
  block.has_group = state_->group_variable != -1;
  if (block.has_group) {
    // The name field is padded with blanks: "g" is stored as g followed by blanks, with its length
    // of 1 kept separately. The name must fit in NAME_FIELD_BYTES.
    std::memset(block.group_var_name, ' ', NAME_FIELD_BYTES);
    std::memcpy(block.group_var_name, roles.group.data(), roles.group.size());
    block.group_var_name_length = static_cast<int>(roles.group.size());
  }

  // The set-up's row layout, format pool, instance, registrations and view.
  int row = 0;
  // The row size must cover each variable registered below. With a FREQ, a one-character GROUP and
  // one numeric item it is 8 + 8 + 8 = 24 bytes.
  if (block.has_freq) row += 8;
  if (block.has_weight) row += 8;
  if (block.has_group) row += storage_bytes(data, state_->group_variable);
  for (int i = 0; i < items; ++i) row += storage_bytes(data, state_->item_variable_numbers[i]);
  state_->registered_row_size = row;
  // FREQ and WEIGHT are used only as numbers and get no format, so this counts the items and the
  // group variable, which comes last in the list.
  const int formatted = items + (block.has_group ? 1 : 0);
  int *numbers = static_cast<int *>(alloc(sizeof(int) * (formatted + 1)));
  for (int i = 0; i < items; ++i) numbers[i] = state_->item_variable_numbers[i];
  if (block.has_group) numbers[items] = state_->group_variable;
  state_->registered_variable_numbers = numbers;
  state_->registered_count = formatted;

  state_->levels_extension = kernel->load_extension(kernel, u"catcodes", 8, 0);
  if (state_->levels_extension == nullptr) return false;
  host_variable_list_op(data, 'F', numbers, formatted);
  int status = 0;
  FormatPool *pool = create_format_pool(data, numbers, formatted, 1, &status);
  if (pool == nullptr) return false;
  LevelsCreationRecord record{};
  record.response_order = roles.order;
  record.row_size = row;
  record.format_pool = pool;
  record.format_entries = format_pool_entries(pool);
  auto *module = reinterpret_cast<CatcodesModule *>(state_->levels_extension);
  state_->levels_instance = module->create_levels(module, &record, 0);
  if (state_->levels_instance == nullptr) {
    // TearDown reaches the format pool only through the instance. With no instance it would never
    // be freed, so it is released here.
    free_format_pool(&pool);
    return false;
  }
  // The two extra places are for FREQ and WEIGHT, which are not in the formatted count.
  host_create_reader(data, formatted + 2, &state_->data_reader);
  LevelVariableDesc desc;
  int offset = 0;
  // One offset runs through all the registrations, giving each variable its place in the row. The
  // items are registered in the order of roles.items, which is how the tests look them up by
  // index.
  if (block.has_freq && register_level_variable(state_->freq_variable, ROLE_FREQ, &desc, &offset) != 0) return false;
  if (block.has_weight && register_level_variable(state_->weight_variable, ROLE_WEIGHT, &desc, &offset) != 0)
    return false;
  for (int i = 0; i < items; ++i)
    if (register_level_variable(state_->item_variable_numbers[i], ROLE_ITEM, &desc, &offset) != 0) return false;
  if (block.has_group && register_level_variable(state_->group_variable, ROLE_GROUP, &desc, &offset) != 0) return false;
  host_ds_end_setup(data);
  host_reader_end_setup(state_->data_reader);
  LevelsInstance *levels = state_->levels_instance;
  if (levels->operations->end_registration(levels) != 0) return false;
  // The levels get their observations through this callback; without it build_item_records ends
  // with LEVELS_STATUS_NO_FEED.
  levels->callbacks->read_observations = read_observations_callback;
  LevelsViewDefinition view{};
  view.name = u"Initial Model";
  // Counted in UTF-16 units: 7 for the first word, 1 for the blank and 5 for the second.
  view.name_length = 13;
  LevelsView *handle = levels->operations->define_view(levels, &view);
  if (handle == nullptr || levels->operations->run_view(levels, handle) != 0) return false;
  // Set only once the view has run, so after a failed set_up the block does not point at
  // half-prepared levels.
  block.levels = levels;
  return true;
}

bool ItemsTest::next_group() {
  // Destroys the previous group's pool before its pointer is replaced. On the first call there is
  // no pool and nothing happens.
  end_group();
  // When the data run out no new pool has been made, so a loop over next_group leaves nothing
  // behind.
  if (host_next_by_group(state_->options.data) == 0) return false;
  const int attributes[3] = {0, 0, 0};
  state_->by_pool = state_->pool_manager->create_pool(state_->pool_manager, attributes, nullptr, "VEK BY POOL");
  LevelsInstance *levels = state_->levels_instance;
  // The levels start their group only after the host has moved to it.
  levels->operations->begin_levels_group(levels);
  return state_->by_pool != nullptr;
}

void ItemsTest::end_group() {
  // Makes a second call harmless, which is needed because tests, next_group and TearDown all call
  // this.
  if (state_ == nullptr || state_->by_pool == nullptr) return;
  state_->by_pool->pool_destroy(state_->by_pool);
  state_->by_pool = nullptr;
  // The records went with the pool, so the pointers to them in the state must be cleared as well.
  clear_group_records(state_);
}

// Keeps the order of issue and any repeats, so comparing with an exact list also proves that no
// other message came.
std::vector<int> ItemsTest::numbers_of(const std::vector<IssuedMessage> &messages) const {
  std::vector<int> numbers;
  for (const IssuedMessage &message : messages) numbers.push_back(message.number);
  return numbers;
}

bool ItemsTest::issued(int number) const { return find(number) != nullptr; }

// Gives the first message with the number. The pointer is into messages_, so it holds only until
// another message is recorded.
const IssuedMessage *ItemsTest::find(int number) const {
  for (const IssuedMessage &message : messages_)
    if (message.number == number) return &message;
  return nullptr;
}

std::string ItemsTest::log_text() const {
  std::fflush(log_);
  // Works as the size because the log is otherwise only appended to, so the position is at its
  // end.
  const long end = std::ftell(log_);
  std::string text(static_cast<std::size_t>(end), '\0');
  std::rewind(log_);
  const std::size_t got = std::fread(text.data(), 1, text.size(), log_);
  text.resize(got);
  // C requires a repositioning between reading and writing the same stream, and this one also
  // makes later lines go on at the end.
  std::fseek(log_, 0, SEEK_END);
  return text;
}

}  // namespace items_testing
