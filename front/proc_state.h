/* ProcState: the one record of a procedure run, taken zero-filled from the host's
   procedure allocator and parked in the step's slots. Fields come in families, in
   this order; the code relies on the zero fill (handles are made on first use). */
#ifndef VEK_FRONT_PROC_STATE_H
#define VEK_FRONT_PROC_STATE_H

#include <cstdint>

#include "front/group_model.h"
#include "front/input_model.h"
#include "front/model_structure.h"
#include "front/proc_options.h"
#include "front/role_lists.h"
#include "include/engine_interface.h"
#include "include/model_block.h"
#include "platform/host_data.h"
#include "platform/host_kernel.h"

struct OutputContext;
struct FormatPool;

/* The levels instance's record: its fourth word points to the callback record whose
   first word receives the front end's observation reader. */
struct LevelsInstance;

struct ProcState {
  /* head */
  int descending;     /* DESC option, 0/1 */
  int response_order; /* RORDER: 'D', 'M', 'F' or 'I' */
  /* pools and modules */
  HostPool *main_pool;
  HostPool *by_pool;
  HostKernel *pool_manager;
  ExtModule *levels_extension;
  LevelsInstance *levels_instance;
  EngineExtension *engine_extension;
  /* copied by create_instance; first word points back to this state */
  ModelBlock model_block;
  EngineInstance *engine_instance;
  /* set-up arrays */
  int *item_variable_numbers;
  int freq_variable;   /* -1 = none */
  int weight_variable;
  int group_variable;
  int *registered_variable_numbers; /* items, then GROUP */
  int registered_row_size;          /* bytes */
  /* statement results */
  void *parse_tree;
  HostReader *data_reader;
  HostReader *model_row_reader; /* INMODEL= rows, bound to model_row */
  const char *data_label;
  int data_label_length;
  /* counts */
  int item_count;
  int registered_count;
  int formatted_count;
  /* option block */
  OptionBlock options;
  /* model data set buffers */
  ModelRowBuffer model_row;
  InputModel input_model;
  /* run status */
  int return_code;
  uint8_t graphics_available;
  OutputContext *output_context;
  uint8_t iteration_table_open;
  uint8_t init_estimates_marker;
  /* roles and model structure */
  RoleLists roles;             /* VAR, FREQ, WEIGHT, ID, GROUP, BY */
  uint8_t exploratory;
  uint8_t covariance_specified;
  int factor_count;
  GroupModel group_model;      /* per-BY-group items, groups and levels (BY pool) */
  ModelStructure structure;    /* scopes, factors, parameters, equality (main and BY pools) */
};

#endif
