/* One group's view of the model for the starting-value steps: its category counts,
   parameter records, latent parameter numbers and work arrays, taken from the
   ModelBlock and the state for a single group and from the GroupRecord and
   GroupWork of a group otherwise. */
#ifndef VEK_ENGINE_GROUP_SOURCE_H
#define VEK_ENGINE_GROUP_SOURCE_H

#include <cstdint>

struct EngineState;
struct ParamRecord;
struct LatentDistribution;
struct PairTables;

struct GroupSource {
  int index;                          /* group number; 0 for a single group */
  const int32_t *levels;              /* categories of each item in this group */
  ParamRecord *const *parameters;     /* KIND_ arrays */
  const int32_t *mean_numbers;        /* k; null: take the records' numbers */
  const int32_t *cov_numbers;         /* k(k+1)/2; null likewise */
  int64_t frequency_used;             /* N_g */
  LatentDistribution *latent;
  LatentDistribution *estep_latent;
  PairTables *pairs;
  double **polychoric;
  double **start_loadings;
  double **unique_variances;
  double **eigenvalues;
  uint8_t *polychoric_failed;
  const char *value_text;             /* the group's value; null for a single group */
  int value_length;
};

/* Number of groups the steps walk: 1 for a single-group model. */
int source_group_count(const EngineState *state);

/* Fills the view of group g (0 for a single group). */
void group_source(EngineState *state, int g, GroupSource *source);

/* Observations of the c-th category of item i in this group (c counts the
   group's present categories). */
int64_t category_frequency(const EngineState *state, const GroupSource &source, int i, int c);

/* The overall category of the c-th category present in group g. */
int present_category(const EngineState *state, int g, int i, int c);

/* Name of item i for messages. */
void item_name(const EngineState *state, int i, const char **name, int *length);

#endif
