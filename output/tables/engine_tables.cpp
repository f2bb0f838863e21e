/* Engine-built tables: each is fetched with get_info (which builds it) and printed
   through output_result_table; per-group tables go into a "Group" folder with one
   table per group, titled with the group's value. */
#include "output/tables/engine_tables.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/host_calls/return_codes.h"
#include "front/proc_state.h"
#include "include/item_records.h"
#include "output/objects/object_dispatch.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"
#include "platform/mod_gridstore.h"

namespace {

/* Messages of catalogue 978 used for labels and titles. */
enum {
  MSG_MODEL_INFO_LABEL = 400,
  MSG_ITEM_INFO_LABEL = 402,
  MSG_GROUP_INFO_LABEL = 404,
  MSG_OPT_INFO_LABEL = 405,
  MSG_FIT_STATISTICS_LABEL = 406,
  // ONE and MANY in these names refer to the number of factors, as one_factor decides it, not to
  // the number of groups.
  MSG_ESTIMATES_LABEL_ONE = 408,
  MSG_ESTIMATES_TITLE_ONE = 409,
  MSG_INITIAL_LABEL_ONE = 410,
  MSG_INITIAL_TITLE_ONE = 411,
  MSG_ITEM_FIT_LABEL = 412,
  MSG_ITEM_FIT_TITLE = 413,
  MSG_ESTIMATES_LABEL_MANY = 418,
  MSG_ESTIMATES_TITLE_MANY = 419,
  MSG_INITIAL_LABEL_MANY = 426,
  MSG_INITIAL_TITLE_MANY = 427,
  MSG_ESTIMATES_FOLDER_ONE = 450,
  MSG_ESTIMATES_FOLDER_MANY = 451,
  MSG_ITEM_FIT_FOLDER = 454,
  MSG_ITEM_INFO_FOLDER = 820,
  MSG_ITEM_INFO_TITLE = 821,
  MSG_GROUP_CONTENTS = 1203,
  MSG_GROUP_INFO_CONTENTS = 1205,
  MSG_FIT_STATISTICS_CONTENTS = 1207
};

// Describes a table that is printed once for the whole run, fetched with index 0 and given no
// title.
struct TableSetting {
  int code;
  const char *template_path;
  int label;
  int contents;  /* single tables; 0 none */
  // Flushes the manager before the table is fetched and printed.
  bool flush_first;
};

struct GroupTableSetting {
  int code;
  const char *template_path;
  // Names the folder when there are several groups; with a single group there is no folder and
  // this text becomes the table's contents label.
  int folder_label;
  int label;
  int title;  /* per group, with the group arguments */
  // Turns on the skipping of groups whose items are all polytomous.
  bool item_fit;
};

// Number 0 stands for no text and gives a null string, which is how a setting leaves out its
// contents label.
HostString message(int number) { return number > 0 ? host_message_string(PROC_MESSAGE_CATALOGUE, number) : nullptr; }

/* The message with the group arguments: group variable name, then the value text. */
HostString group_message(const ProcState *state, int number, const GroupRecord &group) {
  const ModelBlock &block = state->model_block;
  return host_message_string_args(PROC_MESSAGE_CATALOGUE, number, block.group_var_name_length, block.group_var_name,
                                  group.value_length, group.value_text);
}

HostString template_string(const char *path) { return host_make_string(path, static_cast<int>(std::strlen(path))); }

// Asks the engine for the table at this index, the group number for per-group tables. A missing
// engine or a nonzero status gives null, which print treats as nothing to print.
OutputTable *fetch(ProcState *state, int code, int index) {
  EngineInstance *instance = state->engine_instance;
  OutputTable *table = nullptr;
  if (instance == nullptr || instance->methods == nullptr || instance->methods->get_info == nullptr) return nullptr;
  if (instance->methods->get_info(instance, code, &table, nullptr, index) != 0) return nullptr;
  return table;
}

void flush_manager(OutputContext *context) {
  if (context->manager != nullptr) wobmth_A(context->manager, nullptr, OBJ_FLUSH, 0, nullptr);
}

/* Prints one fetched table; false when there was none to print. */
bool print(ProcState *state, OutputTable *table, const char *template_path, HostString label, HostString contents,
           HostString title) {
  // A table without rows counts as absent, so print_per_group ends its loop on it just as on a
  // failed fetch.
  if (table == nullptr || table->row_count == 0) return false;
  OutputContext *context = state->output_context;
  const int printed = output_result_table(table, context->manager, state->main_pool, template_string(template_path),
                                          &context->data_object, &context->table_instance, label, contents, title);
  /* A table left out for want of memory is an allocation failure of the run. */
  if (printed == kNoRowBuffer) raise_return_code(state, RC_OUT_OF_MEMORY);
  // True even when the row buffer could not be had: the table existed, so the loop over groups
  // goes on while the return code records the failure.
  return true;
}

void print_single(const TableSetting &setting) {
  ProcState *state = current_proc_state();
  if (state == nullptr || state->output_context == nullptr) return;
  if (setting.flush_first) flush_manager(state->output_context);
  print(state, fetch(state, setting.code, 0), setting.template_path, message(setting.label), message(setting.contents),
        nullptr);
}

// Walks the groups in order, fetching and printing one table at a time, since the context holds a
// single data object and instance that each print is given to fill.
void print_per_group(const GroupTableSetting &setting) {
  ProcState *state = current_proc_state();
  if (state == nullptr || state->output_context == nullptr) return;
  // Only the final estimates flush here; the initial estimates share the template and most of the
  // setting but not this step.
  if (setting.code == INFO_PARAMETER_ESTIMATES) flush_manager(state->output_context);
  const int groups = state->group_model.group_count;
  if (groups <= 0) return;
  if (groups == 1) {
    // With one group the model-wide flag decides, and the group records are not touched; the loop
    // below uses each group's own flag.
    if (setting.item_fit && state->model_block.all_polytomous) return;
    print(state, fetch(state, setting.code, 0), setting.template_path, message(setting.label),
          message(setting.folder_label), nullptr);
    return;
  }
  HostObject *folder = open_output_folder(state->output_context, "Group", setting.folder_label);
  for (int g = 0; g < groups; ++g) {
    const GroupRecord &group = state->group_model.groups[g];
    // Must come before the fetch: a skipped group only moves the loop on, whereas a false result
    // from print ends it. With groups 0 to 3 and group 1 all polytomous, groups 0, 2 and 3 are
    // still tried.
    if (setting.item_fit && group.all_polytomous) continue;
    if (!print(state, fetch(state, setting.code, g), setting.template_path, message(setting.label),
               group_message(state, MSG_GROUP_CONTENTS, group), group_message(state, setting.title, group)))
      break;
  }
  // Reached after an early break too, so the folder does not stay open around later output.
  close_output_folder(folder);
}

// A factor count of 0 also takes the one-factor wording.
bool one_factor(const ProcState *state) { return state->model_block.factor_count <= 1; }

// Initial and final estimates share template and folder label; the code changes only the label and
// title, and the factor count picks the wording of all three texts. The state must not be null.
GroupTableSetting estimates_setting(const ProcState *state, int code) {
  const bool one = one_factor(state);
  if (code == INFO_PARAMETER_ESTIMATES)
    return {code, "Ordo.VEK.ParameterEstimates", one ? MSG_ESTIMATES_FOLDER_ONE : MSG_ESTIMATES_FOLDER_MANY,
            one ? MSG_ESTIMATES_LABEL_ONE : MSG_ESTIMATES_LABEL_MANY,
            one ? MSG_ESTIMATES_TITLE_ONE : MSG_ESTIMATES_TITLE_MANY, false};
  return {code, "Ordo.VEK.ParameterEstimates", one ? MSG_ESTIMATES_FOLDER_ONE : MSG_ESTIMATES_FOLDER_MANY,
          one ? MSG_INITIAL_LABEL_ONE : MSG_INITIAL_LABEL_MANY, one ? MSG_INITIAL_TITLE_ONE : MSG_INITIAL_TITLE_MANY,
          false};
}

}  // namespace

