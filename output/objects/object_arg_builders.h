/* Builders of the typed arguments of output-object methods. */
#ifndef VEK_OUTPUT_OBJECT_ARG_BUILDERS_H
#define VEK_OUTPUT_OBJECT_ARG_BUILDERS_H

#include <cstring>

#include "platform/host_objects.h"

/* Packs values into the tagged arguments that wobmth_A passes to a method. The builders start from
   a zeroed ObjectArg, then set the property number and the type tag that tells which part of the
   value is in use. Texts and addresses are stored as pointers, so the memory behind them must
   outlive the call. */
inline ObjectArg text_arg(int16_t property, const char *text) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_TEXT;
  arg.value.counted.length = static_cast<int16_t>(std::strlen(text));
  arg.value.counted.address = text;
  return arg;
}

inline ObjectArg int_arg(int16_t property, int32_t value) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_INT32;
  arg.value.int32 = value;
  return arg;
}

inline ObjectArg string_arg(int16_t property, HostString value) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_STRING;
  arg.value.string = value;
  return arg;
}

inline ObjectArg flag_arg(int16_t property, uint8_t value) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_BYTE_FLAG;
  arg.value.flag.value = value;
  return arg;
}

inline ObjectArg address_arg(int16_t property, void *address) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_ADDRESS;
  arg.value.address = address;
  return arg;
}

inline ObjectArg object_arg(int16_t property, HostObject *object) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_OBJECT;
  arg.value.object = object;
  return arg;
}

/* A text of the given length, not necessarily ended by a NUL. */
inline ObjectArg counted_text_arg(int16_t property, const char *text, int length) {
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_TEXT;
  /* The length is narrowed to 16 bits, so it must not exceed 32767. */
  arg.value.counted.length = static_cast<int16_t>(length);
  arg.value.counted.address = text;
  return arg;
}

/* The method stores the object it creates into the argument's value. */
inline ObjectArg receive_arg(int16_t property) {
  /* The zeroed value leaves the object null until a method stores one. The caller reads it back
     from the same array element after the call. */
  ObjectArg arg{};
  arg.property = property;
  arg.type = ARG_OBJECT;
  return arg;
}

#endif
