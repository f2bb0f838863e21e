/* The engine interface between the procedure module and the engine extension: the
   extension record, the instance with its method table, the front end's callback
   record, the iteration record, the information codes and the engine statuses.
   Records keep their word order; words that hold addresses are pointer-sized on this
   64-bit build. */
#ifndef VEK_INCLUDE_ENGINE_INTERFACE_H
#define VEK_INCLUDE_ENGINE_INTERFACE_H

#include <cstdint>

#include "include/model_block.h"
#include "platform/host_kernel.h"

struct EngineInstance;
struct EngineState;

/* Engine statuses. */
enum : uint32_t {
  MSG_OUT_OF_MEMORY = 0x803fc002u,
  STATUS_NOT_AVAILABLE = 0x803fc264u,
  STATUS_BUFFER_TOO_SMALL = 0x803fc268u,
  STATUS_ENGINE_METHOD_MISSING = 0x82BFC802u /* the front end's, for an empty method slot */
};

/* get_info codes. */
enum {
  INFO_JOURNAL = 0,
  INFO_MODEL_INFO = 2,
  INFO_ITEM_INFO = 4,
  INFO_GROUP_INFO = 6,
  INFO_OPT_INFO = 7,
  INFO_FIT_STATISTICS = 8,
  INFO_PARAMETER_ESTIMATES = 9,
  INFO_PARAMETER_ESTIMATES_INIT = 11,
  INFO_ITEM_FIT = 18,
  INFO_EIGENVALUES = 25,
  INFO_POLYCHORIC_CORR = 26,
  INFO_ITEM_WORK = 27,
  INFO_SLOPES = 28,
  INFO_LATENT_MEANS = 29,
  INFO_LATENT_COV = 30,
  INFO_ROTATED_SLOPES = 31,
  INFO_ROTATED_MEANS = 32,
  INFO_ROTATED_FACTOR_COV = 33,
  INFO_CONVERGENCE_STATUS = 34,
  INFO_CONVERGENCE_CRITERION = 35,
  INFO_ESTIMATES = 36,
  INFO_STD_ERRORS = 37
};

struct IterationRecord {
  double objective;
  double previous_objective;
  double objective_change; /* MISSING_UNDERSCORE at the first iteration */
  double em_objective;
  double em_previous_objective;
  double em_objective_change;
  double max_gradient;
  double max_parameter_change;
  int32_t iteration;
  int32_t em_cycle;
  int32_t function_calls;
  int32_t adaptive_cycles;
};

typedef void (*IterationHistoryFn)(ProcState *state, const IterationRecord *record);

/* Five words; the engine reads only the third. */
struct FrontEndCallbacks {
  void *word1;
  void *word2;
  IterationHistoryFn iteration_history;
  void *word4;
  void *word5;
};

struct EngineMethods {
  int (*read_data)(EngineInstance *instance);
  int (*prepare_model)(EngineInstance *instance);
  int (*fit_model)(EngineInstance *instance);
  int (*build_item_fit)(EngineInstance *instance);
  int (*compute_scores)(EngineInstance *instance);
  int (*get_info)(EngineInstance *instance, int code, void *out, uint32_t *size, int index);
  double *(*next_score_row)(EngineInstance *instance);
  int (*prepare_scoring)(EngineInstance *instance);
  int (*score_observation)(EngineInstance *instance, double *record);
  int (*end_score_rows)(EngineInstance *instance);
  int (*destroy_instance)(EngineInstance **handle);
  int (*release_run_tables)(EngineInstance *instance);
};

struct EngineInstance {
  void *reserved;
  EngineState *state;
  EngineMethods *methods;
  FrontEndCallbacks *callbacks;
};

/* The record the engine's entry export returns: eleven words. */
struct EngineExtension {
  void *loader_word_1;                                          /* 1 */
  void *loader_word_2;                                          /* 2 */
  int (*release_module)(ExtModule *module);                     /* 3: filled by the loader */
  int (*get_interface_version)(EngineExtension *extension, int *major, int *minor, int *patch); /* 4 */
  int (*get_module_version)(EngineExtension *extension, int *major, int *minor, int *patch);    /* 5 */
  void *word6;                                                  /* 6 */
  int (*destroy_extension)(EngineExtension *extension);         /* 7 */
  void *word8;                                                  /* 8 */
  void *word9;                                                  /* 9 */
  HostPool *pool;                                               /* 10: "vek pool" */
  EngineInstance *(*create_instance)(EngineExtension *extension, ModelBlock *block,
                                     Journal *error_journal);   /* 11 */
};

static_assert(sizeof(EngineExtension) == 11 * sizeof(void *), "EngineExtension is eleven words");
static_assert(sizeof(EngineInstance) == 4 * sizeof(void *), "EngineInstance is four words");
static_assert(sizeof(FrontEndCallbacks) == 5 * sizeof(void *), "FrontEndCallbacks is five words");
static_assert(sizeof(EngineMethods) == 12 * sizeof(void *), "EngineMethods has twelve slots");

/* Entry exports of the engine module. */
typedef EngineExtension *(*EngineEntryFn)(HostKernel *kernel, void *value);
typedef int (*ExtensionBindFn)(HostKernel *kernel);
typedef int (*ExtensionVersionFn)(HostKernel *kernel, int *major, int *minor);

#endif
