/* Role lists of the run: the variables that are items and those that play the
   roles FREQ, WEIGHT, ID, GROUP and BY, with their numbers, names and labels. */
#ifndef VEK_FRONT_ROLE_LISTS_H
#define VEK_FRONT_ROLE_LISTS_H

#include "front/name_entry.h"

/* One role: DATA= variable numbers with parallel name and label entries (null
   entry pointers when the role has no variables). */
struct RoleList {
  int count;
  int *numbers;
  NameEntry *names;
  NameEntry *labels;
};

struct RoleLists {
  RoleList by;
  RoleList var;     /* the analysis variables, i.e. the items */
  RoleList freq;
  RoleList weight;
  RoleList group;
  RoleList id;
  NameEntry *entry_block;  /* every name and label entry of the run, one main-pool block */
  char *name_buffer;       /* packed name and label texts of VAR, FREQ, WEIGHT, ID, GROUP */
  int *item_ints;          /* per-analysis-variable ints for the item records, zero-filled */
  int item_int_count;
};

#endif
