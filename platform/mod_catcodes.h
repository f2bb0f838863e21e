/* The levels module: levels of classification variables per BY group, the
   observation feed from the procedure and the views the engine reads. Records keep
   their word order; address words are pointer-sized on this 64-bit build. */
#ifndef VEK_HOST_MOD_CATCODES_H
#define VEK_HOST_MOD_CATCODES_H

#include "platform/host_data.h"
#include "platform/host_kernel.h"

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
/* A FREQ value above this (or an infinite one) is unusable, like a missing or a
   negative one; so is an infinite WEIGHT value. Counts that sum frequencies are
   64-bit, so no sum over the observations a data set can hold comes near their
   limit. Readers of DATA= outside the module apply the same rule. */
#define LEVELS_LARGEST_FREQUENCY 2147483647.0
enum { LEVELS_ATTR_FORMAT_POOL = 3 };
/* Response orders of the descriptors and the creation record. */
enum { RORDER_DATA = 'D', RORDER_FORMATTED = 'M', RORDER_FREQ = 'F', RORDER_INTERNAL = 'I' };
/* Request flags of a descriptor: the view status bits the module is to set. */
enum { LEVEL_REQUEST_WEIGHT = OBS_BAD_WEIGHT, LEVEL_REQUEST_GROUP = OBS_BAD_GROUP, LEVEL_REQUEST_FREQ = OBS_BAD_FREQ };
#define LEVELS_STATUS_NO_OPERATION ((int)0x827FF003u)  /* no instance or no such operation */
#define LEVELS_STATUS_NO_FEED ((int)0x827FF004u)       /* no observation reader installed */
#define LEVELS_STATUS_BAD_DESCRIPTOR ((int)0x827FF005u) /* a registration the module cannot use */
#define LEVELS_STATUS_OUT_OF_MEMORY ((int)0x827FF006u)
#define LEVELS_STATUS_NOT_READY ((int)0x827FF007u)     /* registration not ended, or ended twice */
#define LEVELS_STATUS_FEED_FAILED ((int)0x827FF008u)   /* the reader reported more than it was asked for */

/* The record with which the procedure registers one variable; the module reads it
   during register_variable at these byte offsets. The address at 648 is 8 bytes
   on this 64-bit build and still ends the record at 656. */
struct LevelVariableDesc {
  int32_t role;               /* 0: ROLE_ */
  int32_t word1;              /* 4: 0 */
  int32_t word2, word3;       /* 8, 12 */
  int32_t response_order;     /* 16: RORDER_ */
  int32_t type;               /* 20: 1 numeric, 2 character */
  int32_t info_word;          /* 24: the HostVarInfo word after its label pointer */
  int32_t word7;              /* 28 */
  int32_t formatted_width;    /* 32: width of the level texts (GROUP and items) */
  int32_t storage_width;      /* 36: 8 for a number, else the character length */
  int32_t word10, word11, word12; /* 40, 44, 48: 0 */
  int32_t name_length;        /* 52 */
  int32_t format_text_length; /* 56: at most 32 */
  int32_t descending;         /* 60: items only */
  int32_t word16, word17;     /* 64, 68 */
  int32_t request_flags;      /* 72: LEVEL_REQUEST_ bits */
  int32_t word19, word20;     /* 76, 80 */
  int16_t format_width;       /* 84 */
  int16_t format_decimals;    /* 86 */
  int32_t buffer_offset;      /* 88: where the value lies in a delivered observation */
  int32_t word23, word24;     /* 92, 96: -1 */
  uint8_t level_variable;     /* 100: 1 for the GROUP and item roles */
  uint8_t has_format;         /* 101 */
  char name[546];             /* 102: the DATA= variable name, name_length bytes */
  const char *format_text;    /* 648: e.g. "BEST12.", valid during the call only */
};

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

/* The coded feed: up to `wanted` observations as codes into column_count
   HostCodedColumns, each asking for a variable by the offset and storage width of
   its value in a delivered observation, and how many it gave; 0 when they came, 2
   when they are not kept as codes and nothing was read (the observation feed reads
   them), 1 on failure. */
typedef int (*ReadCodedObservationsFn)(LevelsInstance *instance, HostCodedColumn *columns, int column_count,
                                       int64_t *count, int64_t wanted);

typedef struct LevelsCallbacks {
  ReadObservationsFn read_observations;
  ReadCodedObservationsFn read_coded_observations; /* null: observations only */
  void *words[2];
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
  int64_t *frequencies; /* per level; 64-bit, since FREQ values add up */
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

/* Observations first .. first + count - 1 (0-based, of the current BY group) as
   read_observation_block gives them: per observation the level index of items 0
   .. item_count - 1 (item by item, -1 = missing), of the GROUP variable, the FREQ
   and WEIGHT values and the view status, each into its array unless that is null. */
typedef struct LevelsObservationBlock {
  int64_t first;
  int32_t count;
  int32_t item_count;
  int32_t *item_levels;  /* count x item_count */
  int32_t *group_levels; /* -1 without a GROUP variable */
  double *freq_values;   /* NaN without a FREQ variable */
  double *weight_values; /* NaN without a WEIGHT variable */
  int32_t *status;       /* as load_observation leaves the view's */
} LevelsObservationBlock;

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
  /* The observations of the current BY group, once rewind_observations formed its
     levels; 0 before. */
  int64_t (*group_observation_count)(LevelsInstance *instance);
  /* The block's observations without moving the walk; callers may read blocks on
     several threads at once. 0, or LEVELS_STATUS_NOT_READY before the levels are
     formed, LEVELS_STATUS_BAD_DESCRIPTOR for observations or items beyond the
     group's. */
  int (*read_observation_block)(LevelsInstance *instance, LevelsView *view, LevelsObservationBlock *block);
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
static_assert(offsetof(LevelVariableDesc, response_order) == 16 && offsetof(LevelVariableDesc, formatted_width) == 32 &&
                  offsetof(LevelVariableDesc, name_length) == 52 && offsetof(LevelVariableDesc, request_flags) == 72 &&
                  offsetof(LevelVariableDesc, format_width) == 84 && offsetof(LevelVariableDesc, buffer_offset) == 88 &&
                  offsetof(LevelVariableDesc, level_variable) == 100 && offsetof(LevelVariableDesc, name) == 102 &&
                  offsetof(LevelVariableDesc, format_text) == 648,
              "LevelVariableDesc byte offsets");
static_assert(sizeof(LevelVariableDesc) == 656, "LevelVariableDesc is 656 bytes");
#endif
#endif
