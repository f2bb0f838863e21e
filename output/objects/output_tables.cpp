/* Building the procedure's own tables through the output objects (columns bound to
   memory, one method call per row), and printing an engine table by binding its
   columns to one reusable row buffer and copying its rows through it. */
#include "output/objects/output_tables.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"
#include "output/objects/output_context.h"

namespace {

/* The header of a column or the label of a table: a literal text wins when both
   text and length are given, else a positive message number. */
bool header_string(int catalogue, int message_number, const char *header, int header_length, HostString *out) {
  if (header != nullptr && header_length > 0) {
    *out = host_make_string(header, header_length);
    return true;
  }
  if (message_number > 0) {
    *out = host_message_string(catalogue, message_number);
    return true;
  }
  // The output string is left untouched, and the callers then omit the label argument altogether.
  return false;
}

HostString name_string(const char *name) { return host_make_string(name, static_cast<int>(std::strlen(name))); }

/* Runs a method and reports a failure. */
int32_t call(HostObject *object, int method, int count, ObjectArg *args) {
  // A null object is turned away without a report, so once a table could not be created, the later
  // column and row calls on it pass quietly.
  if (object == nullptr) return METHOD_NOT_FOUND;
  const int32_t status = wobmth_A(object, nullptr, method, count, args);
  if (status < 0) check_method_status(status);
  return status;
}

// Binds the address, not the present number: the variable must stay valid while rows are appended
// and be refilled before each one. The arguments are counted as they are added because some are
// optional; an integer column with a label uses all six places.
void add_numeric_column(HostObject **data_object, int type, int catalogue, int message_number, void *value,
                        const char *header, int header_length, const char *column_name) {
  ObjectArg args[6];
  int count = 0;
  args[count++] = int_arg(PROP_COLUMN_TYPE, type);
  args[count++] = address_arg(PROP_VALUE_ADDRESS, value);
  HostString text = nullptr;
  if (header_string(catalogue, message_number, header, header_length, &text)) args[count++] = string_arg(PROP_LABEL, text);
  if (type == OBJECT_COLUMN_INTEGER) {
    args[count++] = int_arg(PROP_WIDTH, 8);
    args[count++] = string_arg(PROP_FORMAT, host_make_string("BEST", 4));
  }
  args[count++] = string_arg(PROP_NAME, name_string(column_name));
  call(*data_object, OBJ_ADD_COLUMN, count, args);
}

}  // namespace

// First step of a table built by hand: then come the columns, instantiate_output_table, one
// append_output_row per row and finish_output_table. If creation fails, *data_object is null.
void begin_output_table(HostObject **manager, HostObject **data_object, int catalogue, int message_number,
                        const char *header, int header_length, const char *table_name) {
  ObjectArg args[6];
  int count = 0;
  args[count++] = text_arg(PROP_CLASS_FAMILY, "zdx");
  args[count++] = text_arg(PROP_OBJECT_KIND, "data");
  args[count++] = receive_arg(PROP_RECEIVES);
  args[count++] = int_arg(PROP_DATA_ROLE, -1);
  args[count++] = string_arg(PROP_NAME, name_string(table_name));
  HostString label = nullptr;
  // The optional label goes last so that the receiving argument stays at index 2, where the new
  // object is read back.
  if (header_string(catalogue, message_number, header, header_length, &label)) args[count++] = string_arg(PROP_LABEL, label);
  *data_object = nullptr;
  if (call(*manager, OBJ_CREATE, count, args) < 0) return;
  *data_object = args[2].value.object;
  if (*data_object == nullptr) return;
  ObjectArg dynamic[2] = {string_arg(PROP_DYNAMIC_NAME, host_make_string("Title", 5)),
                          string_arg(PROP_DYNAMIC_VALUE, host_message_string(catalogue, message_number))};
  call(*data_object, OBJ_SET_DYNAMIC, 2, dynamic);
}

void add_double_column(HostObject **data_object, int catalogue, int message_number, void *value,
                       const char *header, int header_length, const char *column_name) {
  add_numeric_column(data_object, OBJECT_COLUMN_DOUBLE, catalogue, message_number, value, header, header_length, column_name);
}

void add_integer_column(HostObject **data_object, int catalogue, int message_number, void *value,
                        const char *header, int header_length, const char *column_name) {
  add_numeric_column(data_object, OBJECT_COLUMN_INTEGER, catalogue, message_number, value, header, header_length, column_name);
}

