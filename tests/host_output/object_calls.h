// Test support: the procedure's method lookup (a copy of the dispatcher's walk:
// bucket by method AND mask, chain, then parent classes) and builders of the
// typed arguments the procedure passes.
#pragma once

#include <cstring>
#include <string>

#include "host/output/string_handles.h"
#include "platform/host_objects.h"

namespace vekhost::output::testing {

// A non-null start skips the object's own class, so a parent's version of a method can be called
// even where the object's class has one too. With a null start the object itself must not be null,
// since its class is read.
inline int32_t call(HostObject *object, HostClass *start, int method, int count, ObjectArg *args) {
  for (HostClass *c = start != nullptr ? start : object->object_class; c != nullptr; c = c->parent) {
    // The mask folds many numbers into one bucket: with a mask of 7, methods 3, 11 and 19 share
    // bucket 3, so the node's full number still has to be compared.
    for (MethodNode *node = c->buckets[static_cast<unsigned>(method) & c->bucket_mask]; node != nullptr;
         node = node->next) {
      if (node->method_number == method)
        return node->entry->function(object, node->bound_value, node->entry->user_word, count, args);
    }
  }
  // This code comes back through the same return value as a method's own result.
  return METHOD_NOT_FOUND;
}

// The count comes from the array's type, so it cannot drift from the number of arguments passed.
template <std::size_t N>
int32_t call(HostObject *object, int method, ObjectArg (&args)[N]) {
  return call(object, nullptr, method, static_cast<int>(N), args);
}
inline int32_t call(HostObject *object, int method) { return call(object, nullptr, method, 0, nullptr); }

inline ObjectArg blank(int16_t property, int16_t type) {
  ObjectArg arg;
  // Clearing the whole argument first leaves zero bytes wherever a builder sets nothing.
  std::memset(&arg, 0, sizeof arg);
  arg.property = property;
  arg.type = type;
  return arg;
}
inline ObjectArg text(int16_t property, const char *value) {
  ObjectArg arg = blank(property, ARG_TEXT);
  // The length field has 16 bits, so the text may hold at most 32767 characters. The characters
  // are not copied here and must outlive the argument.
  arg.value.counted.length = static_cast<int16_t>(std::strlen(value));
  arg.value.counted.address = value;
  return arg;
}
// Texts as the procedure mostly passes them: host string handles.
inline ObjectArg str(int16_t property, const char *value) {
  ObjectArg arg = blank(property, ARG_STRING);
  // A null text stays a null handle and does not become an empty string.
  arg.value.string = value != nullptr ? string_arena().make(value) : nullptr;
  return arg;
}
inline ObjectArg integer(int16_t property, int32_t value) {
  ObjectArg arg = blank(property, ARG_INT32);
  arg.value.int32 = value;
  return arg;
}
inline ObjectArg real(int16_t property, double value) {
  ObjectArg arg = blank(property, ARG_DOUBLE);
  arg.value.real = value;
  return arg;
}
inline ObjectArg object(int16_t property, HostObject *value = nullptr) {
  ObjectArg arg = blank(property, ARG_OBJECT);
  arg.value.object = value;
  return arg;
}
inline ObjectArg flag(int16_t property, uint8_t value) {
  ObjectArg arg = blank(property, ARG_BYTE_FLAG);
  arg.value.flag.value = value;
  return arg;
}
inline ObjectArg address(int16_t property, const void *value) {
  ObjectArg arg = blank(property, ARG_ADDRESS);
  arg.value.address = const_cast<void *>(value);
  return arg;
}
inline ObjectArg slot(int16_t property, HostObject **value) {
  ObjectArg arg = blank(property, ARG_HANDLE_SLOT);
  arg.value.slot = value;
  return arg;
}
inline ObjectArg handles(int16_t property, HostObject **list, int count) {
  ObjectArg arg = blank(property, ARG_HANDLE_LIST);
  // Here the length counts handles, not bytes, and is again limited to 16 bits.
  arg.value.counted.length = static_cast<int16_t>(count);
  arg.value.counted.address = list;
  return arg;
}
inline ObjectArg pointer(int16_t property, int16_t type, const void *value) {
  ObjectArg arg = blank(property, type);
  arg.value.address = const_cast<void *>(value);
  return arg;
}

}  // namespace vekhost::output::testing
