/* The model structure built from the statements: model scopes, factor structures,
   parameter names, parameter records and equality constraints. */
#ifndef VEK_FRONT_MODEL_STRUCTURE_H
#define VEK_FRONT_MODEL_STRUCTURE_H

struct ModelStructure {
  int placeholder;
};

#endif
