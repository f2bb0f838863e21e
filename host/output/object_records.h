// Records of the live output objects. Each begins with an ObjectShell whose first
// member is the HostObject the procedure holds, so a handle leads back to its
// record.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/output/number_format.h"
#include "host/output/object_system.h"
#include "host/output/rendered.h"
#include "host/output/templates.h"
#include "platform/host_objects.h"

namespace vekhost::output {

enum class ObjectKind { Root, Manager, Folder, DataObject, TableInstance, MatrixObject, GraphData };

struct ObjectShell {
  HostObject head;  // first member: the handle is the shell's address
  OutputObject *owner;
};
static_assert(std::is_standard_layout_v<ObjectShell>, "a handle must convert back to its shell");
static_assert(sizeof(ObjectShell) == 2 * sizeof(void *), "ObjectShell layout");

// Template variables in the order set; setting a name again replaces its value.
// A monostate value is a variable set to a null string handle.
class Variables {
 public:
  void set(std::string name, CellValue value);
  const CellValue *find(std::string_view name) const;
  // The value as text; nullopt when unset or null.
  std::optional<std::string> text(std::string_view name) const;
  const std::vector<std::pair<std::string, CellValue>> &all() const { return values_; }

 private:
  std::vector<std::pair<std::string, CellValue>> values_;
};

std::string value_text(const CellValue &value);

struct OutputObject {
  explicit OutputObject(ObjectKind object_kind) : kind(object_kind) { shell.owner = this; }
  virtual ~OutputObject() = default;
  HostObject *handle() { return &shell.head; }

  ObjectShell shell{};
  ObjectKind kind;
  std::string name;
  std::string label;
  std::string second_label;
  std::map<int, CellValue> properties;  // as set; ids this system does not use are kept, unread
  Variables variables;
};

struct Root : OutputObject {
  Root() : OutputObject(ObjectKind::Root) {}
};

struct Manager : OutputObject {
  Manager() : OutputObject(ObjectKind::Manager) {}
  int catalogue = 0;
};

struct Folder : OutputObject {
  Folder() : OutputObject(ObjectKind::Folder) {}
  bool open = true;
  bool flag = false;  // property 435
};

struct ColumnDef {
  int type = 0;              // 3 int32, 5 double, 6 fixed-width text, 66 string handle
  const void *address = nullptr;
  int text_length = 0;       // type 6
  std::string name;
  std::optional<std::string> header;
  int width = 0;             // 272; 0 when not given
  std::optional<int> decimals;              // 270
  std::optional<NumberFormat> format;       // 340
  std::string column_template;              // 339
  Variables variables;                      // 311/287 pairs of the column
};

struct DataObject : OutputObject {
  DataObject() : OutputObject(ObjectKind::DataObject), table(std::make_shared<DataTable>()) {}
  enum class State { DefiningColumns, Ready, Closed };
  State state = State::DefiningColumns;
  std::vector<ColumnDef> columns;
  std::shared_ptr<DataTable> table;
  bool in_name_context = false;  // made inside OBJ_NAME_CONTEXT "DS": graph data
};

struct GraphDataObject : OutputObject {
  GraphDataObject() : OutputObject(ObjectKind::GraphData) {}
  std::shared_ptr<const DataTable> table;
};

struct TableInstance : OutputObject {
  TableInstance() : OutputObject(ObjectKind::TableInstance) {}
  DataObject *data = nullptr;
  const TableTemplate *table_template = nullptr;
  GraphDataObject *graph_data = nullptr;
  bool flag_2640 = false;
};

struct MatrixLayer {
  std::vector<double> values;  // rows*columns, or n(n+1)/2 when packed
  int rows = 0;
  int columns = 0;
  bool packed = false;  // lower triangle by rows
  std::string statistic;  // 471: "" estimates, "S" standard errors, "P" p-values
  std::optional<int> decimals;  // 393
  std::vector<std::string> row_labels;
  std::vector<std::string> column_labels;
  double at(int row, int column) const;
};

struct MatrixObject : OutputObject {
  MatrixObject() : OutputObject(ObjectKind::MatrixObject) {}
  std::vector<MatrixLayer> layers;
  bool closed = false;
};

template <class T>
T *as(OutputObject *object, ObjectKind kind) {
  return object != nullptr && object->kind == kind ? static_cast<T *>(object) : nullptr;
}

}  // namespace vekhost::output
