// Class records and object bookkeeping of the output system. Methods are chained
// in their buckets in the order added here, so a bucket of the manager holds
// several method numbers; methods common to every object sit in the base class
// and are found through the parent link.
#include "host/output/object_system.h"

#include "host/output/methods.h"
#include "host/output/object_records.h"
#include "host/output/output_status.h"

namespace vekhost::output {

// Builds the class records a dispatcher walks, then owns the objects of a step and the stack of
// open folders. Each new object passes through register_object, which gives it its class and lists
// its handle as live; lookup accepts only listed handles. The records point into this system's own
// arrays and carry its address, so it must stay where it was built. end_step drops the objects but
// keeps the class records for the next step.
ObjectSystem::ObjectSystem(RenderSink &sink) : sink_(sink) {
  for (std::size_t c = 0; c < classes_.size(); ++c) {
    HostClass &cls = classes_[c];
    // Base must stay first in OutputClass, because the parent link is taken from index 0.
    cls.parent = c == static_cast<std::size_t>(OutputClass::Base) ? nullptr : &classes_[0];
    cls.buckets = buckets_[c].data();
    cls.bucket_mask = kBucketMask;
    cls.set_properties = methods::class_set_properties;
    cls.set_properties_bound = this;
    cls.query_properties = methods::class_query_properties;
    cls.query_properties_bound = this;
    cls.close_object = methods::class_close;
    cls.close_object_bound = this;
  }
  using namespace methods;
  add_method(OutputClass::Base, OBJ_SET_PROPERTY, object_set_property, "OBJ_SET_PROPERTY");
  add_method(OutputClass::Base, OBJ_SET_DYNAMIC, object_set_dynamic, "OBJ_SET_DYNAMIC");
  add_method(OutputClass::Base, OBJ_CLOSE, object_close, "OBJ_CLOSE");

  add_method(OutputClass::Root, OBJ_CREATE, root_create, "OBJ_CREATE");

  add_method(OutputClass::Manager, OBJ_CREATE, manager_create, "OBJ_CREATE");
  add_method(OutputClass::Manager, OBJ_CREATE_FOLDER, manager_create_folder, "OBJ_CREATE_FOLDER");
  add_method(OutputClass::Manager, OBJ_BIND_TEMPLATE, manager_bind_template, "OBJ_BIND_TEMPLATE");
  add_method(OutputClass::Manager, OBJ_RENDER, manager_render, "OBJ_RENDER");
  add_method(OutputClass::Manager, OBJ_FLUSH, manager_flush, "OBJ_FLUSH");
  add_method(OutputClass::Manager, OBJ_PRINT_MATRIX, manager_print_matrix, "OBJ_PRINT_MATRIX");
  add_method(OutputClass::Manager, OBJ_NAME_CONTEXT, manager_name_context, "OBJ_NAME_CONTEXT");
  add_method(OutputClass::Manager, OBJ_RENDER_GRAPH, manager_render_graph, "OBJ_RENDER_GRAPH");

  add_method(OutputClass::DataObject, OBJ_ADD_COLUMN, data_add_column, "OBJ_ADD_COLUMN");
  add_method(OutputClass::DataObject, OBJ_END_COLUMNS, data_end_columns, "OBJ_END_COLUMNS");
  add_method(OutputClass::DataObject, OBJ_APPEND_ROW, data_append_row, "OBJ_APPEND_ROW");
  // Data objects have a close method of their own besides the one registered in Base.
  add_method(OutputClass::DataObject, OBJ_CLOSE, data_close, "OBJ_CLOSE");

  add_method(OutputClass::MatrixObject, OBJ_ADD_LAYER, matrix_add_layer, "OBJ_ADD_LAYER");
  add_method(OutputClass::MatrixObject, OBJ_PRINT_MATRIX, matrix_print, "OBJ_PRINT_MATRIX");
}

// Defined here because the header only forward-declares OutputObject, and destroying the
// unique_ptr list needs the complete type.
ObjectSystem::~ObjectSystem() = default;

void ObjectSystem::add_method(OutputClass which, int method_number, MethodFunction function, const char *name) {
  // Entries and nodes live in deques because emplace_back there leaves existing elements in place;
  // the buckets and nodes keep raw pointers to them.
  MethodEntry &entry = entries_.emplace_back();
  entry.function = function;
  entry.user_word = const_cast<char *>(name);
  MethodNode &node = nodes_.emplace_back();
  node.next = nullptr;
  node.bound_value = this;
  node.entry = &entry;
  node.method_number = method_number;
  // The low three bits of the number pick the bucket, so 3 and 11 share bucket 3. The walk to the
  // null link appends the node, which preserves the order of registration.
  MethodNode **link = &buckets_[static_cast<std::size_t>(which)][static_cast<unsigned>(method_number) & kBucketMask];
  while (*link != nullptr) link = &(*link)->next;
  *link = &node;
}

OutputClass ObjectSystem::class_of(const OutputObject *object) {
  switch (object->kind) {
    case ObjectKind::Root: return OutputClass::Root;
    case ObjectKind::Manager: return OutputClass::Manager;
    case ObjectKind::Folder: return OutputClass::Folder;
    case ObjectKind::DataObject: return OutputClass::DataObject;
    case ObjectKind::TableInstance: return OutputClass::TableInstance;
    case ObjectKind::MatrixObject: return OutputClass::MatrixObject;
    case ObjectKind::GraphData: return OutputClass::GraphData;
  }
  return OutputClass::Base;
}

void ObjectSystem::register_object(std::unique_ptr<OutputObject> object, HostClass *object_class) {
  object->shell.head.object_class = object_class;
  // The handle is taken before the move on the next line, which leaves object empty.
  live_.insert(object->handle());
  objects_.push_back(std::move(object));
}

HostObject *ObjectSystem::create_root() { return adopt(std::make_unique<Root>())->handle(); }

OutputObject *ObjectSystem::lookup(HostObject *handle) const {
  // The address is looked up before it is dereferenced, so a pointer that is not in the live set
  // gives null without being read.
  if (handle == nullptr || live_.count(handle) == 0) return nullptr;
  return reinterpret_cast<ObjectShell *>(handle)->owner;
}

// Returns the status it was given so that a method can record and return in one statement. A later
// success does not clear the recorded error.
int32_t ObjectSystem::fail(int32_t status, std::string message) {
  last_status_ = status;
  last_error_ = std::move(message);
  return status;
}

void ObjectSystem::open_folder(Folder *folder) {
  open_folders_.push_back(folder);
  sink_.begin_folder(folder->name, folder->label);
}

// With A, B and C opened in that order, closing A pops C, B and A and sends three end_folder
// events, one for each begin_folder. Closing B afterwards fails, as its open flag is already
// false.
int32_t ObjectSystem::close_folder(Folder *folder) {
  if (!folder->open) return fail(OUTPUT_WRONG_STATE, "close: folder '" + folder->name + "' is already closed");
  // Folders opened inside it and left open are closed with it, innermost first.
  while (!open_folders_.empty()) {
    Folder *top = open_folders_.back();
    open_folders_.pop_back();
    top->open = false;
    sink_.end_folder();
    if (top == folder) break;
  }
  return OUTPUT_OK;
}

// Closing the outermost folder closes those inside it too. This has to happen before objects_ is
// cleared, since the stack holds raw pointers to folders owned there.
void ObjectSystem::end_step() {
  while (!open_folders_.empty()) close_folder(open_folders_.front());
  live_.clear();
  objects_.clear();
  name_context_depth = 0;
}

}  // namespace vekhost::output
