/* Output-object method dispatch: bucket (method AND mask), chain walk, then the
   parent class; METHOD_NOT_FOUND when no class of the chain has the method. */
#include "output/objects/object_dispatch.h"

int32_t wobmth_A(HostObject *object, HostClass *start_class, int method_number, int argument_count,
                 ObjectArg *arguments) {
  HostClass *current = start_class != nullptr ? start_class : object->object_class;
  for (; current != nullptr; current = current->parent) {
    if (current->buckets == nullptr) continue;
    MethodNode *node = current->buckets[static_cast<unsigned>(method_number) & current->bucket_mask];
    for (; node != nullptr; node = node->next) {
      if (node->method_number != method_number) continue;
      MethodEntry *entry = node->entry;
      return entry->function(object, node->bound_value, entry->user_word, argument_count, arguments);
    }
  }
  return METHOD_NOT_FOUND;
}
