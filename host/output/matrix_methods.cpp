// Matrices: a plain matrix printed from memory in one OBJ_PRINT_MATRIX call on the
// manager, and a stacked matrix object whose layers (estimates, standard errors,
// p-values) are printed as one table with a line per layer under each row label.
// Packed symmetric planes (lower triangle by rows) are shown as full squares.
#include <cstring>
#include <string>

#include "host/output/methods.h"
#include "host/output/object_args.h"
#include "host/output/output_status.h"

namespace vekhost::output::methods {
namespace {

constexpr int16_t PROP_VALUES = 389, PROP_ROWS = 390, PROP_COLUMNS = 391, PROP_SHAPE = 105;
constexpr int16_t PROP_FIELD_WIDTH = 278, PROP_DECIMALS = 393;
constexpr int16_t PROP_ROW_LABELS = 409, PROP_ROW_LABEL_WIDTH = 410;
constexpr int16_t PROP_COLUMN_LABELS = 399, PROP_COLUMN_LABEL_WIDTH = 400;
constexpr int16_t PROP_STATISTIC = 471;
// The cell limit binds before the dimension limit does: a full matrix with 100000 columns may have
// at most 100 rows, and a packed plane may have at most 4471 rows, since 4471 * 4472 / 2 = 9997156
// while 4472 rows would need 10001628 cells.
constexpr int kLargestDimension = 100000;
constexpr long long kLargestCellCount = 10000000;
constexpr int kLargestLabelWidth = 32767;
constexpr int kLargestDecimals = 30;
constexpr int kDefaultDecimals = 5;

// Rules for the properties a matrix print reads; the others it is given (267,
// 280, 366, 371, 473, 474) only tune the host's layout and are ignored here.
#define MATRIX_PRINT_RULES                                                                          \
  {PROP_TEMPLATE, kText}, {PROP_NAME, kText}, {PROP_LABEL, kText}, {PROP_VARIABLE_NAME, kText},    \
      {PROP_VARIABLE_VALUE, kVariableValue}
// Expands to bare braced entries so that it can be joined with other rules in one check list. The
// manager's print takes these together with the print rules, while the matrix object checks them
// per added layer and the print rules at print time.
#define MATRIX_LAYER_RULES                                                                          \
  {PROP_VALUES, kDoubles}, {PROP_ROWS, kInt}, {PROP_COLUMNS, kInt}, {PROP_SHAPE, kText},           \
      {PROP_DECIMALS, kInt}, {PROP_ROW_LABELS, kLabels}, {PROP_ROW_LABEL_WIDTH, kInt},             \
      {PROP_COLUMN_LABELS, kLabels}, {PROP_COLUMN_LABEL_WIDTH, kInt}, {PROP_STATISTIC, kText}

int32_t read_labels(MethodArgs &args, int16_t labels_property, int16_t width_property, int count,
                    std::vector<std::string> *out) {
  ObjectArg *labels = args.first(labels_property);
  if (labels == nullptr || labels->value.address == nullptr) return OUTPUT_OK;
  ObjectArg *width = args.first(width_property);
  if (width == nullptr) return args.missing(width_property);
  const int w = width->value.int32;
  if (w <= 0 || w > kLargestLabelWidth) return args.bad(width_property, "is a label width of " + std::to_string(w));
  const char *text = static_cast<const char *>(labels->value.address);
  for (int i = 0; i < count; ++i) {
    out->push_back(fixed_width_text(text + static_cast<std::size_t>(i) * w, static_cast<std::size_t>(w)));
  }
  return OUTPUT_OK;
}

// Fills a layer from the arguments of one call, testing sizes before anything is allocated or
// copied. A failure can leave the layer partly filled, so both callers pass a local one and drop
// it on a negative status.
int32_t read_layer(MethodArgs &args, MatrixLayer *layer) {
  ObjectArg *values = args.first(PROP_VALUES);
  ObjectArg *rows = args.first(PROP_ROWS);
  ObjectArg *columns = args.first(PROP_COLUMNS);
  if (values == nullptr) return args.missing(PROP_VALUES);
  if (rows == nullptr) return args.missing(PROP_ROWS);
  if (columns == nullptr) return args.missing(PROP_COLUMNS);
  layer->rows = rows->value.int32;
  layer->columns = columns->value.int32;
  if (layer->rows <= 0 || layer->rows > kLargestDimension)
    return args.bad(PROP_ROWS, "is a row count of " + std::to_string(layer->rows));
  if (layer->columns <= 0 || layer->columns > kLargestDimension)
    return args.bad(PROP_COLUMNS, "is a column count of " + std::to_string(layer->columns));
  // Only the first character counts, and it must be a lowercase 's'. Packed storage has one row
  // index and one column index over the same range, so the plane has to be square.
  if (auto shape = optional_text(args, PROP_SHAPE); shape && !shape->empty() && (*shape)[0] == 's') {
    layer->packed = true;
    if (layer->rows != layer->columns) return args.bad(PROP_SHAPE, "marks a packed symmetric plane that is not square");
  }
  // A packed plane of n rows holds n * (n + 1) / 2 values: 4 rows take 10 cells instead of 16. The
  // product is formed in long long because 100000 * 100000 does not fit an int.
  const long long cells = layer->packed ? static_cast<long long>(layer->rows) * (layer->rows + 1) / 2
                                        : static_cast<long long>(layer->rows) * layer->columns;
  if (cells > kLargestCellCount) return args.bad(PROP_VALUES, "holds more cells than a printed matrix can");
  if (values->value.address == nullptr) return args.bad(PROP_VALUES, "is a null address");
  // The values are copied, so the layer does not depend on the caller's buffer after this call.
  // That matters for a stacked matrix, whose layers are printed by a later call. The caller's
  // block must hold at least this many doubles.
  layer->values.resize(static_cast<std::size_t>(cells));
  std::memcpy(layer->values.data(), values->value.address, layer->values.size() * sizeof(double));
  // Left unset when the argument is absent; matrix_table then uses kDefaultDecimals.
  if (ObjectArg *decimals = args.first(PROP_DECIMALS)) {
    if (decimals->value.int32 < 0 || decimals->value.int32 > kLargestDecimals)
      return args.bad(PROP_DECIMALS, "asks for " + std::to_string(decimals->value.int32) + " decimals");
    layer->decimals = decimals->value.int32;
  }
  // An empty statistic has a meaning later on: a single layer without one prints with no statistic
  // column.
  layer->statistic = optional_text(args, PROP_STATISTIC).value_or("");
  if (int32_t status = read_labels(args, PROP_ROW_LABELS, PROP_ROW_LABEL_WIDTH, layer->rows, &layer->row_labels);
      status < 0)
    return status;
  return read_labels(args, PROP_COLUMN_LABELS, PROP_COLUMN_LABEL_WIDTH, layer->columns, &layer->column_labels);
}

// Template, name, label and title of a print call, checked before any output.
struct MatrixHeading {
  std::string name, label, template_path;
  std::vector<std::string> titles;
};

int32_t read_heading(MethodArgs &args, MatrixHeading *heading) {
  const TableTemplate *found = nullptr;
  if (int32_t status = read_template(args, {TemplateKind::Matrix}, "template", "a matrix template", &found);
      status < 0)
    return status;
  Variables variables;
  if (int32_t status = args.read_variables(&variables); status < 0) return status;
  heading->template_path = std::string(found->path);
  heading->name = optional_text(args, PROP_NAME).value_or("");
  heading->label = optional_text(args, PROP_LABEL).value_or("");
  if (std::optional<std::string> title = template_title(*found, variables)) heading->titles.push_back(*title);
  if (heading->titles.empty() && !heading->label.empty()) heading->titles.push_back(heading->label);
  return OUTPUT_OK;
}

// Numbers count from 1, so index 0 without a label reads "1". A label that is present but empty is
// kept as it is.
std::string label_or_number(const std::vector<std::string> &labels, int i) {
  return i < static_cast<int>(labels.size()) ? labels[i] : std::to_string(i + 1);
}

// Needs at least one layer, and layers of equal shape, because the first one's rows and columns
// drive every loop. matrix_print tests for the empty case and matrix_add_layer keeps the shapes
// equal.
RenderedTable matrix_table(const MatrixHeading &heading, const std::vector<MatrixLayer> &layers, int field_width) {
  RenderedTable table;
  table.name = heading.name;
  table.label = heading.label;
  table.template_path = heading.template_path;
  table.titles = heading.titles;
  const bool stacked = layers.size() > 1 || !layers.front().statistic.empty();
  const MatrixLayer &shape = layers.front();
  std::vector<std::string> row_labels, column_labels;
  // Row and column labels are picked separately, each from the first layer that has some, so they
  // may come from different layers.
  for (const MatrixLayer &layer : layers) {
    if (row_labels.empty()) row_labels = layer.row_labels;
    if (column_labels.empty()) column_labels = layer.column_labels;
  }
  table.columns.push_back({{}, false, true});
  // This second label column must exist exactly when the row loop adds a statistic text; otherwise
  // the cells would shift against their headings.
  if (stacked) table.columns.push_back({{}, false, true});
  for (int j = 0; j < shape.columns; ++j) table.columns.push_back({{label_or_number(column_labels, j)}, true, false});

  for (int i = 0; i < shape.rows; ++i) {
    // Layers are the inner loop, so lines of the same matrix row stay together: 3 rows with 2
    // layers give 6 lines, and only the first line of each pair carries the row label.
    for (std::size_t l = 0; l < layers.size(); ++l) {
      const MatrixLayer &layer = layers[l];
      std::vector<std::string> row;
      row.push_back(l == 0 ? label_or_number(row_labels, i) : std::string());
      NumberFormat format = NumberFormat::fixed(layer.decimals.value_or(kDefaultDecimals), field_width);
      if (stacked) {
        if (layer.statistic == "S") {
          row.push_back("Standard Error");
        } else if (layer.statistic == "P") {
          row.push_back("p-value");
          // Replaces the format built above, so the layer's decimals and the field width have no
          // effect on p-values.
          format = NumberFormat::pvalue(4);
        } else {
          row.push_back("Estimate");
        }
      }
      // Runs over the full width for packed layers too, leaving it to at() to find the cell for
      // any i and j.
      for (int j = 0; j < shape.columns; ++j) row.push_back(format_number(layer.at(i, j), format));
      table.rows.push_back(std::move(row));
    }
  }
  return table;
}

}  // namespace

int32_t manager_print_matrix(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  if (int32_t status =
          open_manager_call(system, handle, checked, {MATRIX_PRINT_RULES, MATRIX_LAYER_RULES, {PROP_FIELD_WIDTH, kInt}});
      status < 0)
    return status;
  MatrixHeading heading;
  if (int32_t status = read_heading(checked, &heading); status < 0) return status;
  std::vector<MatrixLayer> layers(1);
  if (int32_t status = read_layer(checked, &layers.front()); status < 0) return status;
  int field_width = 0;
  if (ObjectArg *width = checked.first(PROP_FIELD_WIDTH)) field_width = width->value.int32 > 0 ? width->value.int32 : 0;
  system.sink().table(matrix_table(heading, layers, field_width));
  return OUTPUT_OK;
}

int32_t matrix_add_layer(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  MatrixObject *matrix = as<MatrixObject>(system.lookup(handle), ObjectKind::MatrixObject);
  if (matrix == nullptr) return checked.fail(OUTPUT_NOT_AN_OBJECT, "not a matrix object");
  if (matrix->closed) return checked.fail(OUTPUT_WRONG_STATE, "matrix object '" + matrix->name + "' is closed");
  if (int32_t status = checked.check({MATRIX_LAYER_RULES}); status < 0) return status;
  MatrixLayer layer;
  if (int32_t status = read_layer(checked, &layer); status < 0) return status;
  // The first layer fixes the shape for the object. Only dimensions are compared, so a packed 4 by
  // 4 layer can be stacked with a full one. The layer is added after this test, which leaves the
  // matrix unchanged on failure.
  if (!matrix->layers.empty() &&
      (layer.rows != matrix->layers.front().rows || layer.columns != matrix->layers.front().columns))
    return checked.bad(PROP_ROWS, "gives a layer whose shape differs from the first layer's");
  matrix->layers.push_back(std::move(layer));
  return OUTPUT_OK;
}

int32_t matrix_print(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  MatrixObject *matrix = as<MatrixObject>(system.lookup(handle), ObjectKind::MatrixObject);
  if (matrix == nullptr) return checked.fail(OUTPUT_NOT_AN_OBJECT, "not a matrix object");
  if (int32_t status = checked.check({MATRIX_PRINT_RULES}); status < 0) return status;
  // matrix_table reads layers.front(), so an object without layers must be turned away here.
  if (matrix->layers.empty()) return checked.fail(OUTPUT_WRONG_STATE, "matrix object '" + matrix->name + "' has no layer");
  MatrixHeading heading;
  if (int32_t status = read_heading(checked, &heading); status < 0) return status;
  if (heading.name.empty()) heading.name = matrix->name;
  // The layers are only read, so they remain in the object after printing. Width 0 means that
  // cells keep their decimals however long they get.
  system.sink().table(matrix_table(heading, matrix->layers, 0));
  return OUTPUT_OK;
}

}  // namespace vekhost::output::methods
