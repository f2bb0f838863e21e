/* ProcState: the one record of a procedure run, taken zero-filled from the host's
   procedure allocator and parked in the step's slots. Fields come in families, in
   this order; the code relies on the zero fill (handles are made on first use). */
#ifndef VEK_FRONT_PROC_STATE_H
#define VEK_FRONT_PROC_STATE_H

#include <cstdint>

#include "host/api/host_data.h"
#include "host/api/host_kernel.h"
#include "include/engine_interface.h"
#include "include/model_block.h"

struct OutputContext;
struct InputModel;
struct ModelRowBuffer;
struct FormatPool;

/* The levels instance's record: its fourth word points to the callback record whose
   first word receives the front end's observation reader. */
struct LevelsInstance;

/* Option values and data-set handles read from the PROC and SCORE statements. */
struct OptionBlock {
  HostDataSet *data;      /* DATA= */
  HostDataSet *inmodel;   /* INMODEL= */
  HostDataSet *out;       /* OUT= */
  HostDataSet *outmodel;  /* OUTMODEL= */
  HostWriter *out_writer;
  HostWriter *outmodel_writer;
  uint8_t score_only;
  uint8_t by_variables;   /* BY variables are given */
  uint8_t noprint;
  uint8_t noitprint;
  uint8_t pinitial;
  uint8_t itemstat;
  uint8_t polychoric_table;
  uint8_t polychoric_plot;
  uint8_t plots_all;
  uint8_t scree;
  int technique;          /* TechniqueCode; 1 = NONE */
  int link;               /* 0 logit, 1 probit */
  double priors[6];       /* PROC prior values: guessing, ceiling, slope (two each) */
  int by_relation;        /* host_dataset_pair_query of DATA= and INMODEL= */
  uint8_t out_of_step;    /* DATA= BY group without a matching INMODEL= group */
};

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
  void *model_row_reader;
  const char *data_label;
  int data_label_length;
  /* counts */
  int item_count;
  int registered_count;
  int formatted_count;
  /* option block */
  OptionBlock options;
  /* model data set buffers */
  ModelRowBuffer *model_row_buffer;
  InputModel *input_model;
  /* run status */
  int return_code;
  uint8_t graphics_available;
  OutputContext *output_context;
  uint8_t iteration_table_open;
  uint8_t init_estimates_marker;
  /* roles and model structure */
  void *role_lists;
  uint8_t exploratory;
  uint8_t covariance_specified;
  int factor_count;
};

#endif
