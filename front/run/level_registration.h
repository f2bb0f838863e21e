/* Registration of the FREQ, WEIGHT, item and GROUP variables with the levels
   instance, and the observation reader the instance calls. */
#ifndef VEK_FRONT_RUN_LEVEL_REGISTRATION_H
#define VEK_FRONT_RUN_LEVEL_REGISTRATION_H

#include <cstdint>

#include "platform/mod_catcodes.h"

int register_level_variable(int variable_number, int role, LevelVariableDesc *descriptor,
                            int *buffer_offset);
int read_observations_callback(LevelsInstance *instance, void *destination, int64_t *count,
                               int64_t wanted, int stride);
int read_coded_callback(LevelsInstance *instance, HostCodedColumn *columns, int column_count, int64_t *count,
                        int64_t wanted);
enum { LEVEL_VARIABLE_DESC_BYTES = 656 };

#endif
