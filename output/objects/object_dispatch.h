/* wobmth_A: calls an output-object method by number, found through the class's
   method buckets and then its parent classes. */
#ifndef VEK_FRONT_OBJECT_DISPATCH_H
#define VEK_FRONT_OBJECT_DISPATCH_H

#include "platform/host_objects.h"

int32_t wobmth_A(HostObject *object, HostClass *start_class, int method_number, int argument_count,
                 ObjectArg *arguments);

#endif
