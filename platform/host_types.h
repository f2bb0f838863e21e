/* Handles and small records that the host hands to the procedure and its engine.
   Records keep the fields and order the host uses; addresses are pointer-sized on
   this 64-bit build, so records holding them are wider than on a 32-bit host. */
#ifndef VEK_HOST_TYPES_H
#define VEK_HOST_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostVector HostVector;
typedef struct HostKernel HostKernel;
typedef struct HostPool HostPool;
typedef struct Journal Journal;
typedef struct ExtModule ExtModule;
typedef struct HostObject HostObject;
typedef struct HostDataSet HostDataSet;
typedef struct HostReader HostReader;
typedef struct HostWriter HostWriter;
typedef struct HostStringRec HostStringRec;
typedef const HostStringRec *HostString; /* made for one call, never released */

/* Upper bound for table numbers; the host's service tables are indexed 0..HOST_TABLE_COUNT-1. */
enum { HOST_TABLE_COUNT = 400 };

#ifdef __cplusplus
}
#endif
#endif
