/* The report after a successful fit: the "FitStatistics" folder (fit statistics,
   item fit), the "EstimationResults" folder (parameter estimates, slopes, rotated
   slopes and factor correlations, factor covariances), the engine's journal and the
   requested curves. The result is the status of the last section that ran. */
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/proc_state.h"
#include "front/run/journal_print.h"
#include "front/statements/option_codes.h"
#include "output/graphs/item_curves.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"
#include "output/tables/engine_tables.h"
#include "output/tables/matrix_labels.h"
#include "output/tables/report_tables.h"

namespace {

enum {
  MSG_CURVES_GROUPS_ICC = 270,
  MSG_CURVES_GROUPS_IIC = 271,
  MSG_CURVES_GROUPS_TIC = 272,
  MSG_CURVES_FACTORS_ICC = 285,
  MSG_CURVES_FACTORS_IIC = 286,
  MSG_CURVES_FACTORS_TIC = 287,
  MSG_ITEM_FIT_POLYTOMOUS = 289,
  MSG_ITEM_FIT_FACTORS = 290,
  MSG_ROTATED_SLOPES_FOLDER = 850,
  MSG_ROTATED_SLOPES = 851,
  MSG_ROTATED_SLOPES_GROUP = 852,
  MSG_GROUP_CONTENTS = 1203,
  MSG_ESTIMATION_RESULTS = 1302,
  MSG_FIT_STATISTICS = 1303
};

enum {
  MAX_PLAIN_ARGS = 26
};

const char *const kRotatedSlopesName = "SlopeRot";
const char *const kRotatedSlopesTemplate = "Ordo.VEK.SlopeEst";

ObjectArg address_typed_arg(int16_t property, int16_t type, const void *address) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = type;
  arg.value.address = const_cast<void *>(address);
  return arg;
}

HostString group_message(const ModelBlock &block, int number, const GroupRecord &group) {
  return host_message_string_args(PROC_MESSAGE_CATALOGUE, number, block.group_var_name_length, block.group_var_name,
                                  group.value_length, group.value_text);
}

int add_variable(ObjectArg *args, int n, const char *name, HostString value) {
  args[n++] = string_arg(PROP_DYNAMIC_NAME, literal(name));
  args[n++] = string_arg(PROP_DYNAMIC_VALUE, value);
  return n;
}

EngineInstance *instance_with_info(ProcState *state) {
  EngineInstance *instance = state->engine_instance;
  if (instance == nullptr || instance->methods == nullptr || instance->methods->get_info == nullptr) return nullptr;
  return instance;
}

/* One group's plane of rotated slopes (items by factors) as a plain matrix;
   group is null with a single group. */
void print_rotated_plane(ProcState *state, const double *plane, int items, int factors, const LabelBuffer &item_labels,
                         const LabelBuffer &factor_labels, const GroupRecord *group) {
  const ModelBlock &block = state->model_block;
  const HostString label = host_message_string(PROC_MESSAGE_CATALOGUE, MSG_ROTATED_SLOPES);
  ObjectArg args[MAX_PLAIN_ARGS];
  int n = 0;
  args[n++] = string_arg(PROP_TEMPLATE, literal(kRotatedSlopesTemplate));
  args[n++] = string_arg(PROP_NAME, literal(kRotatedSlopesName));
  args[n++] = string_arg(PROP_LABEL, label);
  args[n++] = address_typed_arg(PROP_VALUES, ARG_DOUBLE_ARRAY, plane);
  args[n++] = int_arg(PROP_ROWS, items);
  args[n++] = int_arg(PROP_COLUMNS, factors);
  args[n++] = int_arg(PROP_FIELD_WIDTH, 0);
  args[n++] = int_arg(PROP_NUMBER_DECIMALS, 5);
  args[n++] = address_typed_arg(PROP_ROW_LABELS, ARG_LABELS, item_labels.text);
  args[n++] = int_arg(PROP_ROW_LABEL_WIDTH, item_labels.width);
  args[n++] = address_typed_arg(PROP_COLUMN_LABELS, ARG_LABELS, factor_labels.text);
  args[n++] = int_arg(PROP_COLUMN_LABEL_WIDTH, factor_labels.width);
  if (group == nullptr) args[n++] = string_arg(PROP_LABEL_AGAIN, label);
  args[n++] = int_arg(PROP_LAYOUT_366, 1);
  args[n++] = int_arg(PROP_LAYOUT_371, 2);
  args[n++] = int_arg(PROP_LAYOUT_280, 1);
  if (group != nullptr) {
    args[n++] = string_arg(PROP_GROUP_VARIABLE, host_make_string(block.group_var_name, block.group_var_name_length));
    args[n++] = counted_text_arg(PROP_GROUP_VALUE, group->value_text, group->value_length);
    n = add_variable(args, n, "_title", group_message(block, MSG_ROTATED_SLOPES_GROUP, *group));
    n = add_variable(args, n, "_cLabel", group_message(block, MSG_GROUP_CONTENTS, *group));
  } else {
    n = add_variable(args, n, "_title", host_message_string(PROC_MESSAGE_CATALOGUE, MSG_ROTATED_SLOPES));
  }
  wobmth_A(state->output_context->manager, nullptr, OBJ_PRINT_MATRIX, n, args);
}

/* The rotated slopes, one plane per group; 1 when the engine has none (the
   rotation failed) or a label buffer cannot be had. */
