/* Matrix tables with labelled rows and columns: slopes (items by factors), factor
   covariances, rotated factor correlations and polychoric correlations, printed
   from the engine's planes either as a plain matrix or, with standard errors and
   p-values, as a stacked matrix of three layers; one table per group. */
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/proc_state.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"
#include "output/objects/output_context.h"
#include "output/objects/output_tables.h"
#include "output/tables/matrix_labels.h"
#include "output/tables/report_tables.h"

namespace {

enum {
  PROP_SHAPE = 105,
  PROP_STATISTIC = 471,
  MSG_GROUP_CONTENTS = 1203,
  MAX_MATRIX_ARGS = 28
};

enum class Labels { ItemsByFactors, Factors, Items };

// A constant description of one table, which lets print_matrix serve all of them: it selects the
// engine's plane, the way it is stored, the labels, and the message numbers of label, titles and
// folder.
struct MatrixSpec {
  int info_code;
  bool stacked;
  // The plane holds one triangle with the diagonal, so it has rows * (rows + 1) / 2 values instead
  // of rows * columns.
  bool packed;
  Labels labels;
  const char *name;
  const char *template_path;
  int label;
  int title_one;
  int title_group;
  const char *folder;
  int folder_label;
  int field_width;  /* property 278 */
  // Stacked tables do not use this field; add_layer sets 5 decimals itself.
  int decimals;     /* property 393 of a plain matrix */
  bool layout_settings; /* 267 (one group), 366, 371, 280 on the print */
};

constexpr MatrixSpec kSlopesInitial = {INFO_SLOPES, false, false, Labels::ItemsByFactors, "SlopeInit",
                                       "Ordo.VEK.SlopeEst", 838, 838, 839, "Slope", 751, 0, 5, true};
constexpr MatrixSpec kSlopesFinal = {INFO_SLOPES, true, false, Labels::ItemsByFactors, "Slope",
                                     "Ordo.VEK.StackedSlopeEst", 750, 836, 837, "Slope", 751, 0, 5, false};
constexpr MatrixSpec kFactorCovInitial = {INFO_LATENT_COV, false, true, Labels::Factors, "FactorCovInit",
                                          "Ordo.VEK.FactorCovEst", 760, 842, 843, "FactorCov", 761, 0, 5, true};
constexpr MatrixSpec kFactorCovFinal = {INFO_LATENT_COV, true, true, Labels::Factors, "FactorCov",
                                        "Ordo.VEK.StackedFactorCovEst", 760, 840, 841, "FactorCov", 761, 0, 5, true};
constexpr MatrixSpec kRotatedFactorCov = {INFO_ROTATED_FACTOR_COV, false, true, Labels::Factors, "FactorCovRot",
                                          "Ordo.VEK.FactorCovEst", 765, 765, 766, "FactorCovRotated", 764, 0, 5,
                                          true};
constexpr MatrixSpec kPolychoric = {INFO_POLYCHORIC_CORR, false, true, Labels::Items, "PolyCorr",
                                    "Ordo.VEK.PolyCorr", 871, 871, 872, "PolyCorr", 871, 7, 4, true};

// Stores the address without copying, so the values must remain until the host call that takes the
// argument. The const is cast away only because the argument's address field is not const.
ObjectArg double_array_arg(int16_t property, const double *values) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_DOUBLE_ARRAY;
  arg.value.address = const_cast<double *>(values);
  return arg;
}

ObjectArg labels_arg(int16_t property, int16_t type, const char *text) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = type;
  arg.value.address = const_cast<char *>(text);
  return arg;
}

/* One group's table: its title (and contents label) and the group arguments. */
struct GroupHeading {
  // When false, only title is filled; the contents label and the group fields stay empty and must
  // not be added to a print.
  bool several;
  HostString title;
  HostString contents;
  HostString group_variable;
  const char *value_text;
  int value_length;
};

// A template variable is a name argument directly followed by its value argument. It takes two
// places in args, and the new count is returned.
int add_variable(ObjectArg *args, int count, const char *name, HostString value) {
  args[count++] = string_arg(PROP_DYNAMIC_NAME, literal(name));
  args[count++] = string_arg(PROP_DYNAMIC_VALUE, value);
  return count;
}