// Codes without a case are ignored. Fit statistics, final estimates and item fit are printed
// through their own functions below.
void print_engine_table(int code) {
  ProcState *state = current_proc_state();
  switch (code) {
    case INFO_MODEL_INFO:
      print_single({code, "Ordo.VEK.ModelInfo", MSG_MODEL_INFO_LABEL, 0, false});
      break;
    case INFO_GROUP_INFO:
      print_single({code, "Ordo.VEK.GroupInfo", MSG_GROUP_INFO_LABEL, MSG_GROUP_INFO_CONTENTS, false});
      break;
    case INFO_OPT_INFO:
      print_single({code, "Ordo.VEK.OptInfo", MSG_OPT_INFO_LABEL, 0, true});
      break;
    case INFO_ITEM_INFO:
      print_per_group({code, "Ordo.VEK.ItemInfo", MSG_ITEM_INFO_FOLDER, MSG_ITEM_INFO_LABEL, MSG_ITEM_INFO_TITLE, false});
      break;
    case INFO_PARAMETER_ESTIMATES_INIT:
      // estimates_setting reads the state before print_per_group can test it, hence the check
      // here.
      if (state != nullptr) print_per_group(estimates_setting(state, code));
      break;
    default:
      break;
  }
}

// Flushes first, as the optimization table does, and has a contents label of its own.
void print_fit_statistics(void) {
  print_single({INFO_FIT_STATISTICS, "Ordo.VEK.FitStatistics", MSG_FIT_STATISTICS_LABEL, MSG_FIT_STATISTICS_CONTENTS,
                true});
}

void print_parameter_estimates(void) {
  ProcState *state = current_proc_state();
  if (state != nullptr) print_per_group(estimates_setting(state, INFO_PARAMETER_ESTIMATES));
}

// The last value marks this as item fit, the one table that leaves out groups with only polytomous
// items.
void print_item_fit(void) {
  print_per_group({INFO_ITEM_FIT, "Ordo.VEK.ItemFit", MSG_ITEM_FIT_FOLDER, MSG_ITEM_FIT_LABEL, MSG_ITEM_FIT_TITLE, true});
}
