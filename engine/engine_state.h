/* EngineState: the engine's private state for one instance (one BY group): its
   pool, its copy of the model block, its journal and locale, the sibling modules it
   loaded and the objects made from them. */
#ifndef VEK_ENGINE_ENGINE_STATE_H
#define VEK_ENGINE_ENGINE_STATE_H

#include <cstdint>

#include "host/api/host_kernel.h"
#include "host/api/mod_gridstore.h"
#include "host/api/mod_loadrot.h"
#include "include/engine_interface.h"

enum { SCRATCH_TEXT_CHARS = 1024 };

struct EngineState {
  HostPool *pool;
  ModelBlock *model;          /* the instance's own copy */
  Journal *journal;
  void *locale;
  uint8_t session_mode;
  int worst_severity;
  char16_t scratch_text[SCRATCH_TEXT_CHARS];
  ExtModule *keymap;
  ExtModule *keywalk;
  ExtModule *rowpass;
  ExtModule *minsolve;
  ExtModule *gridstore;
  ExtModule *loadrot;
  TableSet *table_set;
  FactorSolver *factor_solver;
  int convergence_status;
  double convergence_criterion;
};

#endif
