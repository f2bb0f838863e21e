/* zbysync: keeps the BY groups of DATA= and INMODEL= in step. */
#ifndef VEK_FRONT_RUN_BY_SYNC_H
#define VEK_FRONT_RUN_BY_SYNC_H

#include "platform/host_data.h"

int zbysync(HostDataSet *first, HostDataSet *second, int listrc);

#endif
