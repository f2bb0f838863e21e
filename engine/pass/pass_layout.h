/* The layout the likelihood passes share: one category row per item category of
   every group with the free parameters its log probability depends on (slots), the
   response codes mapped to category rows, the item terms tabulated once per
   evaluation at the fixed quadrature nodes, and the per-worker scratch (expected
   counts per category row and node, per-row item terms on moved nodes). Sizes are
   fixed when the grid and the worker count are known, never inside a pass.
   Addresses are pointer-sized on this 64-bit build. */
#ifndef VEK_ENGINE_PASS_LAYOUT_H
#define VEK_ENGINE_PASS_LAYOUT_H

#include <cstdint>

#include "engine/kernels/item_kernels.h"

struct EngineState;

/* What a slot's first derivative of log P is made of: base array `base` of its
   category row, times the node coordinate of factor `factor` when that is >= 0.
   Only the bases some slot of the row names are filled.
   kernel_slot numbers the slot as the scalar second-derivative terms do. */
struct PassSlot {
  int32_t number;
  int16_t base;
  int16_t factor;
  int16_t kernel_slot;
};

/* Base arrays of a cumulative category row: dP/dtau over P for its one or two
   intercepts, d log P in the guessing and the ceiling parameter, and minus the
   intercepts' sum, which times theta_f is the slope derivative. */
enum { CUM_BASE_TAU0, CUM_BASE_TAU1, CUM_BASE_GUESSING, CUM_BASE_CEILING, CUM_BASE_SLOPE, CUM_BASE_COUNT };
/* Of a divide-by-total row: the first slope's derivative over theta_1, then one per
   intercept. */
enum { PC_BASE_SLOPE = 0, PC_BASE_TAU = 1 };

/* One category of one item in one group. */
struct CategoryRow {
  int32_t group;
  int32_t item;
  int32_t category;
  int32_t first_slot;
  int32_t slot_count;
  int32_t base_count;
  uint8_t asymptote_slots; /* a free guessing or ceiling parameter is among the slots */
};

/* A free latent parameter of a group: a mean (k) or a covariance entry (k, j),
   j <= k. */
struct LatentSlot {
  int32_t number;
  uint8_t mean;
  int16_t k;
  int16_t j;
};

/* Scratch of one worker. counts and node_mass are the expected counts of the
   fixed-node passes; the rest holds one row's moved nodes and item terms. */
struct PassWork {
  double *counts;        /* category rows x points */
  double *node_mass;     /* groups x points */
  double *posterior;     /* points */
  double *weights;       /* points: prior weight of each moved node */
  double *theta;         /* factors x points */
  double *deviation;     /* factors x points: theta - mean */
  double *item_terms;    /* items x (1 + bases) x points: P, then the base arrays */
  double *scratch;       /* (max categories + 5) x points */
  double *moments;       /* groups x (1 + F + F(F+1)/2): posterior moments of theta - mean */
  double *node_values;   /* points */
  double *hessian_scratch; /* 12 x points: the weighted second derivatives of one category row */
  double *slot_first;    /* max slots */
  double *slot_second;   /* packed max slots x max slots */
  double *latent_values; /* 3 F + latent slots: one node's coordinates and deviations */
  int32_t *answered;     /* items: category rows of one row's answers */
  /* The information pass's cross products, allocated when it first runs. */
  double *scores;        /* (free parameters + 5) x points rounded up to 4: one row's scores at its kept nodes */
  int32_t *kept_nodes;   /* points */
  double *kept_weights;  /* points */
  int32_t *marks;        /* free parameters: stamp of the row that last touched each */
  int32_t *position;     /* free parameters: its place among the row's */
  int32_t *active;       /* free parameters: the row's, in order of first touch */
};

/* Key of tabulated terms: the parameter vector, the latent distributions and the
   grid they were computed for. */
struct TermsKey {
  double *values; /* length doubles */
  int length;
  uint8_t valid;
  uint8_t with_bases;
};

struct PassLayout {
  int groups;
  int items;
  int factors;
  int free_count;
  int rows;               /* category rows over all groups */
  int max_categories;
  int max_bases;          /* base arrays of the widest row */
  int max_slots;
  uint8_t partial_credit;
  CategoryRow *row;       /* [rows] */
  int32_t *item_row;      /* [groups x items]: first category row of item j in group g */
  int32_t *code_begin;    /* [groups x items]: offset of the item's codes in category_of_code */
  int32_t *pooled_levels; /* [items]: response codes 0 .. levels - 1 */
  int32_t *category_of_code; /* category row of each response code, or -1 */
  KernelItem *kernel_items;  /* [groups x items] */
  PassSlot *slots;
  int slot_total;
  LatentSlot *latent_slots;  /* groups x latent_per_group, unused ones with number -1 */
  int latent_per_group;      /* F + F(F+1)/2 */
  uint8_t latent_free;

