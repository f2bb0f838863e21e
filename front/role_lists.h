/* Role lists of the run: the variables that are items and those that play the
   roles FREQ, WEIGHT, ID, GROUP and BY, with their numbers, names and labels. */
#ifndef VEK_FRONT_ROLE_LISTS_H
#define VEK_FRONT_ROLE_LISTS_H

struct RoleLists {
  int placeholder;
};

#endif
