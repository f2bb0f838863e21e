/* Item terms of the likelihood passes over many nodes at once: the probability of
   one category row and the base arrays its first derivatives are made of, in loops
   over contiguous node arrays; the within-item second derivatives of log P at one
   node; and the fixed-node tables with the key of the point they belong to. */
#ifndef VEK_ENGINE_PASS_TERMS_H
#define VEK_ENGINE_PASS_TERMS_H

#include "engine/numerics/vector_clones.h"
#include "engine/pass/pass_layout.h"

struct EngineState;
struct LatentDistribution;

/* P of category row `row` of item at `count` nodes whose coordinates are theta[f *
   stride + q], into probability[q], and with want_bases the base arrays into
   bases[b * stride + q]. A probability below the smallest double is 0 with zero
   bases, as in the item kernels. scratch holds (max categories + 5) x stride. */
void category_terms(const PassLayout &layout, const CategoryRow &row, const double *x, const double *theta,
                    int stride, int count, double *probability, double *bases, bool want_bases, double *scratch);

/* First derivatives (first[slot]) and the packed second derivatives of log P over
   the row's slots at one node theta (F doubles). Returns P (0 below the smallest
   double, with everything zero). */
double category_log_hessian(const PassLayout &layout, const CategoryRow &row, const double *x, const double *theta,
                            double *first, double *second);

/* Adds sum_q weights[q] d2 log P / (da db) of category row `row` at the nodes theta
   (F arrays with stride) to the packed Hessian over the free parameters, in loops
   over the nodes for the cumulative family and node by node for the
   divide-by-total one. scratch holds 12 x stride. */
void add_weighted_category_hessian(const PassLayout &layout, const CategoryRow &row, const double *x,
                                   const double *theta, int stride, int count, const double *weights,
                                   double *scratch, double *hessian);

/* Adds weight times the packed second derivatives over a row's slots (as
   category_log_hessian gives them) to the packed Hessian over the free parameters;
   two slots of one parameter add both cross terms. */
void add_slot_hessian(const PassLayout &layout, const CategoryRow &row, const double *second, double weight,
                      double *hessian);

/* The key of the fixed-node tables (its length in pass_layout.h) filled with x and
   every group's current or E-step latent means and covariances, and compared. */
void fill_terms_key(EngineState *state, const double *x, bool estep, double *key);
bool terms_key_matches(const EngineState *state, const double *key, const double *x, bool estep);

/* True when the state's tables were computed at x with latent distributions (the
   current or the E-step ones) equal to the present ones, with the base arrays when
   need_bases. */
bool terms_current(const EngineState *state, const double *x, bool estep, bool need_bases);

/* Tabulates at x, with the current or the E-step latent distributions: the node
   coordinates, prior weights (node weight factor times latent density) of every
   group, the probabilities and, with want_bases, the base arrays of every category
   row and the latent first derivatives; then keys the tables. False when the
   layout has no tables. */
bool tabulate_fixed_terms(EngineState *state, const double *x, bool estep, bool want_bases);

/* Sum of a[q] b[q] (and of a[q] b[q] c[q]) in a fixed order of four partial sums,
   so that equal input gives equal sums on every machine. */
VEK_INLINE double node_dot(const double *a, const double *b, int count) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int q = 0;
  for (; q + 4 <= count; q += 4) {
    s0 += a[q] * b[q];
    s1 += a[q + 1] * b[q + 1];
    s2 += a[q + 2] * b[q + 2];
    s3 += a[q + 3] * b[q + 3];
  }
  for (; q < count; ++q) s0 += a[q] * b[q];
  return (s0 + s1) + (s2 + s3);
}

VEK_INLINE double node_dot3(const double *a, const double *b, const double *c, int count) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int q = 0;
  for (; q + 4 <= count; q += 4) {
    s0 += a[q] * b[q] * c[q];
    s1 += a[q + 1] * b[q + 1] * c[q + 1];
    s2 += a[q + 2] * b[q + 2] * c[q + 2];
    s3 += a[q + 3] * b[q + 3] * c[q + 3];
  }
  for (; q < count; ++q) s0 += a[q] * b[q] * c[q];
  return (s0 + s1) + (s2 + s3);
}

/* Sum of a[q] in the same order. */
VEK_INLINE double node_sum(const double *a, int count) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int q = 0;
  for (; q + 4 <= count; q += 4) {
    s0 += a[q];
    s1 += a[q + 1];
    s2 += a[q + 2];
    s3 += a[q + 3];
  }
  for (; q < count; ++q) s0 += a[q];
  return (s0 + s1) + (s2 + s3);
}

/* Latent first derivative of log phi(theta) in slot s at deviation d = S^-1 (theta -
   mean) (F doubles), inverse S^-1 packed. */
double latent_first(const LatentSlot &slot, const double *d, const double *inverse);

#endif
