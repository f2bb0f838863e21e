/* EngineState: the engine's private state for one instance (one BY group), with
   the per-group GroupWork record, the work-row layout and observation counts of
   read_data, and the per-worker records of the threaded passes. */
#ifndef VEK_ENGINE_ENGINE_STATE_H
#define VEK_ENGINE_ENGINE_STATE_H

#include <cstdint>

#include "engine/starting_work.h"
#include "include/engine_interface.h"
#include "include/item_work.h"
#include "platform/host_kernel.h"
#include "platform/mod_keymap.h"
#include "platform/mod_rowpass.h"

/* Objects of sibling modules that the state only holds. The table store and the
   quadrature grid are kept by address so that this header need not bring their
   status names together. */
struct TableSet;
struct FactorSolver;
struct Optimizer;
struct LevelsView;
struct QuadratureGrid;
struct ScoringSetup;
struct PassLayout;
struct PatternPart;

enum { SCRATCH_TEXT_CHARS = 1024 };

/* Fixed columns of a work row; the others move with the model and live in
   RowLayout. */
enum { ROW_USED = 0, ROW_RESPONSE = 1, ROW_INCOMPLETE = 2, ROW_MIXED = 3 };

struct RowLayout {
  int width; /* doubles per row */
  int first_item;
  int score_block;   /* -1 unless rows are extended */
  int factor_matrix; /* packed lower triangle, -1 unless extended */
  int jacobian;      /* -1 unless extended */
  int pattern_probability;
  int frequency;
  int weight; /* -1 without a WEIGHT variable */
  int group;  /* -1 without a GROUP variable */
  int raw_score;
  int mixed_flag;
  uint8_t extended; /* adaptive quadrature, scores or item fit want the extra block */
};

/* Observation and frequency counts, overall (obs_totals) and per group. */
struct ObservationCounts {
  int64_t observations_read;
  int64_t observations_used;
  int64_t frequencies_read;
  int64_t frequencies_used; /* N for the whole model */
  int64_t complete_patterns;
  int64_t complete_frequencies; /* frequency sum of complete used observations */
};

/* A latent normal distribution: means, packed covariance, its packed inverse and
   determinant. */
struct LatentDistribution {
  uint8_t positive_definite;
  double *means;
  double *covariance;
  double *inverse;
  double determinant;
};

/* Item-pair contingency tables of one table family (pooled or one group). */
struct PairTables {
  int total_cells;
  int *offsets; /* per pair: first cell */
  int *ends;    /* per pair: offset + cells - 1 */
  double *cells;
};

/* Planes of latent results: slopes (items x factors), means (factors) and packed
   covariances, each as estimate, standard-error and p-value planes, plus one
   rotated plane each when a rotation is requested. */
struct ResultPlanes {
  double *slopes;
  double *means;
  double *covariances;
  double *rotated_slopes;
  double *rotated_means;
  double *rotated_covariances;
};

/* Item-fit results of one group (the state's own for a single group). Counts are
   of frequencies: a row of frequency f stands for f observations. */
struct ItemFitGroup {
  int64_t usable_count; /* observations with a score and a positive case weight */
  int64_t rank_counter; /* usable observations met so far in score order */
  double *sizes;        /* K: observations per score group */
  double *cumulative;   /* K: running sums of the sizes */
  double *weights;      /* K: case weights of the usable observations */
  double *pearson;      /* per item, or MISSING_STANDARD */
  double *likelihood_ratio;
  int32_t *df; /* per item; 0 for an item without exactly two categories */
};

struct GroupWork {
  ItemWork *items;
  ObservationCounts counts;
  LatentDistribution latent;
  LatentDistribution estep_latent; /* EM mode */
  PairTables pairs;
  double *polychoric;
  double *start_loadings;
  double *unique_variances;
  uint8_t polychoric_failed;
  double *eigenvalues;
  ResultPlanes planes;
  int *item_order;
  ItemFitGroup item_fit;
};

struct ParamVectors {
  int free_count;
  int count;
  double *previous; /* EM mode */
  double *estimates;
  double *free_part;
  double *fixed_part;
  uint8_t bounded;
  uint8_t analytic_hessian;
  double objective;
  double *gradient;
  double *hessian; /* packed */
  double *lower;
  double *upper;
  double *std_errors;
  double *p_values;
};

/* Scratch of one worker of a likelihood pass, chosen by the worker index. P is
   the free-parameter count, k the factor count, n the item count. */
struct NodeWork {
  double *first_derivatives;       /* P */
  double *node_gradient;           /* P */
  double *node_second_derivatives; /* packed P x P */
  double *node_products;           /* packed P x P */
  double *row_gradient;            /* P */
  double *row_second_derivatives;  /* packed P x P */
  double *z;                       /* k */
  double *theta;                   /* k */
  double *theta_deviation;         /* k: theta - mean */
  double *scaled_deviation;        /* k: inverse covariance times the deviation */
  double *mode;                    /* k: the row's adaptive mode */
  double *factor;                  /* packed k x k: the row's adaptive factor */
  double *latent_work;             /* k */
  double *latent_work_matrix;      /* packed k x k */
  double *item_values;             /* n */
  double *running_max;             /* P, starts at the most negative finite double */
  double node_density;
  double node_weight_factor;
  double jacobian;
  const LatentDistribution *latent;
  const LatentDistribution *estep_latent;
};