// The text counterpart of add_numeric_column, with the same demand on the bound address.
// group_flag has an effect only beside a literal header; a label taken from the catalogue gets no
// "Group" template.
void add_table_column(HostObject **data_object, int catalogue, int message_number, int text_width, void *value,
                      const char *header, int header_length, const char *column_name, int group_flag) {
  ObjectArg args[7];
  int count = 0;
  args[count++] = int_arg(PROP_COLUMN_TYPE, OBJECT_COLUMN_TEXT);
  args[count++] = int_arg(PROP_TEXT_LENGTH, text_width);
  args[count++] = address_arg(PROP_VALUE_ADDRESS, value);
  if (header != nullptr && header_length > 0) {
    args[count++] = string_arg(PROP_LABEL, host_make_string(header, header_length));
    if (group_flag != 0) args[count++] = string_arg(PROP_TEMPLATE, host_make_string("Group", 5));
  } else if (message_number > 0) {
    args[count++] = string_arg(PROP_LABEL, host_message_string(catalogue, message_number));
  }
  args[count++] = string_arg(PROP_NAME, name_string(column_name));
  call(*data_object, OBJ_ADD_COLUMN, count, args);
}

// Ends the column list before binding the template, so all columns must have been added by now.
// *table_instance is written only when the binding succeeds; the caller has to null it beforehand,
// because finish_output_table tests it.
void instantiate_output_table(HostObject **manager, HostObject **data_object, HostObject **table_instance,
                              const char *template_path) {
  call(*data_object, OBJ_END_COLUMNS, 0, nullptr);
  if (template_path == nullptr) return;
  // PROP_INSTANCE appears twice on purpose: the first argument receives the table instance, the
  // second carries the data object to be bound.
  ObjectArg args[3] = {receive_arg(PROP_INSTANCE), object_arg(PROP_INSTANCE, *data_object),
                       string_arg(PROP_TEMPLATE, name_string(template_path))};
  if (call(*manager, OBJ_BIND_TEMPLATE, 3, args) >= 0) *table_instance = args[0].value.object;
}

// Carries no values of its own: the row is what the bound addresses hold at this moment.
void append_output_row(HostObject *data_object) { call(data_object, OBJ_APPEND_ROW, 0, nullptr); }

// The data is closed before the table is rendered. Without an instance, as when no template was
// given, nothing is rendered.
void finish_output_table(HostObject **manager, HostObject **data_object, HostObject **table_instance) {
  call(*data_object, OBJ_CLOSE, 0, nullptr);
  if (*table_instance == nullptr) return;
  ObjectArg args[1] = {object_arg(PROP_INSTANCE, *table_instance)};
  call(*manager, OBJ_RENDER, 1, args);
}

