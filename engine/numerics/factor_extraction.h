/* Starting slopes and eigenvalues of one group's polychoric matrix through the loadrot
   factor solver: extraction for exploratory models, the +-0.5 pattern otherwise. */
#ifndef VEK_ENGINE_FACTOR_EXTRACTION_H
#define VEK_ENGINE_FACTOR_EXTRACTION_H

#include <stdint.h>

#include "platform/mod_loadrot.h"

enum { EXTRACTION_MAX_ITERATIONS = 200 };

struct GroupExtractionResult {
  uint8_t extraction_ran;     /* an exploratory model asked the solver for factors */
  int32_t extraction_status;  /* the solver's status for that run; 0 = its loadings were used */
  int32_t heywood_items;      /* items whose row fell back to +-0.5 (flags in heywood) */
  int32_t eigenvalue_status;  /* the solver's status for the eigenvalues; 0 = filled */
};

enum { GROUP_EXTRACTION_OK = 0, GROUP_EXTRACTION_NO_SOLVER = 1 };

/* For n items and k factors with the packed polychoric matrix: slopes (n x k,
   item-major), unique variances (n; meaningful only when extraction_status is 0),
   eigenvalues (n, descending) and one Heywood flag per item. Returns
   GROUP_EXTRACTION_NO_SOLVER when the solver could not be created (nothing is
   written), else GROUP_EXTRACTION_OK; a failed extraction only means default slopes. */
int extract_group_loadings(LoadrotModule *loadrot, int n, int k, const double *correlations,
                           uint8_t exploratory, double *slopes, double *unique_variances,
                           double *eigenvalues, uint8_t *heywood, GroupExtractionResult *result);

#endif
