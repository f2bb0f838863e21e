/* The model structure built from the statements: the model scope with its factor
   structure (factors, loadings, latent variances, covariances and means with
   their parameter specifications), the parameter-name stems, the equality
   constraints and identifier matrices of a BY group, and the per-group
   parameter records. */
#ifndef VEK_FRONT_MODEL_STRUCTURE_H
#define VEK_FRONT_MODEL_STRUCTURE_H

#include <cstdint>

#include "front/name_entry.h"
#include "include/param_record.h"

struct StatementNode;

/* The parameters of one group as they are laid out and numbered; the records,
   numbers and lists are then handed to the ModelBlock (one group) or the group's
   GroupRecord (several). Record arrays and number arrays are parallel and
   use the KIND_ order of ModelBlock.parameter_arrays:
     guessing, ceiling: one per item;
     intercepts: item by item, each item's categories (present in the group) in order;
     slopes: item-major, record item * factor count + factor;
     latent means: one per factor;
     latent covariances: packed lower triangle, record row * (row + 1) / 2 + column. */
struct GroupParameters {
  ParamRecord *records[PARAMETER_KIND_COUNT];
  int32_t record_counts[PARAMETER_KIND_COUNT];
  int32_t *numbers[PARAMETER_KIND_COUNT];
  int32_t *intercept_offsets; /* item count + 1: first intercept record of each item */
  int32_t **slope_rows;       /* per item, into numbers[KIND_SLOPE] */
  int32_t **intercept_rows;   /* per item, into numbers[KIND_INTERCEPT] */
  int32_t latent_entry_count;
  LatentEntry *latent_entries; /* free latent covariances in packed order */
};

/* A parameter specification, laid out like a NameEntry: the parameter name (length
   0 for a fixed value) and a SpecCode, a stem code or, once the named parameters
   are collected, the parameter number (0 or more). */
struct ParamEntry {
  int32_t flag;
  const char *text;
  int32_t length;
  int32_t code;
};
static_assert(sizeof(void *) != 8 || sizeof(ParamEntry) == 24, "ParamEntry layout");

enum SpecCode {
  SPEC_DEFAULT = -7,        /* kind: the entry group has no specification */
  SPEC_INITIAL = -8,        /* kind: initial values without names */
  SPEC_NAMES = -10,         /* kind: names; entry: named free parameter */
  SPEC_NAMED_INITIAL = -11, /* kind: initial values of the names just given; entry: named with value */
  SPEC_FIXED = -13,         /* kind: fixed values; entry: fixed parameter */
  SPEC_STEM = -14,          /* entry: free parameter named by a stem */
  SPEC_STEM_INITIAL = -15,  /* entry: the same with an initial value */
  SPEC_FIXED_MISSING = -20, /* entry: a fixed value given as missing */
  SPEC_REPEAT = -90         /* kind: "[...]" or "{...}" */
};
/* Codes of entries while their stem is registered: base + stem number. */
enum { NAME_CODE_BASE = 300000, NAME_CODE_INITIAL_BASE = 600000, STEM_LIMIT = 300000 };
/* Parameter number of a fixed link. */
enum { FIXED_LINK_NUMBER = -10000 };

/* One free or fixed parameter of the factor model. */
struct ParamLink {
  uint8_t fixed;
  int32_t parameter_number;
  int32_t row;
  int32_t column;
  double value;
};
static_assert(sizeof(ParamLink) == 24, "ParamLink layout");

struct LinkTable {
  int32_t count;
  ParamLink *links; /* free links first, then fixed */
};

/* Parallel arrays of one kind of factor-model entry. */
struct EntryArrays {
  NameEntry *names;        /* loadings: items; variances, means: factors; covariances: first factors */
  NameEntry *second_names; /* covariances only */
  ParamEntry *parameters;
  double *values;
};

struct FactorStructure {
  uint8_t exploratory;
  int32_t factor_count;
  int32_t item_count;
  NameEntry *factors; /* index: factor k, then item count + k once collected */
  NameEntry *items;   /* copy of the analysis-variable entries, VAR order */
  int32_t loading_count;
  int32_t variance_count;
  int32_t covariance_count;
  int32_t mean_count;
  EntryArrays loadings; /* names: items; index: factor, then item index */
  EntryArrays variances;
  EntryArrays means;
  EntryArrays covariances;
  LinkTable loading_links;    /* row item, column factor */
  LinkTable covariance_links; /* row the larger factor index, column the smaller */
  LinkTable mean_links;       /* row factor, column 0 */
};