// Returns 2 when there is nothing to print, 1 when the row buffer cannot be had and 0 otherwise.
// The 0 also covers a data object that could not be created, so a caller that needs the object
// must test *data_object. *table_instance is set only by a successful binding and should be null
// on entry.
int output_result_table(OutputTable *table, HostObject *manager, HostPool *pool, HostString template_path,
                        HostObject **data_object, HostObject **table_instance, HostString label,
                        HostString contents_label, HostString title) {
  if (manager == nullptr || table == nullptr || pool == nullptr || table->row_count == 0) {
    *data_object = nullptr;
    return 2;
  }
  int row_size = 0;
  // A table without a query function keeps a row size of 0; one byte is still allocated, so a null
  // row can only mean that the pool failed.
  if (table->query != nullptr) table->query(table, GRID_QUERY_ROW_SIZE, &row_size, 0);
  auto *row = static_cast<char *>(pool->pool_alloc(pool, static_cast<size_t>(row_size > 0 ? row_size : 1), ALLOC_ZEROED));
  if (row == nullptr) {
    *data_object = nullptr;
    return 1;
  }

  ObjectArg create[7] = {text_arg(PROP_CLASS_FAMILY, "zdx"),
                         text_arg(PROP_OBJECT_KIND, "data"),
                         receive_arg(PROP_RECEIVES),
                         int_arg(PROP_DATA_ROLE, -1),
                         string_arg(PROP_NAME, host_make_string(table->name, table->name_length)),
                         string_arg(PROP_LABEL, label),
                         string_arg(PROP_SECOND_LABEL, contents_label)};
  *data_object = nullptr;
  if (call(manager, OBJ_CREATE, 7, create) < 0 || create[2].value.object == nullptr) return 0;
  *data_object = create[2].value.object;

  // The fallback title is measured with strlen and so must end in a NUL, unlike the table name,
  // which brings its own length.
  const HostString shown_title =
      title != nullptr ? title : host_make_string(table->title, static_cast<int>(std::strlen(table->title)));
  ObjectArg title_args[2] = {string_arg(PROP_DYNAMIC_NAME, host_make_string("_title", 6)),
                             string_arg(PROP_DYNAMIC_VALUE, shown_title)};
  call(*data_object, OBJ_SET_DYNAMIC, 2, title_args);
  ObjectArg contents_args[2] = {string_arg(PROP_DYNAMIC_NAME, host_make_string("_cLabel", 7)),
                                string_arg(PROP_DYNAMIC_VALUE, contents_label)};
  call(*data_object, OBJ_SET_DYNAMIC, 2, contents_args);
  // Without a template the work ends here: the object has its labels and title but no columns or
  // rows, and stays in *data_object for the caller.
  if (template_path == nullptr) return 0;

  for (OutputColumn *column = table->first_column; column != nullptr; column = column->next) {
    // Each column is bound to its place inside the one row buffer, so copying a row over the
    // buffer refreshes all of them together. A column with offset 16 reads from row + 16 for every
    // row.
    void *value = row + column->value_offset;
    // A header counts only with both text and length. Otherwise null and 0 go on, together with
    // message number 0, and the column is sent without a label.
    const bool has_header = column->header != nullptr && column->header_length > 0;
    const char *header = has_header ? column->header : nullptr;
    const int header_length = has_header ? column->header_length : 0;
    switch (column->kind) {
      case COLUMN_INT32:
        add_integer_column(data_object, 0, 0, value, header, header_length, column->name);
        break;
      case COLUMN_DOUBLE_2:
      case COLUMN_DOUBLE:
        add_double_column(data_object, 0, 0, value, header, header_length, column->name);
        break;
      case COLUMN_TEXT:
        add_table_column(data_object, 0, 0, column->text_width, value, header, header_length, column->name,
                         column->group_flag);
        break;
      default:
        // A column of another kind is left out of the table; the offsets of the others do not
        // depend on it.
        break;
    }
  }
  call(*data_object, OBJ_END_COLUMNS, 0, nullptr);
  ObjectArg bind[3] = {receive_arg(PROP_INSTANCE), object_arg(PROP_INSTANCE, *data_object),
                       string_arg(PROP_TEMPLATE, template_path)};
  if (call(manager, OBJ_BIND_TEMPLATE, 3, bind) >= 0) *table_instance = bind[0].value.object;

  if (table->row_source_kind == ROW_SOURCE_LIST) {
    for (GridRowNode *node = table->first_row; node != nullptr; node = node->next) {
      std::memset(row, ' ', static_cast<size_t>(row_size));
      // Copies the full row size, so every node's row_data must hold at least that many bytes.
      std::memcpy(row, node->row_data, static_cast<size_t>(row_size));
      append_output_row(*data_object);
    }
  } else if (table->row_source_kind == ROW_SOURCE_ITERATOR && table->query != nullptr) {
    GridRowIterator *iterator = nullptr;
    table->query(table, GRID_QUERY_ITERATOR, &iterator, 0);
    char *block = nullptr;
    int stride = 0;
    if (iterator != nullptr) {
      // Block address and stride are asked for once, before the first fetch, so the iterator has
      // to place each batch in the same block.
      iterator->query(iterator, GRID_QUERY_BLOCK, &block, 0);
      iterator->query(iterator, GRID_QUERY_STRIDE, &stride, 0);
    }
    for (int64_t index = 0; iterator != nullptr && block != nullptr;) {
      // The result is the number of rows now in the block, starting with row index. For 250 rows
      // in batches of 100, the calls with 0, 100 and 200 give 100, 100 and 50; the call with 250
      // gives 0 and ends the loop, as a negative result would.
      const int64_t placed = iterator->fetch(iterator, index);
      if (placed <= 0) break;
      // k restarts with each batch while index runs on, so the next fetch begins right after the
      // last row appended.
      for (int64_t k = 0; k < placed; ++k, ++index) {
        // The smaller size limits the copy on both sides. With a stride of 24 and a row size of
        // 32, 24 bytes are copied and the last 8 stay zero from the allocation; with a stride of
        // 40 only 32 are taken.
        std::memcpy(row, block + k * stride, static_cast<size_t>(stride < row_size ? stride : row_size));
        append_output_row(*data_object);
      }
    }
  }
  call(*data_object, OBJ_CLOSE, 0, nullptr);
  // The instance is null when the template could not be bound; the data object is closed all the
  // same, but nothing is rendered.
  if (*table_instance != nullptr) {
    ObjectArg render[1] = {object_arg(PROP_INSTANCE, *table_instance)};
    call(manager, OBJ_RENDER, 1, render);
  }
  return 0;
}
