// The output-object dispatcher: bucket by method number and mask, chain walk,
// parent classes, an explicit starting class, and METHOD_NOT_FOUND.
#include <gtest/gtest.h>

#include "output/objects/object_dispatch.h"

namespace {

int32_t answer_a(HostObject *, void *bound, void *user, int count, ObjectArg *) {
  return 1000 + static_cast<int32_t>(reinterpret_cast<intptr_t>(bound)) * 10 +
         static_cast<int32_t>(reinterpret_cast<intptr_t>(user)) + count * 0;
}

struct Classes {
  MethodEntry entry_parent{answer_a, reinterpret_cast<void *>(1)};
  MethodEntry entry_child{answer_a, reinterpret_cast<void *>(2)};
  MethodEntry entry_other{answer_a, reinterpret_cast<void *>(3)};
  // Child: bucket 1 holds 9 first, then 17 (9 & 7 == 17 & 7 == 1).
  MethodNode child_17{nullptr, reinterpret_cast<void *>(5), &entry_child, 17};
  MethodNode child_9{&child_17, reinterpret_cast<void *>(4), &entry_other, 9};
  MethodNode *child_buckets[8] = {nullptr, &child_9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // Parent: method 300 (bucket 4) and method 17 of its own.
  MethodNode parent_300{nullptr, reinterpret_cast<void *>(6), &entry_parent, 300};
  MethodNode parent_17{nullptr, reinterpret_cast<void *>(7), &entry_parent, 17};
  MethodNode *parent_buckets[8] = {nullptr, &parent_17, nullptr, nullptr, &parent_300, nullptr, nullptr, nullptr};
  HostClass parent{nullptr, parent_buckets, 7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  HostClass child{&parent, child_buckets, 7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  HostObject object{&child};
};

TEST(Dispatch, FindsMethodsThroughChainsParentsAndExplicitClasses) {
  Classes c;
  struct Case {
    HostClass *start;
    int method;
    int32_t expected;
  };
  const Case cases[] = {
      {nullptr, 17, 1052},           // further down the child's bucket chain
      {nullptr, 9, 1043},            // first node of the chain
      {nullptr, 300, 1061},          // only on the parent
      {&c.parent, 17, 1071},         // explicit class: the parent's own method 17
      {nullptr, 25, METHOD_NOT_FOUND},  // same bucket, no such method anywhere
      {nullptr, 4, METHOD_NOT_FOUND},   // empty bucket everywhere
  };
  for (const Case &test : cases)
    EXPECT_EQ(wobmth_A(&c.object, test.start, test.method, 0, nullptr), test.expected) << test.method;
  EXPECT_LT(wobmth_A(&c.object, nullptr, 25, 0, nullptr), 0);
}

}  // namespace