/* The layout settings of a matrix print; 267 repeats the label when one is given. */
int add_layout(ObjectArg *args, int n, HostString label_again) {
  if (label_again != nullptr) args[n++] = string_arg(PROP_LABEL_AGAIN, label_again);
  args[n++] = int_arg(PROP_LAYOUT_366, 1);
  args[n++] = int_arg(PROP_LAYOUT_371, 2);
  args[n++] = int_arg(PROP_LAYOUT_280, 1);
  return n;
}

/* The group variable's name and the group's value text (several groups). */
int add_group(ObjectArg *args, int n, const GroupHeading &heading) {
  args[n++] = string_arg(PROP_GROUP_VARIABLE, heading.group_variable);
  args[n++] = counted_text_arg(PROP_GROUP_VALUE, heading.value_text, heading.value_length);
  return n;
}

// The label pointers refer to buffers local to print_matrix, so a Shape must not outlive that
// call.
struct Shape {
  int rows;
  int columns;
  const LabelBuffer *row_labels;
  const LabelBuffer *column_labels;
};

// The longest list, for a packed matrix with several groups, comes to 22 arguments, within the 28
// of MAX_MATRIX_ARGS; keep that in mind when adding more.
void print_plain(OutputContext *context, const MatrixSpec &spec, const Shape &shape, const double *plane,
                 const GroupHeading &heading) {
  ObjectArg args[MAX_MATRIX_ARGS];
  int n = 0;
  const HostString label = host_message_string(PROC_MESSAGE_CATALOGUE, spec.label);
  args[n++] = string_arg(PROP_TEMPLATE, literal(spec.template_path));
  args[n++] = string_arg(PROP_NAME, literal(spec.name));
  args[n++] = string_arg(PROP_LABEL, label);
  args[n++] = double_array_arg(PROP_VALUES, plane);
  args[n++] = int_arg(PROP_ROWS, shape.rows);
  args[n++] = int_arg(PROP_COLUMNS, shape.columns);
  if (spec.packed) args[n++] = text_arg(PROP_SHAPE, "s");
  args[n++] = int_arg(PROP_FIELD_WIDTH, spec.field_width);
  args[n++] = int_arg(PROP_NUMBER_DECIMALS, spec.decimals);
  args[n++] = labels_arg(PROP_ROW_LABELS, ARG_LABELS, shape.row_labels->text);
  args[n++] = int_arg(PROP_ROW_LABEL_WIDTH, shape.row_labels->width);
  args[n++] = labels_arg(PROP_COLUMN_LABELS, ARG_LABELS, shape.column_labels->text);
  args[n++] = int_arg(PROP_COLUMN_LABEL_WIDTH, shape.column_labels->width);
  // The label is repeated only for a single table. With several groups the contents variable added
  // below names the group instead.
  n = add_layout(args, n, heading.several ? nullptr : label);
  if (heading.several) n = add_group(args, n, heading);
  n = add_variable(args, n, "_title", heading.title);
  if (heading.several) n = add_variable(args, n, "_cLabel", heading.contents);
  wobmth_A(context->manager, nullptr, OBJ_PRINT_MATRIX, n, args);
}

// Layer 0 holds the estimates, 1 the standard errors and 2 the p-values. Only layer 0 carries the
// row and column labels. The longest list has 9 arguments, for which args has 12 places.
void add_layer(HostObject *matrix, const MatrixSpec &spec, const Shape &shape, const double *plane, int layer) {
  ObjectArg args[12];
  int n = 0;
  args[n++] = double_array_arg(PROP_VALUES, plane);
  args[n++] = int_arg(PROP_ROWS, shape.rows);
  args[n++] = int_arg(PROP_COLUMNS, shape.columns);
  if (layer == 0) {
    args[n++] = labels_arg(PROP_COLUMN_LABELS, ARG_LABELS_ALT, shape.column_labels->text);
    args[n++] = int_arg(PROP_COLUMN_LABEL_WIDTH, shape.column_labels->width);
    args[n++] = labels_arg(PROP_ROW_LABELS, ARG_LABELS_ALT, shape.row_labels->text);
    args[n++] = int_arg(PROP_ROW_LABEL_WIDTH, shape.row_labels->width);
    if (spec.packed) args[n++] = text_arg(PROP_SHAPE, "sf");
  } else if (layer == 1) {
    args[n++] = text_arg(PROP_STATISTIC, "S");
    if (spec.packed) args[n++] = text_arg(PROP_SHAPE, "sf");
  } else {
    if (spec.packed) args[n++] = text_arg(PROP_SHAPE, "sp");
    args[n++] = text_arg(PROP_STATISTIC, "P");
  }
  args[n++] = int_arg(PROP_NUMBER_DECIMALS, 5);
  wobmth_A(matrix, nullptr, OBJ_ADD_LAYER, n, args);
}

