/* Dense vector loops of the engine. A count of 0 or less does nothing (sums
   return 0). */
#ifndef VEK_COMMON_VECTOR_KERNELS_H
#define VEK_COMMON_VECTOR_KERNELS_H

/* p[i] := q[i] + alpha * r[i]. p may equal q but must not overlap it otherwise.
   With alpha == 0 r is not read, so its NaNs and infinities never reach p. */
void vector_axpy(double *p, const double *q, const double *r, int n, double alpha);

/* y[i] := alpha * x[i] + y[i], unit strides (the level-1 update daxpy). */
void add_scaled_in_place(double *y, const double *x, int n, double alpha);

void vector_add(double *dst, const double *a, const double *b, int n);         /* dst := a + b */
void vector_scale(const double *src, double *dst, double factor, int n);       /* src may equal dst */
double vector_sum(const double *v, int n);                                     /* in index order */
double vector_sum_strided(const double *v, int stride, int n);                 /* v[0] + v[stride] + ... */

#endif
