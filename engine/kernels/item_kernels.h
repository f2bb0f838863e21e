/* Item probability kernels: the probability of one observed response of one item at
   one latent point, for the cumulative family (two-category models and the graded
   response model) and the divide-by-total family (generalized partial credit), with
   the derivatives the scoring, fitting and EM passes need. */
#ifndef VEK_ENGINE_ITEM_KERNELS_H
#define VEK_ENGINE_ITEM_KERNELS_H

#include <cstdint>

struct NodeWork;

/* Link codes of ModelBlock.item_links: 1 probit, anything else logit. */
enum { LINK_LOGIT = 0, LINK_PROBIT = 1 };

/* One item as one group sees it. Parameter numbers index the parameter vector; a
   number below the free count is a free parameter. */
struct KernelItem {
  int categories;             /* K in this group */
  const int32_t *intercepts;  /* cumulative: K - 1 used; partial credit: K */
  int link;
  const int32_t *slopes;      /* one per factor */
  int32_t guessing;           /* lower asymptote c */
  int32_t ceiling;            /* upper asymptote d */
  uint8_t recode;             /* category k has code code_map[k] rather than k */
  const int32_t *code_map;
};

/* Index of the category whose code equals the response, or -1. */
int kernel_category(const KernelItem &item, double response);

/* Kernels in theta (scoring). slopes_out receives the item's F slopes. With
   want_gradient the gradient of log P in theta goes to item_gradient (F) and is
   added to gradient; with want_hessian too, its packed Hessian (F(F+1)/2) is added
   to hessian. Returns P, however small; 0 for a response that matches no category. */
double item_prob_cumulative_theta(const KernelItem &item, double response, const double *parameters,
                                  double *slopes_out, double *item_gradient, double *gradient, double *hessian,
                                  const double *theta, int factors, int free_count, bool want_gradient,
                                  bool want_hessian);

/* The same for the divide-by-total family, with derivatives in theta_1 only (one
   element each in item_gradient, gradient and hessian). Returns 0 when the
   exponentials vanish, or, with derivatives requested, when P is too small to
   divide by. */
double item_prob_partial_credit_theta(const KernelItem &item, double response, const double *parameters,
                                      double *slopes_out, double *item_gradient, double *gradient, double *hessian,
                                      const double *theta, int factors, int free_count, bool want_gradient,
                                      bool want_hessian);

/* Kernels in the parameters (fitting): with want_gradient the derivatives of log P
   in the item's free parameters are added to gradient (free_count doubles). A
   probability below DBL_MIN is returned as 0 and adds nothing. The partial credit
   kernel derives the first slope and the intercepts. */
double item_prob_cumulative_param_gradient(const KernelItem &item, double response, const double *parameters,
                                           double *gradient, const double *theta, int factors, int free_count,
                                           bool want_gradient);
double item_prob_partial_credit_param_gradient(const KernelItem &item, double response, const double *parameters,
                                               double *gradient, const double *theta, int factors, int free_count,
                                               bool want_gradient);

/* EM kernels: the result is P at the previous parameters (0 below DBL_MIN), and P at
   the current ones goes to *current_probability. Derivatives are of log P_cur at
   the current parameters: each first derivative goes to node->first_derivatives
   and is added to node->node_gradient; with want_hessian (cumulative family only)
   the products of the item's first derivatives are added to node->node_products
   and its second derivatives of P_cur over P_cur to node->node_second_derivatives
   (both packed over the free parameters). */
double item_prob_cumulative_param_hessian(const KernelItem &item, double response, const double *current,
                                          const double *previous, NodeWork *node, const double *theta,
                                          int factors, int free_count, bool want_gradient, bool want_hessian,
                                          double *current_probability);
double item_prob_partial_credit_param_hessian(const KernelItem &item, double response, const double *current,
                                              const double *previous, NodeWork *node, const double *theta,
                                              int factors, int free_count, bool want_gradient, bool want_hessian,
                                              double *current_probability);

#endif
