// The host's output objects: the class records (method buckets walked by the
// procedure's dispatcher) and the live objects of one step, which turn the
// procedure's method calls into rendered tables and graphs for a RenderSink.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/output/rendered.h"
#include "platform/host_objects.h"

namespace vekhost::output {

struct OutputObject;
struct Folder;

// Classes in the order of ObjectSystem's table; every class but Base has Base as
// its parent.
enum class OutputClass { Base, Root, Manager, Folder, DataObject, TableInstance, MatrixObject, GraphData, Count };

inline constexpr unsigned kBucketMask = 7;

class ObjectSystem {
 public:
  explicit ObjectSystem(RenderSink &sink);
  ~ObjectSystem();
  ObjectSystem(const ObjectSystem &) = delete;
  ObjectSystem &operator=(const ObjectSystem &) = delete;

  HostObject *create_root();
  HostClass *output_class(OutputClass which) { return &classes_[static_cast<std::size_t>(which)]; }

  // Answer to the query of property 1334.
  void set_graphs_available(bool available) { graphs_available_ = available; }
  bool graphs_available() const { return graphs_available_; }

  // Closes folders left open and forgets every object of the step.
  void end_step();

  // What the last failing method found wrong.
  const std::string &last_error() const { return last_error_; }
  int32_t last_status() const { return last_status_; }

  // For the methods.
  OutputObject *lookup(HostObject *handle) const;
  template <class T>
  T *adopt(std::unique_ptr<T> object) {
    T *raw = object.get();
    register_object(std::move(object), output_class(class_of(raw)));
    return raw;
  }
  int32_t fail(int32_t status, std::string message);
  RenderSink &sink() { return sink_; }
  void open_folder(Folder *folder);
  int32_t close_folder(Folder *folder);
  int name_context_depth = 0;

 private:
  static OutputClass class_of(const OutputObject *object);
  void register_object(std::unique_ptr<OutputObject> object, HostClass *object_class);
  void add_method(OutputClass which, int method_number, MethodFunction function, const char *name);

  RenderSink &sink_;
  std::array<HostClass, static_cast<std::size_t>(OutputClass::Count)> classes_{};
  std::array<std::array<MethodNode *, kBucketMask + 1>, static_cast<std::size_t>(OutputClass::Count)> buckets_{};
  std::deque<MethodNode> nodes_;
  std::deque<MethodEntry> entries_;
  std::vector<std::unique_ptr<OutputObject>> objects_;
  std::unordered_set<const HostObject *> live_;
  std::vector<Folder *> open_folders_;
  bool graphs_available_ = false;
  std::string last_error_;
  int32_t last_status_ = 0;
};

}  // namespace vekhost::output
