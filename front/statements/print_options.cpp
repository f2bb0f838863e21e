/* Printing options of the PROC statement (NOPRINT, NOITPRINT, PINITIAL, the
   polychoric table, ITEMSTAT and ITEMFIT) and the prior options with NOPRIOR. */
#include "front/host_calls/host_calls.h"
#include "front/statements/option_codes.h"
#include "front/statements/option_reading.h"
#include "front/statements/parse_tree_access.h"
#include "front/statements/statement_messages.h"

namespace {

constexpr int kItemFitSetting = 10;
constexpr int kDefaultPartitions = 4;

struct PriorOption {
  int location_slot, weight_slot;
  double location, weight; /* defaults */
};
/* Guessing and ceiling: beta priors (location, weight); slope: normal (mean, variance). */
const PriorOption kPriors[] = {
    {SLOT_GUESS_PRIOR_A, SLOT_GUESS_PRIOR_B, 0.2, 20.0},
    {SLOT_CEIL_PRIOR_A, SLOT_CEIL_PRIOR_B, 0.9, 20.0},
    {SLOT_SLOPE_PRIOR_A, SLOT_SLOPE_PRIOR_B, 0.0, 1.0},
};

}  // namespace

void read_print_options(ProcState *state, const StatementNode *proc) {
  ModelBlock &block = state->model_block;
  OptionBlock &options = state->options;
  uint8_t *flags = block.print_flags;
  block.item_fit = proc_flag(proc, FLAG_ITEMFIT);
  options.item_fit_setting = kItemFitSetting;
  block.item_fit_groups = kItemFitSetting;
  flags[PRINT_NOPRINT] = options.noprint = proc_flag(proc, FLAG_NOPRINT);
  flags[PRINT_NOITPRINT] = options.noitprint = proc_flag(proc, FLAG_NOITPRINT);
  flags[PRINT_PINITIAL] = options.pinitial = proc_flag(proc, FLAG_PINITIAL);
  flags[PRINT_POLYCHORIC_TABLE] = options.polychoric_table = proc_flag(proc, FLAG_POLYCHORIC_TABLE);
  flags[PRINT_ITEMSTAT] = options.itemstat = proc_flag(proc, FLAG_ITEMSTAT);
  block.item_statistics = options.itemstat;
  block.itemstat_partitions = slot_int(proc, SLOT_NPARTITION, kDefaultPartitions);
  block.itemstat_ties = slot_int(proc, SLOT_TIES, TIES_MEAN);
  flags[PRINT_RESERVED] = 0;
  block.print_iteration_history = options.noitprint ? 0 : 1;
}

void read_prior_options(ProcState *state, const StatementNode *proc) {
  ModelBlock &block = state->model_block;
  for (int k = 0; k < 3; ++k) {
    const PriorOption &prior = kPriors[k];
    state->options.priors[2 * k] = slot_number(proc, prior.location_slot, prior.location);
    state->options.priors[2 * k + 1] = slot_number(proc, prior.weight_slot, prior.weight);
    block.prior_options[2 * k] = state->options.priors[2 * k];
    block.prior_options[2 * k + 1] = state->options.priors[2 * k + 1];
  }
  // A slope prior of variance 0 is refused only where an item would carry it,
  // once the items are known.
  block.no_priors = proc_flag(proc, FLAG_NOPRIOR);
}
