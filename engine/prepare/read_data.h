/* Reading the data: method slot 1 of the engine instance. */
#ifndef VEK_ENGINE_READ_DATA_H
#define VEK_ENGINE_READ_DATA_H

#include "include/engine_interface.h"

/* Reads the view "Initial Model" of ModelBlock.levels into the pattern table (and
   the raw-row table when kept); 0 or MSG_OUT_OF_MEMORY. */
int read_data(EngineInstance *instance);

/* Closes the keyed table of the patterns and its iterator when the state still
   holds them (read_data stopped early). */
void release_pattern_keys(EngineState *state);

#endif
