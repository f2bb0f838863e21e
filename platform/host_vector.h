/* The host's service record handed to mcn_main, with the task and slot records
   through which a running step finds the procedure's own records. */
#ifndef VEK_HOST_VECTOR_H
#define VEK_HOST_VECTOR_H

#include "platform/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*HostRoutine)(void); /* generic entry; each caller casts to the service's own type */

/* Allocator flags used by the procedure. */
enum {
  HOST_ALLOC_ZEROED_STATE = 0x3006, /* zero-filled: ProcState, StatementContext */
  HOST_ALLOC_GRAMMAR = 0x2004       /* StatementGrammar */
};

typedef struct HostAllocator HostAllocator;
struct HostAllocator {
  void *(*alloc)(HostAllocator *allocator, size_t size, int flags);
  void (*free)(HostAllocator *allocator, void *block, int mode, int four);
  void *host_data;
};

/* Where the procedure parks its two records for the running step. */
typedef struct ProcSlots {
  void *proc_state;        /* ProcState of the running procedure */
  void *statement_context; /* StatementContext of the running procedure */
} ProcSlots;

typedef struct StepRecord {
  ProcSlots *slots;
  void *host_data;
} StepRecord;

typedef struct TaskRecord TaskRecord;
struct TaskRecord {
  StepRecord *step;   /* first link; step->slots is the second */
  void *task_handle;  /* taken by some host services */
  TaskRecord *owner;  /* owning task, null at the top */
};

/* Locale record; a present and active multi-byte text object sends name
   comparison to host_compare_names_mb. */
typedef struct HostLocaleInfo {
  void *multibyte_text; /* null in a single-byte session */
  int multibyte_active;
} HostLocaleInfo;

struct HostVector {
  HostRoutine **service_tables;       /* [T][N] */
  unsigned char *used_flags;          /* [T], set to 1 by every host call */
  TaskRecord *task;                   /* the running step */
  HostAllocator *allocator;           /* parser records */
  const unsigned char *upcase_table;  /* 256 bytes */
  HostLocaleInfo *locale_info;
  HostAllocator *proc_allocator;      /* ProcState */
  TaskRecord **current_task;          /* null, or the current task record pointer */
  HostKernel *kernel;
};

#ifdef __cplusplus
}
#endif
#endif
