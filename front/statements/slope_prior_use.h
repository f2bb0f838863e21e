/* The slope prior's variance may be 0 (SLOPEPRIOR=(m, 0)) as long as no item
   carries the prior: only three- and four-parameter items do, and NOPRIOR takes it
   off all of them. An item that would carry it makes the step fail with message
   1436, which names the items. */
#ifndef VEK_FRONT_SLOPE_PRIOR_USE_H
#define VEK_FRONT_SLOPE_PRIOR_USE_H

#include "front/proc_state.h"

/* The items met so far that would carry a slope prior of variance 0. */
struct SlopePriorUsers {
  enum { NAMES_BYTES = 240 };
  int count;
  int length;               /* of names */
  bool cut;                 /* some names did not fit */
  char names[NAMES_BYTES];  /* blank-separated */
};

/* Whether the response model carries the slope prior. */
bool model_carries_slope_prior(int response_model);
void add_slope_prior_user(SlopePriorUsers *users, const char *name, int length);
/* Message 1436 for the users, with the prior's mean; nothing when there are none. */
void report_slope_prior_users(const SlopePriorUsers &users, double mean);

/* Statement path, once the items are known: 0, or 1 after message 1436 (the return
   code is raised). */
int check_statement_slope_prior(ProcState *state);

#endif