// Creates a matrix object, adds its three layers, prints it and closes it, in that order. If the
// object can't be created, the table is left out and print_matrix still goes on to the next group.
void print_stacked(OutputContext *context, const MatrixSpec &spec, const Shape &shape, const double *planes,
                   size_t plane_size, const GroupHeading &heading) {
  ObjectArg create[3] = {text_arg(PROP_CLASS_FAMILY, "zdx"), text_arg(PROP_OBJECT_KIND, "matrix"),
                         receive_arg(PROP_RECEIVES)};
  if (wobmth_A(context->manager, nullptr, OBJ_CREATE, 3, create) < 0) return;
  // The third argument of the create call is the one the host writes the new object into.
  HostObject *matrix = create[2].value.object;
  if (matrix == nullptr) return;
  // The layers lie one after the other: for 4 items by 2 factors a plane has 8 values and the
  // layers start at 0, 8 and 16.
  for (int layer = 0; layer < 3; ++layer) add_layer(matrix, spec, shape, planes + plane_size * layer, layer);

  ObjectArg args[MAX_MATRIX_ARGS];
  int n = 0;
  const HostString label = host_message_string(PROC_MESSAGE_CATALOGUE, spec.label);
  args[n++] = string_arg(PROP_TEMPLATE, literal(spec.template_path));
  args[n++] = string_arg(PROP_NAME, literal(spec.name));
  args[n++] = string_arg(PROP_LABEL, label);
  if (spec.layout_settings) n = add_layout(args, n, label);
  if (heading.several) {
    n = add_group(args, n, heading);
    n = add_variable(args, n, "_cLabel", heading.contents);
  }
  n = add_variable(args, n, "_title", heading.title);
  wobmth_A(matrix, nullptr, OBJ_PRINT_MATRIX, n, args);
  // The object was created in this function and is closed here once printed; no other function
  // sees it.
  HostClass *matrix_class = matrix->object_class;
  if (matrix_class->close_object != nullptr)
    matrix_class->close_object(matrix, matrix_class->close_object_bound, CLASS_OP_CLOSE, 0, nullptr);
}

/* A folder with a message label under the manager, for several groups. */
HostObject *open_group_folder(OutputContext *context, const char *name, int label_message) {
  return open_output_folder(context, name, label_message);
}

