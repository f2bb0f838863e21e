/* setup_procedure: turns the statements and DATA= into what every BY group needs:
   the main pool, the output context, the parse, the statement steps, the role
   variables, the levels module and instance with its observation feed and the view
   "Initial Model", and the engine module. Any failing step returns at once. */
#include "front/run/procedure_setup.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/host_calls/return_codes.h"
#include "front/roles/role_helpers.h"
#include "front/run/format_pool.h"
#include "front/run/level_registration.h"
#include "front/run/run_output.h"
#include "front/run/statement_steps.h"
#include "front/statements/host_parser_run.h"
#include "front/statements/statement_context.h"
#include "front/statements/statement_grammar.h"
#include "platform/mod_catcodes.h"

namespace {

// Builds, in a fixed order, what the BY groups share: pool, output context, parsed statements,
// role variables, levels instance and engine module. Each stage leaves its result in the state or
// its model block, where later stages pick it up; the item arrays, for example, need the default
// link and item count. Failures return without releasing anything, because run_procedure has
// already registered cleanup_procedure, which frees whatever the state holds. Anything not yet
// stored in the state must therefore be freed on the spot, as set_up_levels does with the format
// pool.
enum { MSG_SETUP_FAILED = 137 };

// The general failure result. run_procedure turns it into RC_ERROR unless the return code has
// already reached RC_ABORT, whereas RC_OUT_OF_MEMORY is raised as itself.
constexpr int kSetupFailed = 1;
const int kMainPoolAttributes[3] = {1, 0, 0};
constexpr char16_t kLevelsModule[] = u"catcodes";
constexpr char16_t kEngineModule[] = u"latcore";
constexpr char16_t kInitialModelView[] = u"Initial Model";
constexpr int kViewFlags = 0x20;
/* 0x3D73880000000002: the levels module's value tolerance. */
constexpr double kLevelsTolerance = 1.110223024625157e-12;

// Takes the length from the array type and drops the terminator, so u"catcodes" gives 8. It works
// on arrays only, not on pointers.
template <int N>
constexpr int text_units(const char16_t (&)[N]) {
  return N - 1;
}

// Used by the levels set-up, so that its failures share one message and one result.
int fail_with_message(void) {
  host_message(PROC_MESSAGE_CATALOGUE, MSG_SETUP_FAILED);
  return kSetupFailed;
}

// A null result means either no elements or no memory, so callers must test the count as well
// before treating it as a failure. The memory is zeroed and belongs to the main pool: it lasts
// until cleanup and is never freed singly.
template <typename T>
T *main_pool_array(ProcState *state, int count) {
  if (count <= 0) return nullptr;
  return static_cast<T *>(
      state->main_pool->pool_alloc(state->main_pool, sizeof(T) * static_cast<size_t>(count), ALLOC_ZEROED));
}

/* Copies the role variable's name (and label) into the model block's fields. */
void describe_role_variable(ProcState *state, RoleKind role, int variable, char *name, int *name_length,
                            char *label, int *label_length) {
  HostVarInfo *info = nullptr;
  // A variable that cannot be described leaves the name and label fields as they were and does not
  // stop set-up.
  if (host_describe_variable(state->options.data, variable, &info) != 0 || info == nullptr) return;
  const int length = info->name_length < NAME_FIELD_BYTES ? info->name_length : NAME_FIELD_BYTES;
  // The name field is padded with blanks to its full size and not terminated; the length is kept
  // separately.
  std::memset(name, ' ', NAME_FIELD_BYTES);
  if (info->name == nullptr || length <= 0) return;
  std::memcpy(name, info->name, static_cast<size_t>(length));
  *name_length = length;
  int given = 0;
  const char *text = role_list_label(state, role, &given);
  if (text != nullptr && given > 0) {
    // A label longer than its field is cut, and label_length records what was kept. Without a
    // label both stay untouched.
    const int kept = given < LABEL_FIELD_BYTES ? given : LABEL_FIELD_BYTES;
    std::memcpy(label, text, static_cast<size_t>(kept));
    *label_length = kept;
  }
}

// Only the first variable of the list is used, and -1 stands for a role that was not given. The
// rest of the run tests for that value, because 0 is not treated as missing.
int first_role_variable(ProcState *state, RoleKind role) {
  const int *variables = role_list_variables(state, role);
  return role_list_count(state, role) > 0 && variables != nullptr ? variables[0] : -1;
}

/* Per-item arrays of the run: variable numbers, link codes and the six prior arrays. */
int allocate_item_arrays(ProcState *state) {
  const int items = state->item_count;
  ModelBlock &block = state->model_block;
  state->item_variable_numbers = main_pool_array<int>(state, items);
  block.item_links = main_pool_array<int>(state, items);
  if (items > 0 && (state->item_variable_numbers == nullptr || block.item_links == nullptr)) return kSetupFailed;
  const int *variables = role_list_variables(state, ROLE_LIST_VAR);
  for (int i = 0; i < items; ++i) {
    state->item_variable_numbers[i] = variables != nullptr ? variables[i] : 0;
    // Every item starts with the default link, so default_link must be set before this function is
    // called.
    block.item_links[i] = block.default_link;
  }
  for (int k = 0; k < PRIOR_ARRAY_COUNT; ++k) {
    block.priors[k] = main_pool_array<double>(state, items);
    if (items > 0 && block.priors[k] == nullptr) return kSetupFailed;
    // Without INMODEL= each item gets the option's value for this prior. With it the arrays keep
    // the zeros from the pool.
    if (state->options.inmodel == nullptr)
      for (int i = 0; i < items; ++i) block.priors[k][i] = state->options.priors[k];
  }
  return 0;
}

// Numeric values take 8 bytes, and character values are rounded up to a multiple of 8: length 8
// takes 8, length 9 takes 16. A variable that cannot be described counts as 8.
int variable_storage_bytes(ProcState *state, int variable) {
  HostVarInfo *info = nullptr;
  if (host_describe_variable(state->options.data, variable, &info) != 0 || info == nullptr) return 8;
  if (info->type == HOST_VAR_NUMERIC) return 8;
  return (info->length + 7) / 8 * 8;
}

/* Row layout of the registered variables and the list of formatted variables. */
int lay_out_registered_row(ProcState *state) {
  // Adds up the whole row, which must equal the offset reached once all variables are registered.
  // A FREQ variable, 20 numeric items and a GROUP variable of length 10 give 8 + 160 + 16 = 184
  // bytes.
  int size = 0;
  if (state->freq_variable != -1) size += 8;
  if (state->weight_variable != -1) size += 8;
  if (state->group_variable != -1) size += variable_storage_bytes(state, state->group_variable);
  for (int i = 0; i < state->item_count; ++i)
    size += variable_storage_bytes(state, state->item_variable_numbers[i]);
  state->registered_row_size = size;

  // Items and GROUP are listed for formatting; FREQ and WEIGHT add to the row size but not to this
  // count.
  state->formatted_count = state->item_count + (state->group_variable != -1 ? 1 : 0);
  state->registered_count = state->formatted_count;
  if (state->formatted_count == 0) return 0;
  state->registered_variable_numbers = main_pool_array<int>(state, state->formatted_count);
  if (state->registered_variable_numbers == nullptr) return kSetupFailed;
  for (int i = 0; i < state->item_count; ++i)
    state->registered_variable_numbers[i] = state->item_variable_numbers[i];
  // GROUP takes the last place, after the items, so an item's index here is the same as in
  // item_variable_numbers.
  if (state->group_variable != -1) state->registered_variable_numbers[state->item_count] = state->group_variable;
  return 0;
}

// Registers FREQ, WEIGHT, the items and GROUP in that order, with one offset running through all
// the calls. With FREQ and WEIGHT both present they lie at 0 and 8, and the first item starts at
// 16. The first refusal stops the sequence.
int register_levels_variables(ProcState *state) {
  // One buffer serves all the registrations in turn, so each descriptor's contents last only until
  // the next call.
  alignas(8) unsigned char descriptor[LEVEL_VARIABLE_DESC_BYTES];
  int offset = 0;
  auto one = [&](int variable, int role) {
    std::memset(descriptor, 0, sizeof descriptor);
    return register_level_variable(variable, role, reinterpret_cast<LevelVariableDesc *>(descriptor), &offset);
  };
  if (state->freq_variable != -1 && one(state->freq_variable, ROLE_FREQ) != 0) return kSetupFailed;
  if (state->weight_variable != -1 && one(state->weight_variable, ROLE_WEIGHT) != 0) return kSetupFailed;
  for (int i = 0; i < state->item_count; ++i)
    if (one(state->item_variable_numbers[i], ROLE_ITEM) != 0) return kSetupFailed;
  if (state->group_variable != -1 && one(state->group_variable, ROLE_GROUP) != 0) return kSetupFailed;
  return 0;
}

int define_initial_model_view(ProcState *state) {
  LevelsInstance *levels = state->levels_instance;
  const LevelsOperations *ops = levels->operations;
  if (ops->define_view == nullptr || ops->run_view == nullptr || ops->variable_levels == nullptr)
    return kSetupFailed;
  LevelRecord **item_levels = main_pool_array<LevelRecord *>(state, state->item_count);
  if (state->item_count > 0 && item_levels == nullptr) return kSetupFailed;
  // The item levels are fetched by position within the item role, so item i here is the i-th item
  // registered. This keeps the view in step with the other per-item arrays.
  for (int i = 0; i < state->item_count; ++i) item_levels[i] = ops->variable_levels(levels, 0, ROLE_ITEM, i);
  LevelsViewDefinition view{};
  view.name = kInitialModelView;
  view.name_length = text_units(kInitialModelView);
  view.flags = kViewFlags;
  view.enabled = 1;
  view.weight_levels = ops->variable_levels(levels, 0, ROLE_WEIGHT, 0);
  view.freq_levels = ops->variable_levels(levels, 0, ROLE_FREQ, 0);
  view.item_levels = item_levels;
  view.item_count = state->item_count;
  LevelsView *handle = ops->define_view(levels, &view);
  if (handle == nullptr) return kSetupFailed;
  // Running the view comes last in the levels set-up, after registration has ended and the read
  // callbacks are in place.
  const int status = ops->run_view(levels, handle);
  return status == 0 ? 0 : kSetupFailed;
}

/* Levels module, format pool, levels instance, DATA= reader, registrations, view. */
int set_up_levels(ProcState *state) {
  HostKernel *kernel = state->pool_manager;
  state->levels_extension = kernel->load_extension(kernel, kLevelsModule, text_units(kLevelsModule), 0);
  if (state->levels_extension == nullptr) return fail_with_message();
  // The layout comes before the format pool and the creation record, which need the list of
  // formatted variables and the row size.
  if (lay_out_registered_row(state) != 0) return fail_with_message();

  FormatPool *format_pool = nullptr;
  if (state->formatted_count > 0) {
    host_variable_list_op(state->options.data, 'F', state->registered_variable_numbers, state->formatted_count);
    int status = 0;
    format_pool = create_format_pool(state->options.data, state->registered_variable_numbers,
                                     state->formatted_count, 1, &status);
    if (status != 0 || format_pool == nullptr) return fail_with_message();
  }

  // Starts from zeros, so fields not named below are passed as 0 or null.
  LevelsCreationRecord record{};
  record.response_order = state->response_order;
  record.word1 = 1;
  record.word4 = 100;
  record.word6 = 1;
  record.tolerance = kLevelsTolerance;
  record.row_size = state->registered_row_size;
  std::memset(record.flags, 1, sizeof record.flags);
  record.format_pool = format_pool;
  record.format_entries = format_pool != nullptr ? format_pool_entries(format_pool) : nullptr;
  auto *module = reinterpret_cast<CatcodesModule *>(state->levels_extension);
  state->levels_instance = module->create_levels != nullptr ? module->create_levels(module, &record, 0) : nullptr;
  // Without an instance nothing else holds the format pool, so it is freed here. Once the instance
  // exists, cleanup gets the pool back from it by attribute and frees it then.
  if (state->levels_instance == nullptr) {
    free_format_pool(&format_pool);
    return fail_with_message();
  }

  // The reader must exist before the registrations, because register_level_variable binds each
  // variable to it.
  host_create_reader(state->options.data, state->registered_count, &state->data_reader);
  if (register_levels_variables(state) != 0) return fail_with_message();

  if (state->options.out != nullptr) {
    HostDataSetInfo info{};
    host_ds_info(state->options.data, &info);
  } else {
    HostDataSetInfo info{};
    host_ds_end_setup(state->options.data);
    host_ds_attribute(state->options.data, DS_ATTR_INFO, &info);
  }
  host_reader_end_setup(state->data_reader);

  LevelsInstance *levels = state->levels_instance;
  // Closes the registration; all variables must be registered by now. The callbacks are set only
  // after it succeeds.
  if (levels->operations->end_registration == nullptr || levels->operations->end_registration(levels) != 0)
    return fail_with_message();
  levels->callbacks->read_observations = read_observations_callback;
  levels->callbacks->read_coded_observations = read_coded_callback;

  if (define_initial_model_view(state) != 0) return fail_with_message();
  // The model block gets the levels only after everything above has succeeded; the engine instance
  // is later created from this block.
  state->model_block.levels = levels;
  return 0;
}

}  // namespace

