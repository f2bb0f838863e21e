/* In-place Cholesky factor of a packed symmetric matrix with its log determinant. */
#ifndef VEK_ENGINE_PACKED_CHOLESKY_H
#define VEK_ENGINE_PACKED_CHOLESKY_H

/* Replaces the packed n x n matrix (lower triangle by rows) by its lower Cholesky
   factor L. tolerance <= 0 means 1.110223024625157e-12; a pivot at or below it counts
   as non-positive and gets l_ii = 0. Returns 0 with *logdet = log det A, or minus the
   number of non-positive pivots with *logdet = -708.3964185. n < 1: returns 0 and
   leaves *logdet alone. */
int packed_cholesky_logdet(double *matrix, int n, double tolerance, double *logdet);

#endif
