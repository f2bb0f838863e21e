/* The levels module: levels of classification variables per BY group, the
   observation feed from the procedure and the views the engine reads. Records keep
   their word order; address words are pointer-sized on this 64-bit build. */
#ifndef VEK_HOST_MOD_CATCODES_H
#define VEK_HOST_MOD_CATCODES_H

#include "host/api/host_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LevelsInstance LevelsInstance;
typedef struct LevelsView LevelsView;
typedef struct LevelRecord LevelRecord;
typedef struct LevelValueRecord LevelValueRecord;
typedef struct LevelVariableDesc LevelVariableDesc; /* the procedure's registration record */

enum { ROLE_GROUP = 0, ROLE_ITEM = 2, ROLE_WEIGHT = 5, ROLE_FREQ = 6 };
enum { OBS_BAD_WEIGHT = 0x1, OBS_BAD_GROUP = 0x8, OBS_BAD_FREQ = 0x100 };
enum { LEVELS_ATTR_FORMAT_POOL = 3 };
#define LEVELS_STATUS_NO_OPERATION ((int)0x827FF003u)

/* Creation record handed to create_levels. */
typedef struct LevelsCreationRecord {
  int response_order;   /* 'D', 'M', 'F' or 'I' */
  int word1;            /* 1 */
  int word2;            /* 0 */
  int word3;            /* 0 */
  int word4;            /* 100 */
  int word5;            /* 0 */
  int word6;            /* 1 */
  double tolerance;     /* 1.110223024625157e-12 */
  int row_size;         /* bytes of one observation as the feed delivers it */
  unsigned char flags[4]; /* four bytes of 1 */
  int word10;           /* 0 */
  int word11;           /* 0 */
  void *format_pool;    /* FormatPool, or null */
  void *format_entries; /* its FormatEntry array */
  int word14;           /* 0 */
  int word15;           /* 0 */
} LevelsCreationRecord;

/* The observation feed: fills up to `wanted` rows of `stride` bytes into the
   destination and stores how many it gave; 0 success, 1 failure. */
typedef int (*ReadObservationsFn)(LevelsInstance *instance, void *destination, int64_t *count,
                                  int64_t wanted, int stride);

typedef struct LevelsCallbacks {
  ReadObservationsFn read_observations;
  void *words[3];
} LevelsCallbacks;

/* View definition for define_view. */
typedef struct LevelsViewDefinition {
  const char16_t *name;
  int name_length;
  int flags;                 /* bit 0x20 set */
  unsigned char enabled;     /* 1 */
  LevelRecord *weight_levels;
  LevelRecord *freq_levels;
  LevelRecord **item_levels; /* one per item */
  int item_count;
} LevelsViewDefinition;

/* Level record of a variable. */
struct LevelRecord {
  int level_count;
  char *text_area;      /* one formatted text of the text width per level position */
  double *values;       /* numeric variables */
  int *positions;       /* per level: position of its text in the text area */
  int *frequencies;     /* per level */
};

/* Value record of one registered variable for the current observation. */
struct LevelValueRecord {
  int type;             /* 1 numeric, 2 character */
  int text_width;       /* negative when the texts are zero-terminated */
  int storage_width;    /* also the distance between two level values */
  int name_length;
  const char *name;
  LevelRecord *levels;
  double value;
  int level_index;      /* 0-based, -1 = missing */
};

/* View status word after load_observation: OBS_ bits. */
struct LevelsView {
  int status;
};

typedef struct LevelsOperations {
  int (*get_levels_attribute)(LevelsInstance *instance, int item, void *out, int zero);
  int (*destroy_levels)(LevelsInstance **handle);
  int (*begin_levels_group)(LevelsInstance *instance);
  int (*register_variable)(LevelsInstance *instance, const LevelVariableDesc *descriptor);
  int (*compute_levels)(LevelsInstance *instance);
  int (*end_registration)(LevelsInstance *instance);
  LevelsView *(*define_view)(LevelsInstance *instance, const LevelsViewDefinition *definition);
  int (*run_view)(LevelsInstance *instance, LevelsView *view);
  LevelsView *(*open_view)(LevelsInstance *instance, const char16_t *name, int length);
  int (*rewind_observations)(LevelsInstance *instance);
  int64_t (*next_observation)(LevelsInstance *instance);
  int (*load_observation)(LevelsInstance *instance, LevelsView *view);
  LevelValueRecord *(*get_variable)(LevelsInstance *instance, LevelsView *view, int role, int index,
                                    int zero);
  LevelRecord *(*variable_levels)(LevelsInstance *instance, int zero, int role, int index);
} LevelsOperations;

/* Four words; the fourth points to the callback record. */
struct LevelsInstance {
  const LevelsOperations *operations;
  void *module_word;
  void *host_word;
  LevelsCallbacks *callbacks;
};

typedef struct CatcodesModule {
  ExtModuleHead head;
  LevelsInstance *(*create_levels)(struct CatcodesModule *module, const LevelsCreationRecord *record,
                                   int zero);
} CatcodesModule;

#ifdef __cplusplus
}
#endif
#endif
