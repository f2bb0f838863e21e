/* Instance creation and destruction. Creation takes, in order, the instance pool,
   the instance records, the session mode, the locale and the journal, a copy of the
   model block and the sibling modules; a failure releases exactly what was taken.
   Also the instance's method table, in slot order. */
#include "engine/instance/engine_instance.h"

#include <cstring>

#include "common/journal_forwarders.h"
#include "common/kernel_context.h"
#include "engine/engine_state.h"
#include "engine/fit/fit.h"
#include "engine/instance/engine_info.h"
#include "engine/instance/prepare_model.h"
#include "engine/item_fit/item_fit.h"
#include "engine/prepare/read_data.h"
#include "engine/scores/factor_scores.h"
#include "engine/scores/scoring_setup.h"
#include "engine/state/report_message.h"
#include "platform/mod_gridstore.h"
#include "platform/mod_loadrot.h"
#include "platform/mod_minsolve.h"

namespace {

// Creates and tears down an engine instance whose records, state and model copy all live in one
// pool. Creation loads the sibling modules into the state one by one, and any failure after the
// pool exists goes through fail_creation, which relies on the zeroed state to tell what was taken.
// Destruction first takes down objects kept outside the pool, then releases the modules, and drops
// the pool last because the state itself is in it. The host reaches the other operations through
// the method table filled at the end.
const int kInstancePoolAttributes[3] = {1, 0, 0};

struct ModuleName {
  const char16_t *name;
  int length;
};
constexpr ModuleName kKeymap{u"keymap", 6};
constexpr ModuleName kKeywalk{u"keywalk", 7};
constexpr ModuleName kRowpass{u"rowpass", 7};
constexpr ModuleName kMinsolve{u"minsolve", 8};
constexpr ModuleName kGridstore{u"gridstore", 9};
constexpr ModuleName kLoadrot{u"loadrot", 7};

ExtModule *load(HostKernel *kernel, ModuleName module) {
  return kernel->load_extension(kernel, module.name, module.length, 0);
}

// Clearing the handle makes a second release of the same slot do nothing.
void release(ExtModule **module) {
  if (*module != nullptr) (*module)->head.release_module(*module);
  *module = nullptr;
}

void destroy_table_set(EngineState *state) {
  if (state->table_set != nullptr && state->table_set->destroy_table_set != nullptr)
    state->table_set->destroy_table_set(&state->table_set);
  state->table_set = nullptr;
}

/* Release order on a failed creation. */
EngineInstance *fail_creation(EngineState *state, HostPool *pool, Journal *error_journal) {
  // Handles not yet loaded are still null and are skipped. If rowpass fails to load, only keymap
  // and keywalk are released here.
  if (state != nullptr) {
    release(&state->minsolve);
    release(&state->keymap);
    release(&state->keywalk);
    destroy_table_set(state);
    release(&state->gridstore);
    release(&state->rowpass);
    release(&state->loadrot);
  }
  // This comes after the module releases because the state holding their handles is allocated in
  // this pool.
  if (pool != nullptr) pool->pool_destroy(pool);
  // Every failure that arrives here with a journal gives this one message, including a null model
  // block or a module that did not load.
  if (error_journal != nullptr) journal_put_message(error_journal, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return nullptr;
}

template <typename T>
T *zeroed(HostPool *pool) {
  return static_cast<T *>(pool->pool_alloc(pool, sizeof(T), ALLOC_ZEROED));
}

/* Optimizers live outside the pool; the operation that made them left the way to
   destroy them in the state. */
void destroy_optimizer(EngineState *state, Optimizer **optimizer) {
  // Without a destroy function in the state the optimizer is not destroyed, yet its handle is
  // still cleared.
  if (*optimizer != nullptr && state->destroy_optimizer != nullptr) state->destroy_optimizer(optimizer);
  *optimizer = nullptr;
}

void destroy_row_table(RowTable **table) {
  if (*table != nullptr) (*table)->destroy_table(table);
  *table = nullptr;
}

}  // namespace

EngineInstance *create_instance(EngineExtension *, ModelBlock *block, Journal *error_journal) {
  HostKernel *kernel = kernel_context;
  if (block == nullptr || kernel == nullptr) return fail_creation(nullptr, nullptr, error_journal);
  HostPool *pool = kernel->create_pool(kernel, kInstancePoolAttributes, nullptr, "vek pool");
  if (pool == nullptr) return nullptr;

  auto *instance = zeroed<EngineInstance>(pool);
  auto *methods = zeroed<EngineMethods>(pool);
  auto *callbacks = zeroed<FrontEndCallbacks>(pool);
  auto *state = zeroed<EngineState>(pool);
  // Any of these records that was allocated goes with the pool. The state is passed as null
  // because no module has been loaded into it yet.
  if (instance == nullptr || methods == nullptr || callbacks == nullptr || state == nullptr)
    return fail_creation(nullptr, pool, error_journal);
  fill_engine_methods(methods);
  instance->state = state;
  instance->methods = methods;
  instance->callbacks = callbacks;
  state->pool = pool;

  state->session_mode = 1;
  // The session mode stays 1 only when the kernel has a session and its run mode is not 1.
  if (kernel->has_session(kernel) == 0 || kernel->run_mode == 1) state->session_mode = 0;
  state->locale = kernel->nls->create_locale(kernel->nls, "en_US", 5);
  const intptr_t journal_attributes[10] = {0, 1024000, 1, reinterpret_cast<intptr_t>(state->locale)};
  state->journal = kernel->create_journal(kernel, journal_attributes, error_journal, "latcoreJnl");
  if (state->journal == nullptr) return fail_creation(state, pool, error_journal);

  state->model = static_cast<ModelBlock *>(pool->pool_alloc(pool, sizeof(ModelBlock), ALLOC_ZEROED));
  if (state->model == nullptr) return fail_creation(state, pool, error_journal);
  // The copy is shallow: later changes to the caller's block are not seen, but any pointer in it
  // still refers to the caller's data.
  std::memcpy(state->model, block, sizeof(ModelBlock));

  // The chain stops at the first load that fails, so the handles after it keep their zeroed value.
  if ((state->keymap = load(kernel, kKeymap)) == nullptr || (state->keywalk = load(kernel, kKeywalk)) == nullptr ||
      (state->rowpass = load(kernel, kRowpass)) == nullptr || (state->minsolve = load(kernel, kMinsolve)) == nullptr ||
      (state->gridstore = load(kernel, kGridstore)) == nullptr)
    return fail_creation(state, pool, error_journal);

  auto *gridstore = reinterpret_cast<GridstoreModule *>(state->gridstore);
  const TableSetAttributes attributes{1, 0, 1, state, 0};

  // The table set is created by gridstore, so it can only follow that load and is destroyed before
  // that module is released.
  state->table_set = gridstore->create_table_set(gridstore, &attributes, 0);
  if (state->table_set == nullptr) return fail_creation(state, pool, error_journal);

  if ((state->loadrot = load(kernel, kLoadrot)) == nullptr) return fail_creation(state, pool, error_journal);
  return instance;
}

int destroy_instance(EngineInstance **handle) {
  if (handle == nullptr || *handle == nullptr) return 0;
  EngineState *state = (*handle)->state;
  *handle = nullptr;
  if (state == nullptr) return 0;
  // The array may be null when no scores were computed; the test in the loop condition covers that
  // case.
  for (int64_t i = 0; state->score_work != nullptr && i < state->score_work_count; ++i)
    destroy_optimizer(state, &state->score_work[i].optimizer);
  // Score-only mode keeps the optimizer of a failed EAP mode search for the next observation.
  if (state->scoring_setup != nullptr && state->scoring_setup->optimizer != nullptr)
    state->scoring_setup->optimizer->destroy_optimizer(&state->scoring_setup->optimizer);
  destroy_optimizer(state, &state->fit_optimizer);
  // Score, scoring and fit optimizers are all gone by now, so no optimizer is destroyed after its
  // module has been released.
  release(&state->minsolve);
  /* A keyed table outlives read_data only when it stopped early. */
  release_pattern_keys(state);
  release(&state->keymap);
  release(&state->keywalk);
  destroy_table_set(state);
  release(&state->gridstore);
  // The row tables go before rowpass for the same reason, as the factor solver goes before
  // loadrot.
  destroy_row_table(&state->pattern_table);
  destroy_row_table(&state->raw_table);
  release(&state->rowpass);
  if (state->factor_solver != nullptr) state->factor_solver->destroy_factor_solver(&state->factor_solver);
  release(&state->loadrot);
  // The pool takes the instance, its method table and the state with it, so nothing may be read
  // through them afterwards.
  state->pool->pool_destroy(state->pool);
  return 0;
}

// Frees the row tables and pattern keys early while the instance stays usable for its other
// operations. The table handles are cleared, so destroy_instance later finds nothing left to
// destroy there.
int release_run_tables(EngineInstance *instance) {
  if (instance == nullptr || instance->state == nullptr) return 0;
  EngineState *state = instance->state;
  destroy_row_table(&state->pattern_table);
  destroy_row_table(&state->raw_table);
  release_pattern_keys(state);
  return 0;
}

// Only the slots named here are written, so the table has to be zeroed beforehand for the
// remaining ones to read as null.
void fill_engine_methods(EngineMethods *methods) {
  methods->read_data = read_data;
  methods->prepare_model = prepare_model;
  methods->fit_model = fit_model;
  methods->build_item_fit = build_item_fit;
  methods->compute_scores = compute_scores;
  methods->get_info = get_info;
  methods->next_score_row = next_score_row;
  methods->prepare_scoring = prepare_scoring;
  methods->score_observation = score_observation;
  methods->end_score_rows = end_score_rows;
  methods->destroy_instance = destroy_instance;
  methods->release_run_tables = release_run_tables;
}
