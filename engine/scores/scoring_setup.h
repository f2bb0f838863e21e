/* ScoringSetup: what prepare_scoring builds once per BY group for score-only mode
   and score_observation uses for every observation: the installed category
   functions, the work vectors of the objective and the EAP grid. The category
   response functions of the two item families are declared here too. */
#ifndef VEK_ENGINE_SCORING_SETUP_H
#define VEK_ENGINE_SCORING_SETUP_H

#include <cstdint>

#include "include/scoring_model.h"

struct Optimizer;

/* P of category k of item at theta (F factors); the derivative variants add the
   item's gradient (F) and packed Hessian of ln P in theta to the buffers. */
typedef double (*CategoryProbability)(const double *theta, const ScoringItem *item, int k, int factors);
typedef double (*CategoryProbabilityGradient)(const double *theta, const ScoringItem *item, int k, int factors,
                                              double *gradient);
typedef double (*CategoryProbabilityGradientHessian)(const double *theta, const ScoringItem *item, int k, int factors,
                                                     double *gradient, double *hessian);

/* Cumulative-link ("graded") items: thresholds 0 .. L-2 between the asymptotes. */
double graded_category_prob(const double *theta, const ScoringItem *item, int k, int factors);
double graded_category_prob_grad(const double *theta, const ScoringItem *item, int k, int factors, double *gradient);
double graded_category_prob_grad_hess(const double *theta, const ScoringItem *item, int k, int factors,
                                      double *gradient, double *hessian);

/* Adjacent-category ("partial credit") items: all L thresholds as cumulative steps;
   the derivatives are taken in the first factor. */
double partial_credit_category_prob(const double *theta, const ScoringItem *item, int k, int factors);
double partial_credit_category_prob_grad(const double *theta, const ScoringItem *item, int k, int factors,
                                         double *gradient);
double partial_credit_category_prob_grad_hess(const double *theta, const ScoringItem *item, int k, int factors,
                                              double *gradient, double *hessian);

/* Fields in the order the engine's design gives them; addresses are pointer-sized
   on this 64-bit build. */
struct ScoringSetup {
  ScoringModel *model;
  double objective;
  double *gradient; /* F */
  double *hessian;  /* packed F x F */
  Optimizer *optimizer; /* of the observation in work; kept after a failed EAP mode search */
  uint8_t want_gradient;
  uint8_t want_hessian;
  CategoryProbability category_probability;
  CategoryProbabilityGradient category_probability_gradient;
  CategoryProbabilityGradientHessian category_probability_gradient_hessian;
  double *prior_work[2]; /* theta - mean, and the inverse covariance times it */
  /* EAP */
  int32_t eap_factors;
  int32_t eap_points_per_dimension;
  int32_t eap_total_points;
  double *eap_nodes;
  double *eap_weights;
  int32_t *eap_index_grid;
  double *eap_product_weights;
  double *eap_node_theta;
  uint8_t eap_adaptive;
  double *eap_node_z;
  double *eap_mode;
  double *eap_factor;
  double eap_jacobian;
  double *eap_sums;
  double *scores;      /* F: start vector and result of the optimizer run */
  double *record_copy; /* the observation being scored */
};

#endif