  uint8_t complete;       /* the model was numbered when the layout was built */
  /* Sizes of the scratch and tables below. */
  int workers;
  int points;
  uint8_t tables_fit;     /* the fixed-node tables and counts are allocated */
  uint8_t rows_fit;       /* the per-row scratch is allocated */
  uint8_t sized;          /* for workers and points */

  /* The grid's nodes (factors x points) and the standard normal density at each,
     for the per-row moved nodes. */
  double *theta;
  double *standard_density;
  double *node_scratch;   /* 4 x factors, for the calling thread */
  /* Tabulated terms at the fixed nodes (shared, read-only during a pass). */
  double *probabilities;  /* rows x points */
  double *bases;          /* rows x max_bases x points */
  double *prior_weights;  /* groups x points */
  double *latent_first;   /* groups x latent_per_group x points */
  TermsKey key;
  PassWork *work;         /* [workers] */
  double *split_result;   /* 1 + n: the log-likelihood pass split by nodes */

  /* The log likelihood and its gradient where the log-likelihood pass last ran, for
     a gradient (or objective) call at that point: valid while the parameters,
     latent distributions and rows are those of that pass. */
  double *cache_key;      /* key length */
  double *cache_gradient; /* free parameters */
  double cache_loglik;
  int64_t cache_serial;   /* the pattern table's serial after that pass */
  const void *cache_table;
  uint8_t cache_valid;
  uint8_t cache_with_gradient;

  /* On moved nodes, each row's E-step weights (latent density times the item
     probabilities at the previous estimates, points doubles), the E-step point's
     number and the row's adaptive columns they were computed with; rows x
     estep_stride doubles when the EM pass first runs, null when too large. */
  double *estep_rows;
  long estep_stride;
  int64_t estep_generation;
  double *estep_key;      /* key length: the E-step point of estep_generation */

  /* Expected counts at the E-step point of the EM cycles, kept while that point
     (the previous estimates and the E-step latent distributions) stands. */
  double *em_key;         /* key length */
  uint8_t em_valid;
  double *em_counts;      /* 1 + (rows + groups) x points: log likelihood, counts, node masses */
  double *em_result;      /* 2 + n + n(n+1)/2, laid out as the EM pass's accumulator */
};

/* Builds the state's layout from the model and sizes it (below). 0, or
   MSG_OUT_OF_MEMORY after reporting it. */
int build_pass_layout(EngineState *state);

/* Sizes the scratch and tables of a built layout for the state's grid and worker
   count; nothing without a layout. 0, or MSG_OUT_OF_MEMORY after reporting it; a
   layout too large for the memory budget is not an error: the passes then evaluate
   every item at every node of every row. */
int size_pass_layout(EngineState *state);

/* Doubles of the key of the fixed-node tables: x, then every group's latent means
   and covariances. */
int terms_key_length(const EngineState *state);

/* The parts of a log-likelihood pass split by nodes that the records are sized
   for: when the rows are fewer than a row pass's most workers and the nodes enough
   to share; 0 otherwise. */
int wanted_node_parts(const EngineState *state);

/* Category row of response code `response` of item j in group g, -1 when it
   matches no category, -2 for a missing response. */
inline int response_row(const PassLayout &layout, int g, int j, double response) {
  if (response == -1.0) return -2;
  const int cell = g * layout.items + j;
  const int levels = layout.pooled_levels[j];
  if (!(response >= 0.0 && response < levels)) return -1;
  const int code = static_cast<int>(response);
  if (code != response) return -1;
  return layout.category_of_code[layout.code_begin[cell] + code];
}

/* The category rows of a row's answered items, in item order, into `rows`; their
   count, or -1 when some answer matches no category (the row's likelihood is 0). */
inline int answered_rows(const PassLayout &layout, int g, const double *responses, int *rows) {
  int answered = 0;
  for (int j = 0; j < layout.items; ++j) {
    const int c = response_row(layout, g, j, responses[j]);
    if (c == -2) continue;
    if (c < 0) return -1;
    rows[answered++] = c;
  }
  return answered;
}

#endif