// Returns 1 when there is no output context, a label buffer can't be had or the engine gives no
// planes. Once printing starts the result is 0, whatever the host calls return.
int print_matrix(ProcState *state, const MatrixSpec &spec) {
  OutputContext *context = state->output_context;
  if (context == nullptr) return 1;
  HostPool *pool = state->by_pool;
  const int items = state->roles.var.count;
  const int factors = state->model_block.factor_count;
  const FactorStructure *structure = state->structure.factor_structure;
  const NameEntry *factor_names = structure != nullptr ? structure->factors : nullptr;

  LabelBuffer item_labels, factor_labels;
  // Only the labels the table needs are built. The other buffer keeps its null text, which
  // release_labels accepts.
  const bool need_items = spec.labels != Labels::Factors;
  const bool need_factors = spec.labels != Labels::Items;
  if (need_items && !build_labels(pool, state->roles.var.names, items, &item_labels)) return 1;
  // Without a factor structure the count is passed as 0, which gives an empty label buffer rather
  // than a failure.
  if (need_factors && !build_labels(pool, factor_names, factor_names != nullptr ? factors : 0, &factor_labels)) {
    release_labels(pool, &item_labels);
    return 1;
  }
  // Stays null when there is no engine or it supplies nothing, and then no table is printed. The
  // planes are only read here and not released.
  const double *planes = nullptr;
  EngineInstance *instance = state->engine_instance;
  if (instance != nullptr && instance->methods != nullptr && instance->methods->get_info != nullptr)
    instance->methods->get_info(instance, spec.info_code, &planes, nullptr, 0);
  if (planes == nullptr) {
    release_labels(pool, &item_labels);
    release_labels(pool, &factor_labels);
    return 1;
  }

  Shape shape{};
  switch (spec.labels) {
    case Labels::ItemsByFactors: shape = {items, factors, &item_labels, &factor_labels}; break;
    case Labels::Factors: shape = {factors, factors, &factor_labels, &factor_labels}; break;
    case Labels::Items: shape = {items, items, &item_labels, &item_labels}; break;
  }
  // For 3 factors a packed plane has 6 values; 5 items by 2 factors in full storage have 10.
  const size_t plane_size = spec.packed ? static_cast<size_t>(shape.rows) * (shape.rows + 1) / 2
                                        : static_cast<size_t>(shape.rows) * shape.columns;
  // The spacing follows the engine's storage, not what is printed. The initial tables show only
  // the first plane, yet must step over all three to reach the next group: with 3 factors, group 2
  // starts at 2 * 18 = 36.
  const bool three_planes = spec.info_code == INFO_SLOPES || spec.info_code == INFO_LATENT_COV;
  const size_t group_stride = plane_size * (three_planes ? 3 : 1);

  const int groups = state->group_model.group_count > 0 ? state->group_model.group_count : 1;
  // A count above 1 without group records is printed as a single table with the one-group title.
  const bool several = groups > 1 && state->group_model.groups != nullptr;
  const ModelBlock &block = state->model_block;
  HostObject *folder = several ? open_group_folder(context, spec.folder, spec.folder_label) : nullptr;
  for (int g = 0; g < (several ? groups : 1); ++g) {
    GroupHeading heading{};
    heading.several = several;
    if (several) {
      const GroupRecord &group = state->group_model.groups[g];
      heading.value_text = group.value_text;
      heading.value_length = group.value_length;
      heading.group_variable = host_make_string(block.group_var_name, block.group_var_name_length);
      heading.title = host_message_string_args(PROC_MESSAGE_CATALOGUE, spec.title_group, block.group_var_name_length,
                                               block.group_var_name, group.value_length, group.value_text);
      heading.contents = host_message_string_args(PROC_MESSAGE_CATALOGUE, MSG_GROUP_CONTENTS,
                                                  block.group_var_name_length, block.group_var_name,
                                                  group.value_length, group.value_text);
    } else {
      heading.title = host_message_string(PROC_MESSAGE_CATALOGUE, spec.title_one);
    }
    const double *group_planes = planes + group_stride * static_cast<size_t>(g);
    if (spec.stacked)
      print_stacked(context, spec, shape, group_planes, plane_size, heading);
    else
      print_plain(context, spec, shape, group_planes, heading);
  }
  // The folder stays open until the last group's table is printed, and the labels are kept as long
  // because the print arguments point into them.
  close_output_folder(folder);
  release_labels(pool, &item_labels);
  release_labels(pool, &factor_labels);
  return 0;
}

}  // namespace

// The marker chooses between the plain table of initial slopes and the stacked one with standard
// errors and p-values; both read the same engine item.
int print_slope_matrix(ProcState *state) {
  return print_matrix(state, state->init_estimates_marker != 0 ? kSlopesInitial : kSlopesFinal);
}

int print_factor_cov(ProcState *state) {
  return print_matrix(state, state->init_estimates_marker != 0 ? kFactorCovInitial : kFactorCovFinal);
}

int print_rotated_factor_cov(ProcState *state) { return print_matrix(state, kRotatedFactorCov); }

int print_polychoric_corr_matrix(ProcState *state) { return print_matrix(state, kPolychoric); }
