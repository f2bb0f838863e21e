/* ScoringModel, ScoringItem and ScoringGroup: the fitted model that score-only mode
   scores with, built by the front end from an input model data set and read by the
   engine. Fields keep the order the two libraries agree on; addresses (arrays and
   function pointers) are pointer-sized on this 64-bit build. */
#ifndef VEK_INCLUDE_SCORING_MODEL_H
#define VEK_INCLUDE_SCORING_MODEL_H

#include <cstddef>
#include <cstdint>

/* Standard distribution function of a link, or its density. */
typedef double (*LinkFunction)(double x);

/* One item in one group. */
struct ScoringItem {
  int32_t link;            /* 1 probit, any other value logit */
  int32_t categories;      /* response categories L in the group */
  double lower_asymptote;  /* guessing value; 0 unless guessing */
  double upper_asymptote;  /* ceiling value; 1 unless a ceiling */
  double *thresholds;      /* [L]: graded items use 0 .. L-2, partial-credit items all L */
  double *slopes;          /* [factor count] */
  LinkFunction cdf;        /* installed by prepare_scoring */
  LinkFunction pdf;
};
static_assert(offsetof(ScoringItem, thresholds) == 24 && sizeof(ScoringItem) == 56, "ScoringItem layout");

/* The latent normal of one group. */
struct ScoringGroup {
  double *mean;        /* [F] */
  double *covariance;  /* packed lower triangle, row by row, F(F+1)/2 */
  double *inverse;     /* packed inverse of the covariance */
  double determinant;  /* of the covariance; MISSING_I when it overflows */
};
static_assert(sizeof(ScoringGroup) == 32, "ScoringGroup layout");

struct ScoringModel {
  int32_t group_count;
  int32_t item_count;
  int32_t factor_count;
  int32_t link;                  /* 0 logit, 1 probit; the engine reads each item's own */
  uint8_t partial_credit_family; /* every item uses the adjacent-category functions */
  ScoringItem *items;            /* group-major: group g, item i at g * item_count + i */
  ScoringGroup *groups;          /* [group_count] */
  int32_t scoring_method;        /* ScoreMethodCode: 1 ML, 2 MAP, 3 EAP */
  uint8_t adaptive_quadrature;   /* on unless NOAD */
  int32_t quadrature_points;     /* per dimension; 0 = the default */
  uint8_t derivative_check;      /* CHECKDERIVATIVE */
};
static_assert(offsetof(ScoringModel, items) == 24 && sizeof(ScoringModel) == 56, "ScoringModel layout");

#endif
