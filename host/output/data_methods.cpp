// Methods of data objects: columns bound to the caller's memory, and rows read
// from those addresses at each OBJ_APPEND_ROW (no values travel with the call).
#include <cstring>
#include <string>

#include "host/output/methods.h"
#include "host/output/object_args.h"
#include "host/output/output_status.h"
#include "host/output/string_handles.h"

namespace vekhost::output::methods {
namespace {

// A data object moves from defining columns to ready to closed, and each method checks that state
// before it changes the table. Adding a column validates the arguments and records the caller's
// address with the type to read there; ending the columns fixes the layout; each appended row then
// reads every recorded address anew. The caller therefore stores a row's values before the append
// and keeps that memory valid until the last one. Failures are reported as a status through the
// object system.
constexpr int16_t PROP_COLUMN_TYPE = 103;
constexpr int16_t PROP_VALUE_ADDRESS = 285;
constexpr int16_t PROP_TEXT_LENGTH = 289;
constexpr int16_t PROP_WIDTH = 272;
constexpr int16_t PROP_DECIMALS = 270;
constexpr int16_t PROP_FORMAT = 340;

constexpr int COLUMN_INT = 3, COLUMN_DOUBLE = 5, COLUMN_TEXT = 6, COLUMN_STRING = 66;
constexpr int kLargestTextColumn = 32767;
constexpr int kLargestDecimals = 30;

DataObject *data_of(ObjectSystem &system, HostObject *handle) {
  return as<DataObject>(system.lookup(handle), ObjectKind::DataObject);
}

// Turns the caller's current value into a cell of its own, so the caller may overwrite the memory
// for the next row. A type without a case gives an empty cell, though data_add_column admits only
// the four handled here.
CellValue read_cell(const ColumnDef &column) {
  switch (column.type) {
    case COLUMN_INT: {
      int32_t value;
      // Copying the bytes puts no alignment demand on the caller's address, which a cast and
      // dereference would.
      std::memcpy(&value, column.address, sizeof value);
      return value;
    }
    case COLUMN_DOUBLE: {
      double value;
      std::memcpy(&value, column.address, sizeof value);
      return value;
    }
    case COLUMN_TEXT:
      return fixed_width_text(static_cast<const char *>(column.address), static_cast<std::size_t>(column.text_length));
    case COLUMN_STRING: {
      // The address holds a string handle, not the characters, so the handle is fetched again for
      // each row and may differ between rows. A null handle makes an empty cell, distinct from an
      // empty string.
      HostString handle;
      std::memcpy(&handle, column.address, sizeof handle);
      if (handle == nullptr) return std::monostate{};
      return std::string(string_text(handle));
    }
  }
  return std::monostate{};
}

}  // namespace

int32_t data_add_column(HostObject *handle, void *bound, void *user, int count, ObjectArg *args) {
  ObjectSystem &system = system_of(bound);
  MethodArgs checked(system, method_name(user), count, args);
  DataObject *data = data_of(system, handle);
  if (data == nullptr) return checked.fail(OUTPUT_NOT_AN_OBJECT, "not a data object");
  if (int32_t status = checked.check({{PROP_COLUMN_TYPE, kInt},
                                      {PROP_VALUE_ADDRESS, kAddress},
                                      {PROP_TEXT_LENGTH, kInt},
                                      {PROP_LABEL, kText},
                                      {PROP_WIDTH, kInt},
                                      {PROP_DECIMALS, kInt},
                                      {PROP_FORMAT, kText},
                                      {PROP_TEMPLATE, kText},
                                      {PROP_VARIABLE_NAME, kText},
                                      {PROP_VARIABLE_VALUE, kVariableValue},
                                      {PROP_NAME, kText}});
      status < 0)
    return status;
  // Refuses a closed object as well as a ready one: rows already stored have one cell per column,
  // and a late column would leave them short.
  if (data->state != DataObject::State::DefiningColumns)
    return checked.fail(OUTPUT_WRONG_STATE, "data object '" + data->name + "' takes no columns after OBJ_END_COLUMNS");

  // Built up as a local, so that any failed check below returns with the object's column lists
  // unchanged.
  ColumnDef column;
  ObjectArg *type = checked.first(PROP_COLUMN_TYPE);
  if (type == nullptr) return checked.missing(PROP_COLUMN_TYPE);
  column.type = type->value.int32;
  if (column.type != COLUMN_INT && column.type != COLUMN_DOUBLE && column.type != COLUMN_TEXT &&
      column.type != COLUMN_STRING)
    return checked.bad(PROP_COLUMN_TYPE, "is column type " + std::to_string(column.type) + "; types are 3, 5, 6 and 66");
  ObjectArg *address = checked.first(PROP_VALUE_ADDRESS);
  if (address == nullptr) return checked.missing(PROP_VALUE_ADDRESS);
  if (address->value.address == nullptr) return checked.bad(PROP_VALUE_ADDRESS, "is a null address");
  column.address = address->value.address;
  // Only this type needs a length, from 0 to 32767, because its text is read as a fixed-width
  // field; a length given with another type is not stored.
  if (column.type == COLUMN_TEXT) {
    ObjectArg *length = checked.first(PROP_TEXT_LENGTH);
    if (length == nullptr) return checked.missing(PROP_TEXT_LENGTH);
    if (length->value.int32 < 0 || length->value.int32 > kLargestTextColumn)
      return checked.bad(PROP_TEXT_LENGTH, "is a text length of " + std::to_string(length->value.int32));
    column.text_length = length->value.int32;
  }
  column.name = optional_text(checked, PROP_NAME).value_or("");
  // The number is the column's position counted from 1, named columns included: an unnamed column
  // after two others becomes Column3.
  if (column.name.empty()) column.name = "Column" + std::to_string(data->columns.size() + 1);
  column.header = optional_text(checked, PROP_LABEL);
  // A zero or negative width is accepted and stored as 0, which the format step below treats as no
  // width given.
  if (ObjectArg *width = checked.first(PROP_WIDTH)) column.width = width->value.int32 > 0 ? width->value.int32 : 0;
  if (ObjectArg *decimals = checked.first(PROP_DECIMALS)) {
    if (decimals->value.int32 < 0 || decimals->value.int32 > kLargestDecimals)
      return checked.bad(PROP_DECIMALS, "asks for " + std::to_string(decimals->value.int32) + " decimals");
    column.decimals = decimals->value.int32;
  }
  if (std::optional<std::string> format = optional_text(checked, PROP_FORMAT)) {
    column.format = parse_number_format(*format);
    if (!column.format) return checked.bad(PROP_FORMAT, "names the unknown number format '" + *format + "'");
    // The format's own width wins; the width property only fills in a format whose width is 0.
    // With a width of 12, such a format gets 12, while one that already has 8 keeps it.
    if (column.width > 0 && column.format->width == 0) column.format->width = column.width;
  }
  column.column_template = optional_text(checked, PROP_TEMPLATE).value_or("");
  if (int32_t status = checked.read_variables(&column.variables); status < 0) return status;

  // The table's column list and the object's grow together, so an index means the same column in
  // both. This line must come before the move below, which empties the name and template it
  // copies.
  data->table->columns.push_back({column.name, column.column_template, column.type});
  data->columns.push_back(std::move(column));
  return OUTPUT_OK;
}

int32_t data_end_columns(HostObject *handle, void *bound, void *user, int, ObjectArg *) {
  ObjectSystem &system = system_of(bound);
  DataObject *data = data_of(system, handle);
  if (data == nullptr) return system.fail(OUTPUT_NOT_AN_OBJECT, std::string(method_name(user)) + ": not a data object");
  // Ending the columns works once; a second call, or one after closing, fails and leaves the state
  // as it is.
  if (data->state != DataObject::State::DefiningColumns)
    return system.fail(OUTPUT_WRONG_STATE, std::string(method_name(user)) + ": columns of '" + data->name + "' were already ended");
  data->state = DataObject::State::Ready;
  return OUTPUT_OK;
}

int32_t data_append_row(HostObject *handle, void *bound, void *user, int, ObjectArg *) {
  ObjectSystem &system = system_of(bound);
  DataObject *data = data_of(system, handle);
  const std::string method = method_name(user);
  if (data == nullptr) return system.fail(OUTPUT_NOT_AN_OBJECT, method + ": not a data object");
  if (data->state == DataObject::State::DefiningColumns)
    return system.fail(OUTPUT_WRONG_STATE, method + ": '" + data->name + "' has no rows before OBJ_END_COLUMNS");
  if (data->state == DataObject::State::Closed)
    return system.fail(OUTPUT_WRONG_STATE, method + ": '" + data->name + "' is closed");
  std::vector<CellValue> row;
  row.reserve(data->columns.size());
  // Cells are read in the order the columns were added, so cell k of a row belongs to column k of
  // the table.
  for (const ColumnDef &column : data->columns) row.push_back(read_cell(column));
  data->table->rows.push_back(std::move(row));
  return OUTPUT_OK;
}

// No state is checked: an object can be closed while its columns are still being defined, and
// closing it again succeeds.
int32_t data_close(HostObject *handle, void *bound, void *user, int, ObjectArg *) {
  ObjectSystem &system = system_of(bound);
  DataObject *data = data_of(system, handle);
  if (data == nullptr) return system.fail(OUTPUT_NOT_AN_OBJECT, std::string(method_name(user)) + ": not a data object");
  return close_object(system, data);
}

}  // namespace vekhost::output::methods
