/* Per-BY-group model records of the front end: groups, items with their levels
   and response models, category counts. They live in the BY pool. */
#ifndef VEK_FRONT_GROUP_MODEL_H
#define VEK_FRONT_GROUP_MODEL_H

struct GroupModel {
  int placeholder;
};

#endif
