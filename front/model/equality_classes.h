/* The equality classes the model itself implies, added after the EQUALITY
   statements. */
#ifndef VEK_FRONT_MODEL_EQUALITY_CLASSES_H
#define VEK_FRONT_MODEL_EQUALITY_CLASSES_H

struct ProcState;

/* The classes of ONEP slopes and of same-named parameters, and the intercept
   class checks; 0, or 1 after a reported error. */
int complete_equality_classes(ProcState *state);

#endif
