/* Creating and destroying the engine instance of a BY group. */
#ifndef VEK_ENGINE_ENGINE_INSTANCE_H
#define VEK_ENGINE_ENGINE_INSTANCE_H

#include "include/engine_interface.h"

EngineInstance *create_instance(EngineExtension *extension, ModelBlock *block, Journal *error_journal);
int destroy_instance(EngineInstance **handle);
int release_run_tables(EngineInstance *instance);

/* Fills the method table; slots of operations this build does not have stay null,
   and the front end treats an empty slot as a missing method. */
void fill_engine_methods(EngineMethods *methods);

#endif