/* The block of model statements a model is built from; the system builds one,
   which holds every statement and applies to every group. */
struct ModelScope {
  StatementNode *statements;
  uint8_t search_all;
  uint8_t active;
  uint8_t referenced;
  int32_t identifier;
  const char *name; /* no text: messages pass length 0 and a null text */
  int32_t name_length;
  int32_t kind;
  FactorStructure *own_structure;
  FactorStructure *structure;
  int32_t member_group_count;
  void **member_groups;
};

/* One stem of parameter names; the list's head is the newest stem. */
struct StemNode {
  int16_t digit_count;
  int32_t use_count;
  int32_t stem_length; /* name length less 2; after numbering the width of each name */
  const char *text;    /* the first name that registered it; after numbering its names */
  StemNode *next;
};

/* One EQUALITY entry with its items, factors, groups and parameter kinds resolved. */
struct EqualityConstraint {
  uint8_t slopes;
  uint8_t intercepts;
  uint8_t guessing;
  uint8_t ceiling;
  uint8_t latent_means;
  uint8_t latent_variances;
  uint8_t latent_covariances;
  uint8_t between;
  uint8_t within;
  uint8_t between_all_groups;
  uint8_t within_all_groups;
  int32_t between_count;
  int32_t within_count;
  int32_t *between_groups; /* group indices in the order given */
  int32_t *within_groups;
  uint8_t all_items;
  int32_t item_count;
  int32_t *items; /* increasing; null when all items are selected */
  uint8_t slopes_all_factors;
  int32_t slope_factor_count;
  int32_t *slope_factors; /* in the order named */
  uint8_t all_factors;
  int32_t factor_count;
  int32_t *factors; /* increasing; null when all are selected */
};

/* The six equality identifier matrices, in this order. */
enum IdentifierMatrix {
  IDS_SLOPES = 0,       /* (g, f, i) at (g * F + f) * N + i */
  IDS_INTERCEPTS = 1,   /* (g, i) at g * N + i: one identifier for all of the item's intercepts */
  IDS_GUESSING = 2,     /* (g, i); only with THREEP or FOURP items */
  IDS_CEILING = 3,      /* (g, i); only with FOURP items */
  IDS_LATENT_COV = 4,   /* (g, r, c) at g * F(F+1)/2 + r(r+1)/2 + c */
  IDS_LATENT_MEANS = 5, /* (g, f) at g * F + f */
  IDS_MATRIX_COUNT = 6
};

/* What the parameter layout reads of one BY group: filled from the item and group
   records by gather_group_layout, or directly by tests. */
struct GroupLayout {
  int32_t group_count;
  int32_t item_count;
  int32_t factor_count;
  const int32_t *item_models;      /* per item, the response model after the checks */
  const int32_t *intercept_counts; /* per (g, i) at g * N + i: categories (present in the group) */
  const int32_t *category_counts;  /* per item: its categories in the BY group */
  uint8_t rasch;
  uint8_t partial_credit;
  const char *const *group_texts; /* per group, the formatted value without trailing blanks */
  const int32_t *group_text_lengths;
  const int32_t *group_values;          /* per group, the numeric value as int32 (0 for character) */
  const uint8_t *const *const *present; /* [g][i][c]: category present in the group; null: counts only */
  const char *group_variable;           /* GROUP variable name, null without one */
  int32_t group_variable_length;
};

struct ModelStructure {
  /* run: main pool */
  int32_t scope_count;
  ModelScope *scopes;
  FactorStructure *factor_structure;
  NameEntry *factor_names; /* confirmatory: the structure's factors; else null */
  StemNode *stem_head;
  int32_t stem_count;
  char *stem_names; /* every numbered name, stem by stem */
  uint8_t latent_cov_specified;
  uint8_t statements_refused; /* the model statements had an error: the structure is partial */

  /* BY group: BY pool, cleared by clear_model_structure_group_records */
  GroupLayout layout;
  int32_t constraint_count;
  EqualityConstraint *constraints;
  uint8_t constraint_error; /* an EQUALITY entry was refused: no constraint holds */
  int32_t *identifiers[IDS_MATRIX_COUNT];
  int32_t highest_identifier;
  uint8_t exploratory_slope_note_given; /* messages 129 and 130: once per BY group */
  GroupParameters *group_parameters;    /* one per group */
};

#endif