/* Scratch of one worker of a scoring, adaptive or item-fit pass. */
struct ScoreWork {
  int factor_count;
  const double *latent_means;
  const double *latent_covariance;
  double *theta;
  double *posterior_covariance; /* packed */
  double *eap_sums;             /* EAP scoring only */
  double *row_copy;             /* row width */
  double objective;
  double *gradient;
  double *hessian; /* packed */
  double *kernel_work[4];
  double *z;          /* EAP only */
  double *m_z;        /* EAP only */
  double *node_theta; /* EAP only */
  uint8_t want_gradient;
  uint8_t want_hessian;
  Optimizer *optimizer; /* of the row in work; null between rows */
  EngineState *state;
};

struct DerivativeCheckRecord {
  int32_t gradient_index; /* -1 when no difference was found */
  int32_t hessian_index;
  double gradient_difference;
  double gradient_relative;
  double hessian_difference;
  double hessian_relative;
};

struct FitResults {
  int status;
  double criterion;
  double log_likelihood;
  double aic;
  double bic;
  double lr_chi_square;
  double lr_df;
  double pearson_chi_square;
  double pearson_df;
  double possible_patterns;
};

struct EngineState {
  /* 1-5: pool, model copy, reporter state, journal */
  HostPool *pool;
  ModelBlock *model;
  int worst_severity;
  uint8_t session_mode;
  void *locale;
  char16_t scratch_text[SCRATCH_TEXT_CHARS];
  Journal *journal;

  /* 6-7: what read_data leaves */
  int64_t pattern_count;
  int64_t raw_row_count;
  RowLayout row_layout;

  /* 8: sibling modules and their objects */
  ExtModule *rowpass;
  RowTable *pattern_table;
  RowTable *raw_table;
  LevelsView *view;
  ExtModule *keymap;
  KeyedTable *pattern_keys;
  KeyedTableIterator *pattern_walk;
  PatternPart *pattern_parts; /* read_data's tables of the patterns, by parts of the key hash */
  int pattern_part_count;
  ExtModule *keywalk;
  ExtModule *minsolve;
  Optimizer *fit_optimizer;
  /* From the operations of the optimizers made for this instance; destroy_instance
     releases them through it. */
  int (*destroy_optimizer)(Optimizer **handle);
  ExtModule *gridstore;
  TableSet *table_set;
  ExtModule *loadrot;
  FactorSolver *factor_solver;

  /* 9: counts for the passes */
  int64_t total_frequency; /* N */
  int item_count;
  int factor_count;
  int32_t adaptive_changed; /* compare-and-swap only */
  uint8_t adaptive_check_only; /* the update pass tests the change and stores nothing */
  uint8_t adaptive_watch;      /* the iteration hook watches the nodes in this run */
  uint8_t adaptive_stale;      /* the iteration hook stopped the run: the nodes moved */
  uint8_t adaptive_gamed;      /* a run started above the best start: the nodes were gamed */
  double adaptive_best_start;  /* lowest objective a run of this fit started from */
  double *adaptive_best_point; /* the free estimates it started from */
  double *curvature_scratch;   /* packed free x free: trial factors of a starting curvature */
  uint8_t latent_positive_definite;
  int *quadrature_settings;

  /* 10-11 */
  ParamVectors param_vectors;
  QuadratureGrid *quad_grid;

  /* 12-13: pass copies and the pass jobs */
  int64_t pass_pattern_count;
  int64_t pass_raw_row_count;
  RowPassJob loglik_job;
  RowPassJob adaptive_job;
  RowPassJob em_job;
  RowPassJob score_job;
  uint8_t want_gradient;
  uint8_t want_hessian;
  uint8_t em_mode;
  ScoringSetup *scoring_setup;
  RowPassJob pair_job;
  int **pair_offset_copies; /* one copy per worker index */
  int *group_cell_base;     /* per group: first cell of its slice in the pair accumulator */
  NodeWork *node_work;
  int64_t node_work_count;
  PassLayout *pass_layout; /* category rows, tabulated terms and per-worker scratch of the likelihood passes */
  ScoreWork *score_work;
  int64_t score_work_count;

  /* 14-17 */
  IterationRecord iteration;
  uint8_t derivative_check;
  DerivativeCheckRecord *derivative_records[2];
  uint8_t score_rows_open;
  int score_rows_factor_count;
  double *score_row;
  int score_pass_method;
  RowPassJob pattern_fit_job;

  /* 18-19 */
  GroupWork *groups; /* multi-group models only */
  ItemWork *items;
  ObservationCounts obs_totals;

  /* 20: pair tables and polychoric results */
  PairTables pairs;
  int solver_scratch_size;
  double *polychoric;
  double *start_loadings;
  double *unique_variances;
  double *group_polychoric; /* multi-group: every group's matrix, in group order */
  uint8_t polychoric_failed;

  /* 21-23 */
  FitResults fit_results;
  ItemFitGroup item_fit;
  int item_fit_minimum;
  int item_fit_score_groups; /* K used */
  double *eigenvalues;

  /* 24: single-group latent distribution and the EM one */
  LatentDistribution latent;
  LatentDistribution estep_latent;

  /* 25: single-group planes and the all-groups export buffers */
  ResultPlanes planes;
  ResultPlanes exported;
  int *item_order;
  uint8_t rotation_failed;

  /* Worker counts and category maps of the starting-value steps */
  StartingWork starting;
};

#endif
