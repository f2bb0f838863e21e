/* Item fit statistics from the MAP scores of the stored rows: the usable
   observations of each group sorted by score and cut into K score groups of nearly
   equal size, and per two-category item the Pearson chi-square of the observed
   against the predicted proportions in its upper category (Yen 1981, Using
   simulation results to choose a latent trait model, Applied Psychological
   Measurement 5) with its likelihood-ratio counterpart (McKinley & Mills 1985, A
   comparison of several goodness-of-fit statistics, Applied Psychological
   Measurement 9). Observations are counted by frequency and weighted by frequency
   times weight, as in the fit. */
#include <cfloat>
#include <cmath>

#include "common/normal_distribution.h"
#include "engine/engine_state.h"
#include "engine/item_fit/item_fit.h"
#include "engine/kernels/item_kernels.h"
#include "engine/numerics/densities.h"
#include "engine/numerics/sort_with_index.h"
#include "engine/results/result_tables.h"
#include "engine/scores/factor_scores.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"
#include "include/item_records.h"
#include "include/missing_values.h"

namespace {

enum : uint32_t {
  MSG_NOT_ALL_BINARY = 0x863ff8e4u,
  MSG_FEWER_THAN_ITEMS = 0x863ff8e5u,
  MSG_TOO_FEW_ONE = 0x863ff8f5u,         /* minimum, N (0 or 1) */
  MSG_TOO_FEW_ONE_IN_GROUP = 0x863ff8f6u, /* minimum, N, group variable, group value */
  MSG_TOO_FEW = 0x863ff8f7u,             /* minimum, N (2 or 3) */
  MSG_TOO_FEW_IN_GROUP = 0x863ff8f8u,
  MSG_STATISTIC_MISSING = 0x863ff92au,          /* item */
  MSG_STATISTIC_MISSING_IN_GROUP = 0x863ff92bu  /* item, group variable, group value */
};

constexpr int SCORE_METHOD_MAP = 2;
constexpr double LOG_UNDERFLOW = -708.3964185;
/* Upper tails beyond this argument come from the symmetric lower tail. */
constexpr double UPPER_TAIL_SWITCH = 5.0;

/* One item as one group sees it, with the estimates the prediction needs. */
struct FitItem {
  bool binary; /* exactly two categories in the group */
  const int32_t *codes; /* several groups: the item level of each group category */
  bool probit;
  double lower, upper, intercept, slope;
  int free_parameters;
};

/* Everything the pass allocates; released before it returns. */
struct Work {
  double *keys = nullptr;
  int32_t *rows = nullptr;
  double *observed = nullptr; /* [group][item][score group] */
  double *expected = nullptr;
  double *answered = nullptr; /* weights of the rows that answered the item */
  FitItem *items = nullptr;   /* [group][item] */
  double *probability = nullptr; /* per item, of the row in work */
  int32_t *category = nullptr;   /* per item: 0, 1, or -1 for none */
};

void release(EngineState *state, Work *work) {
  renew(state, &work->keys, 0);
  renew(state, &work->rows, 0);
  renew(state, &work->observed, 0);
  renew(state, &work->expected, 0);
  renew(state, &work->answered, 0);
  renew(state, &work->items, 0);
  renew(state, &work->probability, 0);
  renew(state, &work->category, 0);
}

int out_of_memory(EngineState *state, Work *work) {
  release(state, work);
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

int fit_group_count(const EngineState *state) { return table_group_count(state); }

ItemFitGroup &fit_group(EngineState *state, int g) {
  return fit_group_count(state) == 1 ? state->item_fit : state->groups[g].item_fit;
}

bool group_all_binary(const EngineState *state, int g) {
  const ModelBlock &model = *state->model;
  return fit_group_count(state) == 1 ? model.all_binary != 0 : model.groups[g].all_binary != 0;
}

void group_value(const EngineState *state, int g, const char **text, int *length) {
  const GroupRecord &group = state->model->groups[g];
  *text = group.value_text != nullptr ? group.value_text : "";
  *length = group.value_text != nullptr ? group.value_length : 0;
}

/* What one stored row brings: its group, its score, the observations it stands
   for and the case weight of each. */
struct RowCase {
  bool usable;
  int group;
  double score;
  int64_t count;
  double unit_weight;
};

RowCase row_case(const EngineState *state, const double *row) {
  const RowLayout &layout = state->row_layout;
  const int F = state->model->factor_count;
  RowCase c{false, 0, DBL_MAX, 0, 0.0};
  bool scored = F > 0;
  for (int f = 0; f < F; ++f)
    if (is_missing(row[layout.score_block + f])) scored = false;
  if (scored) c.score = row[layout.score_block];
  const double frequency = row[layout.frequency];
  const double weight = layout.weight >= 0 ? row[layout.weight] : 1.0;
  if (fit_group_count(state) > 1) {
    const double g = row[layout.group];
    if (!(g >= 0.0 && g < fit_group_count(state))) return c;
    c.group = static_cast<int>(g);
  }
  // Rows the fit left out (a bad weight, frequency or group, no response) are left
  // out here too, so that a negative weight never enters a score group.
  if (!scored || row[ROW_USED] != 1.0 || !(frequency >= 1.0) || !(weight > 0.0)) return c;
  c.usable = true;
  c.count = static_cast<int64_t>(frequency);
  c.unit_weight = weight;
  return c;
}

/* Step 2: the sort keys and row numbers of every stored row, and the usable
   counts of the groups. */
void count_usable(EngineState *state, Work *work, int64_t row_count) {
  RowTable *table = state->raw_table;
  for (int g = 0; g < fit_group_count(state); ++g) {
    fit_group(state, g).usable_count = 0;
    fit_group(state, g).rank_counter = 0;
  }
  if (table == nullptr || row_count == 0) return;
  table->open_cursor(table, 0);
  int32_t r = 0;
  for (const void *row; r < row_count && (row = table->next_row(table, 0)) != nullptr; ++r) {
    const RowCase c = row_case(state, static_cast<const double *>(row));
    work->rows[r] = r;
    work->keys[r] = c.score;
    if (c.usable) fit_group(state, c.group).usable_count += c.count;
  }
  table->close_cursor(table, 0);
  // Rows the cursor did not give sort last and are never fetched as usable.
  for (; r < row_count; ++r) {
    work->rows[r] = -1;
    work->keys[r] = DBL_MAX;
  }
}

/* Step 3: 0, or 1 after reporting a group with fewer than the minimum. */
int check_minimum(EngineState *state) {
  const ModelBlock &model = *state->model;
  const int minimum = state->item_fit_minimum;
  for (int g = 0; g < fit_group_count(state); ++g) {
    const int64_t N = fit_group(state, g).usable_count;
    if (N >= minimum) continue;
    // Below the minimum, so the count fits the message's integer.
    const int n = static_cast<int>(N);
    if (fit_group_count(state) == 1) {
      report_message(state, SEVERITY_ERROR, N <= 1 ? MSG_TOO_FEW_ONE : MSG_TOO_FEW, minimum, n);
    } else {
      const char *value = nullptr;
      int value_length = 0;
      group_value(state, g, &value, &value_length);
      report_message(state, SEVERITY_ERROR, N <= 1 ? MSG_TOO_FEW_ONE_IN_GROUP : MSG_TOO_FEW_IN_GROUP, minimum, n,
                     model.group_var_name_length, model.group_var_name, value_length, value);
    }
    return 1;
  }
  return 0;
}

/* Step 5 for group g: its arrays and score-group sizes. 0, 1 after reporting too
   few observations for the items, or MSG_OUT_OF_MEMORY unreported. */
int lay_out_group(EngineState *state, int g, int K) {
  const int n = state->model->item_count;
  ItemFitGroup &fit = fit_group(state, g);
  if (!group_all_binary(state, g)) report_message(state, SEVERITY_WARNING, MSG_NOT_ALL_BINARY);
  if (!renew(state, &fit.sizes, K) || !renew(state, &fit.cumulative, K) || !renew(state, &fit.weights, K) ||
      !renew(state, &fit.pearson, n) || !renew(state, &fit.likelihood_ratio, n) || !renew(state, &fit.df, n))
    return static_cast<int>(MSG_OUT_OF_MEMORY);
  if (fit.usable_count < n) {
    report_message(state, SEVERITY_ERROR, MSG_FEWER_THAN_ITEMS);
    return 1;
  }
  const int64_t q = fit.usable_count / K;
  const int64_t r = fit.usable_count - q * K;
  double running = 0.0;
  for (int p = 0; p < K; ++p) {
    fit.sizes[p] = static_cast<double>(p < r ? q + 1 : q);
    running += fit.sizes[p];
    fit.cumulative[p] = running;
  }
  return 0;
}

double estimate(const EngineState *state, int p, double otherwise) {
  const ParamVectors &v = state->param_vectors;
  return v.estimates != nullptr && p >= 0 && p < v.count ? v.estimates[p] : otherwise;
}

bool is_free(const EngineState *state, int p) { return p >= 0 && p < state->param_vectors.free_count; }

/* The items of group g with their estimates; false when the model lacks them. */
bool describe_items(EngineState *state, int g, FitItem *items) {
  const ModelBlock &model = *state->model;
  TableGroup group;
  if (!table_group(state, g, &group)) return false;
  for (int i = 0; i < model.item_count; ++i) {
    FitItem &item = items[i];
    item.binary = group.levels[i] == 2;
    item.codes = group.present != nullptr ? group.present[i] : nullptr;
    const int link = model.item_links != nullptr ? model.item_links[i] : model.default_link;
    item.probit = link == LINK_PROBIT;
    const int guessing = guessing_number(group, i);
    const int ceiling = ceiling_number(group, i);
    const int intercept = intercept_number(state, group, i, 0);
    item.lower = estimate(state, guessing, 0.0);
    item.upper = estimate(state, ceiling, 1.0);
    item.intercept = estimate(state, intercept, 0.0);
    item.slope = model.factor_count > 0 ? estimate(state, slope_number(state, group, i, 0), 0.0) : 0.0;
    int free = (is_free(state, guessing) ? 1 : 0) + (is_free(state, ceiling) ? 1 : 0) +
               (is_free(state, intercept) ? 1 : 0);
    for (int f = 0; f < model.factor_count; ++f) free += is_free(state, slope_number(state, group, i, f)) ? 1 : 0;
    item.free_parameters = free;
  }
  return true;
}

/* The model's probability of the upper category at theta. */
double predicted(const FitItem &item, double theta) {
  const double x = item.intercept - item.slope * theta;
  double G;
  if (item.probit)
    G = x > UPPER_TAIL_SWITCH ? normal_cdf(-x) : 1.0 - normal_cdf(x);
  else
    G = x > UPPER_TAIL_SWITCH ? logistic_cdf(-x, 0.0, 1.0) : 1.0 - logistic_cdf(x, 0.0, 1.0);
  return item.lower + (item.upper - item.lower) * G;
}

/* The group category of a stored response: 0 or 1, or -1 for none. */
int32_t response_category(const FitItem &item, double response) {
  if (response == -1.0) return -1;
  for (int32_t k = 0; k < 2; ++k) {
    const double code = item.codes != nullptr ? item.codes[k] : k;
    if (response == code) return k;
  }
  return -1;
}

/* Step 7: every usable row in score order into its score groups. A row standing
   for several observations is spread over the score groups its ranks fall in, as
   the same observations one row each would be. */
void accumulate(EngineState *state, Work *work, int64_t row_count, int K) {
  const int n = state->model->item_count;
  const RowLayout &layout = state->row_layout;
  RowTable *table = state->raw_table;
  table->open_row_access(table, 2);
  for (int64_t s = 0; s < row_count; ++s) {
    if (work->rows[s] < 0) continue;
    const double *row = static_cast<const double *>(table->fetch_row(table, work->rows[s], 0));
    if (row == nullptr) continue;
    const RowCase c = row_case(state, row);
    if (!c.usable) continue;
    ItemFitGroup &fit = fit_group(state, c.group);
    const FitItem *items = work->items + static_cast<long>(c.group) * n;
    for (int i = 0; i < n; ++i) {
      work->category[i] = items[i].binary ? response_category(items[i], row[layout.first_item + i]) : -1;
      if (work->category[i] >= 0) work->probability[i] = predicted(items[i], c.score);
    }
    double first = static_cast<double>(fit.rank_counter + 1);
    const double last = static_cast<double>(fit.rank_counter + c.count);
    fit.rank_counter += c.count;
    int p = 0;
    while (p < K - 1 && fit.cumulative[p] < first) ++p;
    while (first <= last && p < K) {
      const double units = std::fmin(last, fit.cumulative[p]) - first + 1.0;
      const double w = units * c.unit_weight;
      fit.weights[p] += w;
      for (int i = 0; i < n; ++i) {
        if (work->category[i] < 0) continue;
        const long cell = (static_cast<long>(c.group) * n + i) * K + p;
        work->observed[cell] += work->category[i] * w;
        work->expected[cell] += work->probability[i] * w;
        work->answered[cell] += w;
      }
      first += units;
      ++p;
    }
  }
  table->close_row_access(table, 0);
}

/* x ln(x / divisor) for x >= DBL_MIN, else 0; *unusable when the divisor is too
   small to divide by. */
double log_ratio_term(double x, double divisor, bool *unusable) {
  if (x < DBL_MIN) return 0.0;
  double ratio;
  if (std::fabs(divisor) < DBL_MIN) {
    ratio = DBL_MAX * x;
    *unusable = true;
  } else {
    ratio = x / divisor;
  }
  return x * (ratio <= DBL_MIN ? LOG_UNDERFLOW : std::log(ratio));
}

/* Step 8 for item i of group g. */
void item_statistics(EngineState *state, const Work &work, int g, int i, int K) {
  const ModelBlock &model = *state->model;
  const int n = model.item_count;
  ItemFitGroup &fit = fit_group(state, g);
  const FitItem &item = work.items[static_cast<long>(g) * n + i];
  if (!item.binary) {
    fit.pearson[i] = fit.likelihood_ratio[i] = MISSING_STANDARD;
    fit.df[i] = 0;
    return;
  }
  bool pearson_unusable = false, lr_unusable = false;
  double pearson = 0.0, lr = 0.0;
  int answered_groups = 0;
  for (int p = 0; p < K; ++p) {
    const long cell = (static_cast<long>(g) * n + i) * K + p;
    // Proportions among the observations that answered the item: a score group
    // where nobody did holds nothing to compare.
    const double W = work.answered[cell];
    if (!(W > 0.0)) continue;
    ++answered_groups;
    const double e = work.expected[cell] / W;
    const double o = work.observed[cell] / W;
    if (e * (1.0 - e) < DBL_MIN)
      pearson_unusable = true;
    else
      pearson += W * (o - e) * (o - e) / (e * (1.0 - e));
    const double t1 = log_ratio_term(o, e, &lr_unusable);
    const double t2 = log_ratio_term(1.0 - o, 1.0 - e, &lr_unusable);
    lr += 2.0 * W * (t1 + t2);
  }
  fit.df[i] = answered_groups - item.free_parameters;
  fit.pearson[i] = pearson_unusable ? MISSING_STANDARD : pearson;
  fit.likelihood_ratio[i] = lr_unusable ? MISSING_STANDARD : lr;
  if (!pearson_unusable && !lr_unusable) return;
  const char *name = model.items[i].name;
  const int length = model.items[i].name_length;
  if (fit_group_count(state) == 1) {
    report_message(state, SEVERITY_WARNING, MSG_STATISTIC_MISSING, length, name);
  } else {
    const char *value = nullptr;
    int value_length = 0;
    group_value(state, g, &value, &value_length);
    report_message(state, SEVERITY_WARNING, MSG_STATISTIC_MISSING_IN_GROUP, length, name,
                   model.group_var_name_length, model.group_var_name, value_length, value);
  }
}

}  // namespace

int item_fit_from_scores(EngineState *state) {
  const ModelBlock &model = *state->model;
  state->item_fit_minimum = ITEM_FIT_MINIMUM_OBSERVATIONS;
  const int G = fit_group_count(state);
  const int n = model.item_count;
  if (G > 1 && (model.groups == nullptr || state->groups == nullptr)) return 1;
  const int64_t row_count = state->raw_table != nullptr ? state->raw_table->row_count : 0;
  Work work;
  if (!renew(state, &work.keys, row_count) || !renew(state, &work.rows, row_count))
    return out_of_memory(state, &work);
  count_usable(state, &work, row_count);
  if (check_minimum(state) != 0) {
    release(state, &work);
    return 1;
  }

  int64_t smallest = fit_group(state, 0).usable_count;
  for (int g = 1; g < G; ++g)
    if (fit_group(state, g).usable_count < smallest) smallest = fit_group(state, g).usable_count;
  const int K = static_cast<int>(model.item_fit_groups < smallest ? model.item_fit_groups : smallest);
  state->item_fit_score_groups = K;
  if (K < 1) {
    release(state, &work);
    return 1;
  }
  for (int g = 0; g < G; ++g) {
    const int status = lay_out_group(state, g, K);
    if (status == static_cast<int>(MSG_OUT_OF_MEMORY)) return out_of_memory(state, &work);
    if (status != 0) {
      release(state, &work);
      return status;
    }
  }

  const int sorted = row_count > 0 ? sort_with_index(work.keys, work.rows, 0, static_cast<int>(row_count - 1)) : 0;
  renew(state, &work.keys, 0);

  const long long cells = static_cast<long long>(G) * n * K;
  if (!renew(state, &work.observed, cells) || !renew(state, &work.expected, cells) ||
      !renew(state, &work.answered, cells) || !renew(state, &work.items, static_cast<long long>(G) * n) ||
      !renew(state, &work.probability, n) || !renew(state, &work.category, n))
    return out_of_memory(state, &work);
  for (int g = 0; g < G; ++g)
    if (!describe_items(state, g, work.items + static_cast<long>(g) * n)) {
      release(state, &work);
      return 1;
    }
  if (row_count > 0) accumulate(state, &work, row_count, K);
  for (int g = 0; g < G; ++g)
    for (int i = 0; i < n; ++i) item_statistics(state, work, g, i, K);
  release(state, &work);
  return sorted;
}

int compute_item_fit_statistics(EngineState *state) {
  state->score_pass_method = SCORE_METHOD_MAP;
  const int scored = run_score_pass(state, &state->raw_table, 0);
  if (scored != 0) return scored;
  return item_fit_from_scores(state);
}
