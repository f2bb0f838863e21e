/* The rotated solution as the score pass sees it: the rotated slopes of every item
   and group, each in a slot of its own behind the estimates, and the rotated factor
   covariance as each group's latent prior. The fitted model is put back afterwards,
   so nothing else sees a mixture of the two solutions. */
#ifndef VEK_ENGINE_ROTATED_SCORING_H
#define VEK_ENGINE_ROTATED_SCORING_H

#include <cstdint>

#include "engine/engine_state.h"

struct GroupRecord;

/* What begin_rotated_scoring replaced, for end_rotated_scoring. */
struct RotatedScoring {
  uint8_t active;
  double *fitted_estimates;
  int32_t *fitted_slope_numbers; /* one group */
  GroupRecord *fitted_groups;    /* several groups */
  LatentDistribution *fitted_latent; /* per group: the fit's prior, or one with a null
                                        means pointer where the rotated one was refused */
  /* The blocks made here, released by end_rotated_scoring. */
  double *scoring_estimates;
  int32_t *scoring_slope_numbers;
  int32_t **scoring_slope_rows;
  GroupRecord *scoring_groups;
  double *rotated_latent_values;
};

/* With a successful rotation: the score pass's view of the rotated model. 0 (also
   when there is nothing to rotate), or -1 when memory ran out (nothing replaced). */
int begin_rotated_scoring(EngineState *state, RotatedScoring *rotated);

/* Puts the fitted model back and releases what begin_rotated_scoring made. */
void end_rotated_scoring(EngineState *state, RotatedScoring *rotated);

#endif
