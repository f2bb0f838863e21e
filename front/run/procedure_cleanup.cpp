/* cleanup_procedure: the end-of-step handler. It releases what the run holds: the
   DATA= reader, the levels instance with its format pool, the levels module, an
   engine instance the step left unfinished, the engine module, the main pool and
   the state itself. */
#include "front/run/procedure_cleanup.h"

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/run/format_pool.h"
#include "front/run/level_registration.h"
#include "front/run/run_output.h"

namespace {

/* Callback words hold either our own routines, which are no host handles and are
   only cleared, or handles the host issued, which go back to the host. */
void release_callback_word(void **word) {
  void *value = *word;
  *word = nullptr;
  if (value == nullptr) return;
  if (value == reinterpret_cast<void *>(&read_observations_callback) ||
      value == reinterpret_cast<void *>(&read_coded_callback) ||
      value == reinterpret_cast<void *>(kRunOutput.iteration_history))
    return;
  host_release(value);
}

void release_levels(ProcState *state) {
  LevelsInstance *levels = state->levels_instance;
  if (levels == nullptr) return;
  const LevelsOperations *ops = levels->operations;
  FormatPool *format_pool = nullptr;
  if (ops->get_levels_attribute != nullptr &&
      ops->get_levels_attribute(levels, LEVELS_ATTR_FORMAT_POOL, &format_pool, 0) == 0)
    free_format_pool(&format_pool);
  if (levels->callbacks != nullptr) {
    release_callback_word(reinterpret_cast<void **>(&levels->callbacks->read_observations));
    release_callback_word(reinterpret_cast<void **>(&levels->callbacks->read_coded_observations));
  }
  if (ops->destroy_levels != nullptr) ops->destroy_levels(&state->levels_instance);
  state->levels_instance = nullptr;
}

void release_unfinished_instance(ProcState *state) {
  EngineInstance *instance = state->engine_instance;
  if (instance == nullptr) return;
  if (FrontEndCallbacks *callbacks = instance->callbacks; callbacks != nullptr) {
    release_callback_word(reinterpret_cast<void **>(&callbacks->iteration_history));
    release_callback_word(&callbacks->word4);
    release_callback_word(&callbacks->word5);
  }
  if (instance->methods != nullptr && instance->methods->destroy_instance != nullptr)
    instance->methods->destroy_instance(&state->engine_instance);
  state->engine_instance = nullptr;
}

}  // namespace

void cleanup_procedure(void) {
  ProcSlots *slots = current_proc_slots();
  ProcState *state = slots != nullptr ? static_cast<ProcState *>(slots->proc_state) : nullptr;
  if (state == nullptr) return;

  if (state->data_reader != nullptr) {
    host_release_reader(state->data_reader);
    state->data_reader = nullptr;
  }
  release_levels(state);
  if (state->levels_extension != nullptr) {
    state->levels_extension->head.release_module(state->levels_extension);
    state->levels_extension = nullptr;
  }
  release_unfinished_instance(state);
  if (state->engine_extension != nullptr) {
    state->engine_extension->release_module(reinterpret_cast<ExtModule *>(state->engine_extension));
    state->engine_extension = nullptr;
  }
  if (state->by_pool != nullptr) {
    state->by_pool->pool_destroy(state->by_pool);
    state->by_pool = nullptr;
  }
  if (state->main_pool != nullptr) {
    state->main_pool->pool_destroy(state->main_pool);
    state->main_pool = nullptr;
  }
  HostAllocator *allocator = module_host_vector()->proc_allocator;
  slots->proc_state = nullptr;
  allocator->free(allocator, state, -1, 4);
}
