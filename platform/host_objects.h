/* Host output objects as the procedure drives them: objects, classes with bucketed
   method chains, and the typed argument record of a method call. */
#ifndef VEK_HOST_OBJECTS_H
#define VEK_HOST_OBJECTS_H

#include "platform/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Value types of an ObjectArg. */
enum {
  ARG_INT32 = 3,
  ARG_DOUBLE = 5,
  ARG_LABELS = 6,
  ARG_LABELS_ALT = 7,
  ARG_DOUBLE_ARRAY = 11,
  ARG_OBJECT = 12,
  ARG_BYTE_FLAG = 13,
  ARG_ADDRESS = 17,
  ARG_TEXT = 20,
  ARG_HANDLE_LIST = 27,
  ARG_STRING = 66,
  ARG_HANDLE_SLOT = 67
};

/* Method numbers. */
enum {
  OBJ_CREATE = 147,
  OBJ_ADD_COLUMN = 338,
  OBJ_END_COLUMNS = 298,
  OBJ_BIND_TEMPLATE = 422,
  OBJ_APPEND_ROW = 329,
  OBJ_CLOSE = 299,
  OBJ_RENDER = 428,
  OBJ_CREATE_FOLDER = 300,
  OBJ_SET_DYNAMIC = 316,
  OBJ_PRINT_MATRIX = 388,
  OBJ_ADD_LAYER = 462,
  OBJ_NAME_CONTEXT = 451,
  OBJ_RENDER_GRAPH = 2826,
  OBJ_SET_PROPERTY = 439,
  OBJ_FLUSH = 435
};

/* Codes of the three operations a class holds in fixed words. */
enum { CLASS_OP_SET_PROPERTIES = 1, CLASS_OP_QUERY_PROPERTIES = 2, CLASS_OP_CLOSE = 4 };

#define METHOD_NOT_FOUND ((int32_t)0x80008001u)

/* One typed argument. A method that creates an object stores it into the value of
   its receiving argument (type ARG_OBJECT, property 144), where the caller reads it.
   A query stores its answer into the argument's value (ARG_BYTE_FLAG: value.flag).
   One typed argument. On a 32-bit host this is 16 bytes with the counted-text
   address at offset 12; here addresses are 8 bytes, so the counted form keeps its
   length at offset 10 and carries the address at offset 16 (24 bytes in all). */
typedef struct ObjectArg {
  int16_t property;
  int16_t type;
  int32_t unused; /* not read; zero */
  union {
    int32_t int32;
    double real;
    HostObject *object;
    void *address;
    HostString string;
    HostObject **slot;
    struct {
      int16_t pad;
      int16_t length; /* ARG_TEXT: text length; ARG_HANDLE_LIST: count */
      int32_t pad2;
      const void *address;
    } counted;
    struct {
      int32_t pad;
      uint8_t value; /* ARG_BYTE_FLAG */
    } flag;
  } value;
} ObjectArg;

typedef int32_t (*MethodFunction)(HostObject *object, void *bound_value, void *user_word,
                                  int argument_count, ObjectArg *arguments);
typedef int32_t (*ClassOperation)(HostObject *object, void *bound_value, int code,
                                  int argument_count, ObjectArg *arguments);

typedef struct MethodEntry {
  MethodFunction function;
  void *user_word;
} MethodEntry;

typedef struct MethodNode MethodNode;
struct MethodNode {
  MethodNode *next;
  void *bound_value;
  MethodEntry *entry;
  int method_number;
};

typedef struct HostClass HostClass;
struct HostClass {
  HostClass *parent;   /* null at the root */
  MethodNode **buckets;
  unsigned bucket_mask;
  ClassOperation set_properties;   /* code 1 */
  void *set_properties_bound;
  ClassOperation query_properties; /* code 2 */
  void *query_properties_bound;
  ClassOperation close_object;     /* code 4 */
  void *close_object_bound;
};

struct HostObject {
  HostClass *object_class;
};

#ifdef __cplusplus
static_assert(sizeof(ObjectArg) == 24, "ObjectArg layout");
static_assert(offsetof(ObjectArg, value) == 8, "ObjectArg value offset");
#endif

#ifdef __cplusplus
}
#endif
#endif