int print_rotated_slopes(ProcState *state) {
  if (state->output_context == nullptr) return 1;
  HostPool *pool = state->by_pool;
  const int items = state->roles.var.count;
  const int factors = state->model_block.factor_count;
  const FactorStructure *structure = state->structure.factor_structure;
  const NameEntry *factor_names = structure != nullptr ? structure->factors : nullptr;

  LabelBuffer item_labels, factor_labels;
  if (!build_labels(pool, state->roles.var.names, items, &item_labels)) return 1;
  if (!build_labels(pool, factor_names, factors, &factor_labels)) {
    release_labels(pool, &item_labels);
    return 1;
  }
  const double *planes = nullptr;
  if (EngineInstance *instance = instance_with_info(state))
    instance->methods->get_info(instance, INFO_ROTATED_SLOPES, &planes, nullptr, 0);
  if (planes == nullptr) {
    release_labels(pool, &item_labels);
    release_labels(pool, &factor_labels);
    return 1;
  }
  const size_t plane_size = static_cast<size_t>(items > 0 ? items : 0) * static_cast<size_t>(factors > 0 ? factors : 0);
  const int groups = state->group_model.group_count;
  const bool several = groups > 1 && state->group_model.groups != nullptr;
  if (several) {
    HostObject *folder = open_output_folder(state->output_context, "SlopeRotated", MSG_ROTATED_SLOPES_FOLDER);
    for (int g = 0; g < groups; ++g)
      print_rotated_plane(state, planes + plane_size * static_cast<size_t>(g), items, factors, item_labels,
                          factor_labels, &state->group_model.groups[g]);
    close_output_folder(folder);
  } else {
    print_rotated_plane(state, planes, items, factors, item_labels, factor_labels, nullptr);
  }
  release_labels(pool, &item_labels);
  release_labels(pool, &factor_labels);
  return 0;
}

/* The oblique rotations whose factor correlations are printed. */
bool prints_rotated_factor_correlations(int rotation) {
  return rotation == ROTATE_PROMAX || (rotation >= ROTATE_OBQUARTIMAX && rotation <= ROTATE_OBPARSIMAX);
}

void report_item_fit(ProcState *state) {
  if (state->model_block.factor_count > 1) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_ITEM_FIT_FACTORS);
    return;
  }
  if (state->model_block.all_polytomous != 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_ITEM_FIT_POLYTOMOUS);
    return;
  }
  EngineInstance *instance = state->engine_instance;
  if (instance == nullptr || instance->methods == nullptr || instance->methods->build_item_fit == nullptr) return;
  if (instance->methods->build_item_fit(instance) == 0) print_item_fit();
}

struct CurveRequests {
  bool characteristic;
  bool information;
  bool test_information;
};

CurveRequests curve_requests(const ModelBlock &block) {
  const bool all = block.print_flags[PRINT_ALL] != 0;
  return {all || block.print_flags[PRINT_ICC] != 0, all || block.print_flags[PRINT_IIC] != 0,
          all || block.print_flags[PRINT_TIC] != 0};
}

/* The curves that a model with several groups or factors cannot have: one message
   per request, the groups' set before the factors'. */
void report_curves_not_drawn(const ModelBlock &block, const CurveRequests &requests) {
  struct Reason {
    bool applies;
    int characteristic, information, test_information;
  };
  const Reason reasons[2] = {
      {block.multi_group != 0, MSG_CURVES_GROUPS_ICC, MSG_CURVES_GROUPS_IIC, MSG_CURVES_GROUPS_TIC},
      {block.factor_count > 1, MSG_CURVES_FACTORS_ICC, MSG_CURVES_FACTORS_IIC, MSG_CURVES_FACTORS_TIC}};
  for (const Reason &reason : reasons) {
    if (!reason.applies) continue;
    if (requests.characteristic) host_message(PROC_MESSAGE_CATALOGUE, reason.characteristic);
    if (requests.information) host_message(PROC_MESSAGE_CATALOGUE, reason.information);
    if (requests.test_information) host_message(PROC_MESSAGE_CATALOGUE, reason.test_information);
  }
}

}  // namespace

int report_fit_results(ProcState *state) {
  if (state->options.noprint != 0) return 0;
  OutputContext *context = state->output_context;
  const ModelBlock &block = state->model_block;

  HostObject *folder = open_output_folder(context, "FitStatistics", MSG_FIT_STATISTICS);
  print_fit_statistics();
  if (block.item_fit != 0) report_item_fit(state);
  close_output_folder(folder);

  folder = open_output_folder(context, "EstimationResults", MSG_ESTIMATION_RESULTS);
  print_parameter_estimates();
  int result = 0;
  // An exploratory model with a rotation shows the rotated slopes in place of these.
  if (block.factor_count > 1 && !(state->exploratory != 0 && block.rotation_method != ROTATE_NONE))
    result = print_slope_matrix(state);
  if (block.rotate != 0) {
    result = print_rotated_slopes(state);
    if (prints_rotated_factor_correlations(block.rotation_method)) result = print_rotated_factor_cov(state);
  }
  // The initial-estimates marker is clear here, so this is the final stacked form.
  if (state->covariance_specified != 0 || block.free_latent_covariances != 0) result = print_factor_cov(state);
  close_output_folder(folder);

  print_engine_journal(state);

  const CurveRequests requests = curve_requests(block);
  if (block.factor_count < 2 && block.multi_group == 0) {
    if (requests.characteristic) result = plot_item_characteristic_curves(state);
    if (requests.information) result = plot_item_information_curves(state);
    if (requests.test_information) result = plot_test_information_curve(state);
  }
  report_curves_not_drawn(block, requests);
  return result;
}