// Returns 0, kSetupFailed or RC_OUT_OF_MEMORY. A result of 0 does not mean the statements were
// free of errors: those are recorded in return_code, which run_procedure checks separately before
// it starts on the groups.
int setup_procedure(ProcState *state) {
  state->return_code = 0;

  HostKernel *kernel = module_kernel();
  if (kernel == nullptr) return kSetupFailed;
  state->pool_manager = kernel;
  // Created first because the item arrays, the variable list and the view's level list are
  // allocated from it.
  state->main_pool = kernel->create_pool(kernel, kMainPoolAttributes, nullptr, "VEK MAIN POOL");
  if (state->main_pool == nullptr) return kSetupFailed;

  if (kRunOutput.create_output_context(state) != 0) return kSetupFailed;

  StatementGrammar *grammar = build_statement_grammar();
  run_host_parser(grammar, nullptr);
  state->parse_tree = statement_context_root();
  const int parse_status = statement_context_status();
  if (parse_status != 0) {
    host_set_rc(parse_status, 0);
    /* Statements that failed to parse leave no node; fitting what remains would
       report a different model as a success. */
    raise_return_code(state, RC_ERROR);
  }

  if (process_statements(state) != 0) return kSetupFailed;

  ModelBlock &block = state->model_block;
  block.factor_count = state->factor_count;
  // With INMODEL= the link comes from the model data set's values and the LINK option is not
  // consulted. This has to follow process_statements and precede allocate_item_arrays, which
  // copies the link to each item.
  block.default_link = state->options.inmodel != nullptr ? state->input_model.link : state->options.link;

  state->freq_variable = first_role_variable(state, ROLE_LIST_FREQ);
  state->weight_variable = first_role_variable(state, ROLE_LIST_WEIGHT);
  state->group_variable = first_role_variable(state, ROLE_LIST_GROUP);
  block.has_freq = state->freq_variable != -1;
  block.has_weight = state->weight_variable != -1;
  block.has_group = state->group_variable != -1;
  if (block.has_freq)
    describe_role_variable(state, ROLE_LIST_FREQ, state->freq_variable, block.freq_name, &block.freq_name_length,
                           block.freq_label, &block.freq_label_length);
  if (block.has_weight)
    describe_role_variable(state, ROLE_LIST_WEIGHT, state->weight_variable, block.weight_name,
                           &block.weight_name_length, block.weight_label, &block.weight_label_length);
  if (block.has_group)
    describe_role_variable(state, ROLE_LIST_GROUP, state->group_variable, block.group_var_name,
                           &block.group_var_name_length, block.group_label, &block.group_label_length);

  // Without a VAR list the count is 0, and the per-item arrays stay null without that being an
  // error.
  state->item_count = role_list_count(state, ROLE_LIST_VAR);
  block.item_count = state->item_count;
  if (allocate_item_arrays(state) != 0) return kSetupFailed;

  const int levels = set_up_levels(state);
  if (levels != 0) return levels;

  state->engine_extension = reinterpret_cast<EngineExtension *>(
      kernel->load_extension(kernel, kEngineModule, text_units(kEngineModule), 0));
  if (state->engine_extension == nullptr) return RC_OUT_OF_MEMORY;

  // The relation between the two data sets is queried only when there are BY variables and an
  // INMODEL= data set.
  if (state->options.by_variables != 0 && state->options.inmodel != nullptr)
    state->options.by_relation = host_dataset_pair_query(state->options.data, state->options.inmodel);
  return 0;
}
