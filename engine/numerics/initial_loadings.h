/* Starting slopes from a factor extraction: the default +-0.5 pattern and the rescaling
   of extracted loadings by the unique variances, with the Heywood rule. */
#ifndef VEK_ENGINE_INITIAL_LOADINGS_H
#define VEK_ENGINE_INITIAL_LOADINGS_H

#include <stdint.h>

/* loadings (n x k, item-major): row 0 all 0.5; row i all 0.5 when R(i, 0) is missing or
   positive, -0.5 otherwise. correlations is the packed n x n matrix R. */
void default_initial_loadings(int n, int k, const double *correlations, double *loadings);

/* Turns extracted loadings into slopes in place: row i is divided by sqrt(u_i). An item
   whose unique variance is not positive (a Heywood case, or no value at all) gets the
   default row and its heywood flag set (heywood may be null). Returns the number of
   such items; the caller warns about each. */
int slopes_from_extracted_loadings(int n, int k, const double *correlations,
                                   const double *unique_variances, double *loadings,
                                   uint8_t *heywood);

#endif
