/* Which items would carry a slope prior of variance 0, and message 1436 naming
   them. The normal prior's log density divides by its variance, so such a prior
   can only stand where no item carries it. */
#include "front/statements/slope_prior_use.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/statements/option_codes.h"
#include "front/statements/statement_messages.h"

namespace {

constexpr char kCutMark[] = " ...";
constexpr int kCutMarkLength = static_cast<int>(sizeof kCutMark) - 1;
/* Positions of the slope prior's mean and variance in the prior options. */
enum { SLOPE_MEAN = 4, SLOPE_VARIANCE = 5 };

}  // namespace

bool model_carries_slope_prior(int response_model) {
  return response_model == MODEL_THREEP || response_model == MODEL_FOURP;
}

void add_slope_prior_user(SlopePriorUsers *users, const char *name, int length) {
  ++users->count;
  if (users->cut) return;
  const int separator = users->length > 0 ? 1 : 0;
  // Room is kept for the mark that says the list goes on.
  if (length <= 0 || users->length + separator + length > SlopePriorUsers::NAMES_BYTES - kCutMarkLength) {
    std::memcpy(users->names + users->length, kCutMark, kCutMarkLength);
    users->length += kCutMarkLength;
    users->cut = true;
    return;
  }
  if (separator != 0) users->names[users->length++] = ' ';
  std::memcpy(users->names + users->length, name, static_cast<size_t>(length));
  users->length += length;
}

void report_slope_prior_users(const SlopePriorUsers &users, double mean) {
  if (users.count == 0) return;
  host_message(PROC_MESSAGE_CATALOGUE, MSG_SLOPE_PRIOR_VARIANCE_ZERO, mean, users.count, users.length, users.names);
}

int check_statement_slope_prior(ProcState *state) {
  const double *priors = state->options.priors;
  if (priors[SLOPE_VARIANCE] != 0.0 || state->model_block.no_priors != 0) return 0;
  const RoleList &items = state->roles.var;
  SlopePriorUsers users{};
  for (int i = 0; i < items.count && items.names != nullptr; ++i)
    if (model_carries_slope_prior(items.names[i].code))
      add_slope_prior_user(&users, items.names[i].text, items.names[i].length);
  if (users.count == 0) return 0;
  report_slope_prior_users(users, priors[SLOPE_MEAN]);
  raise_return_code(state, RC_ERROR);
  return 1;
}
