/* ModelBlock: the part of the procedure's state that the engine copies when it
   creates an instance for a BY group. The front end fills it; the engine reads only
   its own copy. Fields keep the order the two libraries agree on; addresses are
   pointer-sized on this 64-bit build. */
#ifndef VEK_INCLUDE_MODEL_BLOCK_H
#define VEK_INCLUDE_MODEL_BLOCK_H

#include <cstdint>

#include "include/scoring_model.h"

struct ProcState;
struct GroupRecord;
struct ItemRecord;
struct ParamRecord;
struct LatentEntry;

enum { NAME_FIELD_BYTES = 32, LABEL_FIELD_BYTES = 256 };
enum { OPT_CRITERIA_COUNT = 8, EM_CRITERIA_COUNT = 8, PRIOR_ARRAY_COUNT = 6, PARAMETER_KIND_COUNT = 6 };

/* Indices of ModelBlock.opt_criteria. */
enum {
  OPT_MAX_ITERATIONS = 0,
  OPT_MAX_FUNCTION_CALLS = 1,
  OPT_UNNAMED_CRITERION = 2, /* option slot 49, no keyword */
  OPT_FCONV = 3,
  OPT_ABSFCONV = 4,
  OPT_GCONV = 5,
  OPT_ABSGCONV = 6
};

/* Indices of ModelBlock.em_criteria. */
enum {
  EM_MAX_CYCLES = 0,
  EM_MFCONV = 1,
  EM_ABSMFCONV = 2,
  EM_MGCONV = 3,
  EM_ABSMGCONV = 4,
  EM_MAX_M_ITERATIONS = 5,
  EM_MAX_M_FUNCTION_CALLS = 6,
  EM_ABSPCONV = 7
};

/* Parameter kinds of ModelBlock.parameter_arrays and ModelBlock.priors. */
enum {
  KIND_GUESSING = 0,
  KIND_CEILING = 1,
  KIND_INTERCEPT = 2,
  KIND_SLOPE = 3,
  KIND_LATENT_MEAN = 4,
  KIND_LATENT_COV = 5
};

/* Indices of ModelBlock.print_flags (bytes 0/1) that the output reads. */
enum {
  PRINT_UNPACK = 0,
  PRINT_ALL = 1,
  PRINT_NONE = 2,
  PRINT_ICC = 3,
  PRINT_SCREE = 4,
  PRINT_ICC_UNPACK = 5,
  PRINT_SCREE_UNPACK = 6,
  PRINT_PINITIAL = 7,
  PRINT_IIC = 8,
  PRINT_IIC_UNPACK = 9,
  PRINT_TIC = 10,
  PRINT_POLYCHORIC_PLOT = 11,
  PRINT_POLYCHORIC_TABLE = 12,
  PRINT_ITEMSTAT = 13,
  PRINT_OUTLINE = 14,
  PRINT_RESERVED = 15, /* no keyword sets it; always 0 */
  PRINT_NOPRINT = 16,
  PRINT_NOITPRINT = 17,
  PRINT_FLAG_COUNT = 18
};

/* Indices of ModelBlock.xview: minimum and maximum of each curve range. */
enum {
  XVIEW_GLOBAL_MIN = 0,
  XVIEW_GLOBAL_MAX = 1,
  XVIEW_ICC_MIN = 2,
  XVIEW_ICC_MAX = 3,
  XVIEW_IIC_MIN = 4,
  XVIEW_IIC_MAX = 5,
  XVIEW_TIC_MIN = 6,
  XVIEW_TIC_MAX = 7,
  XVIEW_COUNT = 8
};

struct ModelBlock {
  ProcState *proc_state; /* handed back to the iteration callback */
  void *levels;          /* levels instance whose view "Initial Model" the engine reads */
  uint8_t multi_group;
  uint8_t exploratory;
  uint8_t free_latent_covariances;
  uint8_t free_latent_means;
  uint8_t rasch;
  uint8_t partial_credit_family;
  uint8_t print_iteration_history;
  uint8_t all_binary;
  uint8_t all_polytomous;
  uint8_t all_numeric;
  uint8_t single_response_model;
  uint8_t score_only;
  uint8_t has_freq;
  uint8_t has_weight;
  uint8_t has_group;
  uint8_t rotation_given;
  uint8_t rotate;
  char freq_name[NAME_FIELD_BYTES];
  int freq_name_length;
  char freq_label[LABEL_FIELD_BYTES];
  int freq_label_length;
  char weight_name[NAME_FIELD_BYTES];
  int weight_name_length;
  char weight_label[LABEL_FIELD_BYTES];
  int weight_label_length;
  int estimation_flag;
  uint8_t group_labels_present;
  char group_var_name[NAME_FIELD_BYTES];
  int group_var_name_length;
  char group_label[LABEL_FIELD_BYTES];
  int group_label_length;
  int group_value_width;
  int group_label_width;
  int group_count;
  int group_var_type; /* 1 numeric, 2 character */
  GroupRecord *groups;
  int item_count;
  ItemRecord *items;
  int *item_levels;
  int64_t **category_counts;       /* per item, the observation count of each category */
  int64_t **group_category_counts; /* the same per group */
  int item_name_width;
  int item_label_width;
  int resmodel_width;
  int parameter_width;
  int model_count;
  int default_link; /* 0 logit, 1 probit */
  int *item_links;
  int first_model_code;
  int *model_codes;
  uint8_t compute_scores;
  int scoring_method;
  int factor_count;
  int latent_entry_count;
  int rotation_method;
  int rotation_iterations; /* RITER */
  double rotation_convergence; /* RCONV */
  ParamRecord *parameter_arrays[PARAMETER_KIND_COUNT];
  int fixed_parameter_count;
  int free_parameter_count;
  int parameter_count;
  int *parameter_numbers[PARAMETER_KIND_COUNT];
  int *mean_parameter_index;
  int *cov_parameter_index;
  LatentEntry *latent_entries;
  uint8_t item_fit;
  int item_fit_groups;
  uint8_t item_statistics;
  int itemstat_partitions; /* NPARTITION */
  int itemstat_ties;       /* TIES */
  uint8_t no_priors;
  double prior_options[PRIOR_ARRAY_COUNT];
  double *priors[PRIOR_ARRAY_COUNT];
  uint8_t derivative_check;
  uint8_t adaptive_quadrature;
  uint8_t quadrature_check;
  int quadrature_points;
  int quadrature_step;
  int quadrature_max;
  int quadrature_min;
  double quadrature_tolerance;
  double adaptive_tolerance;
  int technique;
  int em_technique;
  int restart_limit;
  double opt_criteria[OPT_CRITERIA_COUNT];
  double em_criteria[EM_CRITERIA_COUNT];
  uint8_t print_flags[PRINT_FLAG_COUNT]; /* PRINT_* */
  double fuzz;
  double xview[XVIEW_COUNT]; /* curve ranges, XVIEW_* */
  ScoringModel scoring; /* score-only mode: the input model to score with */
  const char *data_set_name;
  int data_set_name_length;
};

#endif
