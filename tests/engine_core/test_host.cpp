// The engine-core test host: kernel wrappers that inject failures and count live
// pools, blocks, modules and table sets; fake minsolve and loadrot modules; the
// recording journal.
#include "tests/engine_core/test_host.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "common/kernel_context.h"
#include "host/kernel/kernel.h"
#include "host/kernel/module_registry.h"
#include "host/modules/engine_modules.h"
#include "platform/mod_gridstore.h"

namespace enginetest {
namespace {

// The host that the plain functions below consult, since function pointers carry no object. It is
// set and cleared by TestHost, so one host can be active at a time.
TestHost *g_host = nullptr;
// The live counts are process-wide and are not reset with a new host; only g_allocations is.
int g_live_pools = 0;
long long g_live_blocks = 0;
int g_allocations = 0;
int g_live_table_sets = 0;

// A pool that forwards to a kernel pool and counts its blocks.
struct CountingPool {
  // Must stay first: the engine holds a pointer to api, and the functions below cast it back to
  // CountingPool.
  HostPool api;
  HostPool *inner;
  // Blocks not yet freed, needed to correct the live count when the pool is destroyed with blocks
  // still in it.
  std::set<void *> blocks;
};

void *counting_alloc(HostPool *pool, size_t bytes, unsigned flags) {
  auto *self = reinterpret_cast<CountingPool *>(pool);
  // Refused requests are numbered too. The index starts at 0, so the default fail_allocation of -1
  // never matches.
  const int n = g_allocations++;
  if (g_host != nullptr && n == g_host->faults.fail_allocation) return nullptr;
  void *block = self->inner->pool_alloc(self->inner, bytes, flags);
  if (block != nullptr) {
    self->blocks.insert(block);
    ++g_live_blocks;
  }
  return block;
}

void counting_free(HostPool *pool, void *block) {
  auto *self = reinterpret_cast<CountingPool *>(pool);
  // A null or unknown pointer is not in the set and leaves the count alone, but is still passed on
  // to the inner pool.
  if (self->blocks.erase(block) != 0) --g_live_blocks;
  self->inner->pool_free(self->inner, block);
}

void counting_destroy(HostPool *pool) {
  auto *self = reinterpret_cast<CountingPool *>(pool);
  // Destroying a pool ends its remaining blocks as well: with three left, the live count drops by
  // three.
  g_live_blocks -= static_cast<long long>(self->blocks.size());
  --g_live_pools;
  self->inner->pool_destroy(self->inner);
  delete self;
}

// Calls the real kernel with itself as the argument, not the wrapped copy it was given. The
// wrapper is allocated here and deleted by counting_destroy.
HostPool *test_create_pool(HostKernel *kernel, const int attributes[3], void *value, const char *name) {
  if (g_host->faults.fail_pool) return nullptr;
  HostKernel *real = vekhost::host_kernel();
  HostPool *inner = real->create_pool(real, attributes, value, name);
  if (inner == nullptr) return nullptr;
  ++g_live_pools;
  return &(new CountingPool{{counting_alloc, counting_free, counting_destroy}, inner, {}})->api;
}

ExtModule *test_load_extension(HostKernel *kernel, const char16_t *name, int length, int zero) {
  // The name comes with a length, so the comparison does not depend on a terminator.
  if (std::u16string(name, static_cast<size_t>(length)) == g_host->faults.fail_module) return nullptr;
  // Unlike the pool and journal wrappers, this passes on the caller's kernel.
  return vekhost::host_kernel()->load_extension(kernel, name, length, zero);
}

Journal *test_create_journal(HostKernel *kernel, const intptr_t attributes[10], Journal *error_journal,
                             const char *name) {
  if (g_host->faults.fail_journal) return nullptr;
  HostKernel *real = vekhost::host_kernel();
  return real->create_journal(real, attributes, error_journal, name);
}

// Gridstore whose table sets are counted (and can be refused).
int (*g_real_destroy_table_set)(TableSet **) = nullptr;
// Original functions, saved before the counted ones take their place so that those can forward to
// them.
TableSet *(*g_real_create_table_set)(GridstoreModule *, const TableSetAttributes *, intptr_t) = nullptr;

int counted_destroy_table_set(TableSet **holder) {
  // Tested before the real call, which receives the holder and could change it. An empty holder is
  // not counted.
  if (holder != nullptr && *holder != nullptr) --g_live_table_sets;
  return g_real_destroy_table_set(holder);
}

TableSet *counted_create_table_set(GridstoreModule *module, const TableSetAttributes *attributes, intptr_t r) {
  if (g_host != nullptr && g_host->faults.fail_table_set) return nullptr;
  TableSet *set = g_real_create_table_set(module, attributes, r);
  if (set == nullptr) return nullptr;
  // Has to be saved before the next line replaces it; otherwise counted_destroy_table_set would
  // end up calling itself.
  g_real_destroy_table_set = set->destroy_table_set;
  set->destroy_table_set = counted_destroy_table_set;
  ++g_live_table_sets;
  return set;
}

ExtModule *create_counted_gridstore(HostKernel *kernel) {
  ExtModule *module = vekhost::create_gridstore_module(kernel);
  if (module == nullptr) return nullptr;
  auto *gridstore = reinterpret_cast<GridstoreModule *>(module);
  g_real_create_table_set = gridstore->create_table_set;
  gridstore->create_table_set = counted_create_table_set;
  return module;
}

// minsolve and loadrot are only loaded and released here.
ExtModule *create_plain_module(HostKernel *) { return static_cast<ExtModule *>(std::calloc(1, sizeof(ExtModule))); }
void destroy_plain_module(ExtModule *module) { std::free(module); }

// RecordingJournal operations.
RecordingJournal *recorder(Journal *journal) { return reinterpret_cast<RecordingJournal *>(journal); }

// Expands the text of an id. With "%d" and the argument 3 the result is "xxx"; text around the
// marker is kept. An unknown id gives an empty text.
std::u16string format_recorded(RecordingJournal *self, uint32_t id, va_list args) {
  for (const auto &[known, text] : self->texts) {
    if (known != id) continue;
    const size_t marker = text.find(u"%d");
    // Without a marker no argument is read, so such messages can be sent without one.
    if (marker == std::u16string::npos) return text;
    const int count = va_arg(args, int);
    return text.substr(0, marker) + std::u16string(static_cast<size_t>(count), u'x') + text.substr(marker + 2);
  }
  return u"";
}

int recording_put_text(Journal *journal, int, const char16_t *text, int length, va_list) {
  recorder(journal)->calls.push_back({JournalCall::Text, 0, 0, std::u16string(text, static_cast<size_t>(length))});
  return 0;
}

// Supports measuring first and writing second: a null buffer only yields the length. The length is
// set on failure too.
int recording_format(Journal *journal, uint32_t id, char16_t *buffer, int capacity, int *length, va_list args) {
  RecordingJournal *self = recorder(journal);
  ++self->format_calls;
  const std::u16string text = format_recorded(self, id, args);
  const int units = static_cast<int>(text.size());
  *length = units;
  if (buffer == nullptr) return 0;
  // Needs room for the terminator: 1020 characters take a capacity of at least 1021.
  if (capacity <= units) return -1;
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[units] = u'\0';
  return 0;
}

int recording_put_message(Journal *journal, int severity, uint32_t id, va_list args) {
  RecordingJournal *self = recorder(journal);
  self->calls.push_back({JournalCall::Message, severity, id, {}});
  // Reads an argument only when the test has announced one, because the list itself does not tell
  // whether it holds any.
  if (self->message_takes_int) self->message_ints.push_back(va_arg(args, int));
  return 0;
}

// Any recorded call counts, messages as well as text.
int recording_has_text(Journal *journal) { return recorder(journal)->calls.empty() ? 0 : 1; }
int recording_attach(Journal *, int, int, JournalSink *, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
int recording_flush(Journal *) { return 0; }

}  // namespace

// The functions are matched to the members of Journal by position, so their order must follow that
// struct.
RecordingJournal::RecordingJournal()
    : api{recording_put_text, recording_format, recording_put_message, recording_has_text, recording_attach,
          recording_flush} {}

TestHost::TestHost() {
  vekhost::register_engine_modules();
  // Registered after the engine's own modules so that these three names refer to the test
  // versions.
  vekhost::register_host_module(u"gridstore", {create_counted_gridstore, vekhost::destroy_gridstore_module});
  vekhost::register_host_module(u"minsolve", {create_plain_module, destroy_plain_module});
  vekhost::register_host_module(u"loadrot", {create_plain_module, destroy_plain_module});
  // Wraps a copy, which leaves the process kernel itself unchanged for the wrappers to call.
  kernel_ = *vekhost::host_kernel();
  kernel_.create_pool = test_create_pool;
  kernel_.load_extension = test_load_extension;
  kernel_.create_journal = test_create_journal;
  g_host = this;
  kernel_context = &kernel_;
  reset_counts();
}

TestHost::~TestHost() {
  // Journals are the kernel's; a step would release them at its end.
  vekhost::release_step_journals();
  // kernel_ dies with this object, so the engine must not keep pointing at it.
  kernel_context = nullptr;
  g_host = nullptr;
}

int TestHost::live_pools() const { return g_live_pools; }
long long TestHost::live_blocks() const { return g_live_blocks; }
int TestHost::loaded_modules() const { return vekhost::loaded_extension_count(); }
int TestHost::live_table_sets() const { return g_live_table_sets; }
int TestHost::allocations() const { return g_allocations; }
// Also restarts the numbering that fail_allocation refers to; live counts are untouched.
void TestHost::reset_counts() { g_allocations = 0; }

// Reads the table through its cursor until next_row gives null and copies each row, so the result
// does not depend on the table afterwards. width must be the number of doubles in a row. A null
// table gives no rows.
std::vector<std::vector<double>> table_rows(RowTable *table, int width) {
  std::vector<std::vector<double>> rows;
  if (table == nullptr) return rows;
  table->open_cursor(table, 1);
  while (const void *row = table->next_row(table, 0)) {
    const auto *values = static_cast<const double *>(row);
    rows.emplace_back(values, values + width);
  }
  table->close_cursor(table, 0);
  return rows;
}

}  // namespace enginetest
