// A host for the engine-core tests: the process kernel with the engine's modules,
// wrapped so that a test can make pool creation, an allocation, the journal, a
// module load (by name) or the table set fail, and can count what is still alive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "include/engine_interface.h"

namespace enginetest {

// What a Journal received, in order.
struct JournalCall {
  enum Kind { Text, Message } kind;
  int severity = 0;     // put_message
  uint32_t id = 0;      // put_message
  std::u16string text;  // put_text
};

// A journal that records calls and formats message ids from a table of texts; a
// text holding "%d" takes one int argument and repeats 'x' that many times, so a
// test chooses the formatted length.
struct RecordingJournal {
  Journal api;  // first: the handle is the journal
  std::vector<JournalCall> calls;
  std::vector<std::pair<uint32_t, std::u16string>> texts;
  bool message_takes_int = false;  // put_message then reads one int argument
  std::vector<int> message_ints;
  int format_calls = 0;

  RecordingJournal();
  Journal *journal() { return &api; }
};

struct HostFaults {
  bool fail_pool = false;         // create_pool gives null
  int fail_allocation = -1;       // the Nth allocation (0-based) from the instance pool fails
  bool fail_journal = false;      // create_journal gives null
  std::u16string fail_module;     // load_extension of this name gives null
  bool fail_table_set = false;    // create_table_set gives null
};

class TestHost {
 public:
  TestHost();   // binds the engine to this host (kernel_context)
  ~TestHost();

  HostFaults faults;
  HostKernel *kernel() { return &kernel_; }

  int live_pools() const;
  long long live_blocks() const;  // blocks of the pools made through this host
  int loaded_modules() const;
  int live_table_sets() const;
  int allocations() const;        // allocations made since the last reset_counts
  void reset_counts();

 private:
  HostKernel kernel_{};
};

// The instance's state.
inline EngineState *state_of(EngineInstance *instance) { return instance->state; }

// Rows of a row table, copied in append order.
std::vector<std::vector<double>> table_rows(RowTable *table, int width);

}  // namespace enginetest
