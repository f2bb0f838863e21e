/* The model scope and its factor structure: factors from the FACTOR statement (or
   generated names for an exploratory model), loadings, then the VARIANCE, COV and
   MEAN entries, and the checks of the names they use. */
#include "front/model/model_scopes.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/host_calls/return_codes.h"
#include "front/model/entry_statements.h"
#include "front/model/model_internal.h"
#include "front/model/model_lookups.h"
#include "front/model/model_messages.h"
#include "front/model/parameter_names.h"
#include "front/proc_state.h"

namespace {

// Builds the single model scope of a run and fills its factor structure from the parse tree. A
// FACTOR statement makes the model confirmatory: factors and loadings are read first, then
// variances, covariances and means, and validate checks the names once everything is in place.
// Without one, names are generated and the other latent statements only draw a message.
// build_model_scopes must run before code that uses the structure; attach_model_factors fills a
// structure from given factor names instead. Arrays come from the main pool, and failures travel
// as a result of 1 plus the run's return code.
constexpr char kGeneratedFactorPrefix[] = "_Factor";
constexpr int kGeneratedFactorPrefixLength = 7;

int decimal_digits(int value) {
  int digits = 1;
  // One digit is counted for each division by ten: 120 goes to 12 and then 1, giving 3 digits,
  // while 0 to 9 give 1.
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The padded text is for the 8-byte keyword comparison; the length leaves out the padding and is
// what messages print.
struct Keyword {
  const char *text; /* 8 blank-padded bytes */
  int length;
};
constexpr Keyword kFactor{"FACTOR  ", 6};
constexpr Keyword kVariance{"VARIANCE", 8};
constexpr Keyword kMean{"MEAN    ", 4};
constexpr Keyword kCov{"COV     ", 3};

// Lets a check raise the error code and return its failure in one statement, after it has printed
// its message.
int error_end(ProcState *state) {
  model_error(state);
  return 1;
}

int generate_factors(ProcState *state, FactorStructure *fs) {
  // An option of zero or less still gives one factor.
  const int count = state->options.nfactor > 0 ? state->options.nfactor : 1;
  // Every field is as wide as the longest name. For 12 factors the width is 7 + 2 = 9, so
  // _Factor12 fills its field and _Factor1 uses 8 bytes. The fields lie back to back with no room
  // for a terminator, so a text is usable only together with its length.
  const int width = kGeneratedFactorPrefixLength + decimal_digits(count);
  char *texts = pool_array<char>(state->main_pool, static_cast<long long>(count) * width);
  NameEntry *factors = pool_array<NameEntry>(state->main_pool, count);
  if (texts == nullptr || factors == nullptr) {
    model_out_of_memory(state);
    return 1;
  }
  for (int k = 0; k < count; ++k) {
    char *field = texts + static_cast<size_t>(k) * width;
    host_numbered_name(0, kGeneratedFactorPrefix, kGeneratedFactorPrefixLength, k + 1, 0, field, width);
    factors[k].text = field;
    /* The fields share one width; a name with fewer digits keeps no trailing blank. */
    factors[k].length = wzstrip_(field, width);
    // The code is the zero-based factor index, one less than the number in the name.
    factors[k].code = k;
  }
  fs->factor_count = count;
  fs->factors = factors;
  state->factor_count = count;
  return 0;
}

/* Entry (of the FACTOR statement's factor list) that holds loading position p. */
int factor_entry_of(const EntryStatementView &view, int position) {
  if (view.entry_left_ends != nullptr) {
    // The ends are running totals that exclude the end itself. With ends 2 and 5, positions 0 and
    // 1 belong to entry 0 and positions 2 to 4 to entry 1.
    for (int e = 0; e < view.entry_count; ++e)
      if (position < view.entry_left_ends[e]) return e;
    return view.entry_count - 1;
  }
  // Without ends per entry, group g stands for entry g. Groups beyond the last entry are assigned
  // to that last entry.
  for (int g = 0; g < view.group_count; ++g)
    if (position < view.left_ends[g]) return g < view.entry_count ? g : view.entry_count - 1;
  return view.entry_count - 1;
}

int read_confirmatory_factors(ProcState *state, ModelScope *scope, FactorStructure *fs, StatementNode *node) {
  EntryStatementView view{};
  view_entry_statement(node, true, &view);
  /* Distinct factors in order of first appearance. */
  const int entries = view.entry_count;
  // The number of entries bounds the number of distinct factors, so the array cannot overflow when
  // factors repeat.
  NameEntry *factors = pool_array<NameEntry>(state->main_pool, entries);
  int *entry_factor = pool_array<int>(state->main_pool, entries);
  if (factors == nullptr || entry_factor == nullptr) {
    model_out_of_memory(state);
    return 1;
  }
  int count = 0;
  for (int e = 0; e < entries; ++e) {
    int length = 0;
    const char *text = host_name_list_item(view.factor_names, e, &length);
    length = wzstrip_(text, length);
    int index = 0;
    // On a miss the index equals count, the place where the new factor is stored, so entry_factor
    // gets the right index either way. Entries F1, F2, F1 give indexes 0, 1, 0 and two factors.
    if (find_name_index(text, length, factors, count, &index) == 0) {
      factors[count].text = text;
      factors[count].length = length;
      factors[count].code = count;
      ++count;
    }
    entry_factor[e] = index;
  }
  fs->factors = factors;
  fs->factor_count = count;
  if (read_factor_statement_entries(state, scope, kFactor.text, kFactor.length, &fs->loading_count, &fs->loadings) !=
      0) {
    model_error(state);
    return 1;
  }
  // From here on a loading's code is the index of its factor in fs->factors, which validate relies
  // on. It goes from loading position to statement entry and from there to the distinct factor.
  for (int p = 0; p < fs->loading_count; ++p) fs->loadings.names[p].code = entry_factor[factor_entry_of(view, p)];
  state->factor_count = count;
  return 0;
}

int check_data_names(ProcState *state, const FactorStructure *fs) {
  // Without an input data set there are no variable names a factor could clash with.
  if (state->options.data == nullptr) return 0;
  for (int f = 0; f < fs->factor_count; ++f) {
    int variable = 0;
    // A result of 0 leads to the error here, the opposite sense of find_name_index, where 1 means
    // found.
    if (host_find_variable(state->options.data, fs->factors[f].text, fs->factors[f].length, &variable, 0) == 0) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_FACTOR_IN_DATA, fs->factors[f].length, fs->factors[f].text);
      return error_end(state);
    }
  }
  return 0;
}

/* Known factor: the entry takes the factor's text. */
bool resolve_factor(const FactorStructure *fs, NameEntry *name) {
  int index = 0;
  if (find_name_index(name->text, name->length, fs->factors, fs->factor_count, &index) == 0) return false;
  // Takes over the spelling and length of the factor list, so later messages and comparisons see
  // one form of the name however the statement wrote it.
  name->text = fs->factors[index].text;
  name->length = fs->factors[index].length;
  return true;
}

// Checks names in dependency order and stops at the first error: factors against items, loadings
// against items, then the latent entries against factors. It also rewrites entry texts to the
// spelling of the lists, so it changes the structure as well as testing it.
int validate(ProcState *state, const ModelScope *scope, FactorStructure *fs) {
  const int sl = scope->name_length;
  const char *sn = scope->name;
  auto fail1 = [&](int message, const NameEntry &name) {
    host_message(PROC_MESSAGE_CATALOGUE, message, sl, sn, name.length, name.text);
    return error_end(state);
  };
  for (int f = 0; f < fs->factor_count; ++f) {
    int index = 0;
    if (find_name_index(fs->factors[f].text, fs->factors[f].length, fs->items, fs->item_count, &index) != 0)
      return fail1(MSG_MODEL_FACTOR_IS_ITEM, fs->factors[f]);
  }
  for (int k = 0; k < fs->loading_count; ++k) {
    NameEntry &item = fs->loadings.names[k];
    bool earlier = false;
    for (int j = 0; j < k && !earlier; ++j) {
      const NameEntry &other = fs->loadings.names[j];
      if (names_match(item.text, item.length, other.text, other.length) == 0) continue;
      earlier = true;
      if (other.code == item.code) {
        const NameEntry &factor = fs->factors[item.code];
        host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_ITEM_TWICE, sl, sn, factor.length, factor.text, 4, "===>",
                     item.length, item.text);
        return error_end(state);
      }
      item.text = other.text;
      item.length = other.length;
    }
    // An item met earlier was already looked up then, and its text has just been copied, so it
    // needs no second search.
    if (earlier) continue;
    int index = 0;
    if (find_name_index(item.text, item.length, fs->items, fs->item_count, &index) == 0)
      return fail1(MSG_MODEL_ITEM_NOT_ANALYSIS, item);
    // The loading now points to the analysis variable's own text, so "x1" in the statement becomes
    // "X1" if the variable is listed that way.
    item.text = fs->items[index].text;
    item.length = fs->items[index].length;
  }
  for (int k = 0; k < fs->variance_count; ++k) {
    NameEntry &factor = fs->variances.names[k];
    if (!resolve_factor(fs, &factor)) return fail1(MSG_MODEL_VARIANCE_UNKNOWN, factor);
    int index = 0;
    // Passing k as the count limits the search to earlier entries; otherwise the entry would match
    // itself.
    if (find_name_index(factor.text, factor.length, fs->variances.names, k, &index) != 0)
      return fail1(MSG_MODEL_VARIANCE_TWICE, factor);
  }
  for (int k = 0; k < fs->covariance_count; ++k) {
    NameEntry &a = fs->covariances.names[k];
    NameEntry &b = fs->covariances.second_names[k];
    if (!resolve_factor(fs, &a)) return fail1(MSG_MODEL_COV_UNKNOWN, a);
    if (!resolve_factor(fs, &b)) return fail1(MSG_MODEL_COV_UNKNOWN, b);
    // A covariance needs two different factors. The test follows resolve_factor, so both names are
    // already known to be factors.
    if (names_match(a.text, a.length, b.text, b.length) != 0) return fail1(MSG_MODEL_COV_SAME_FACTOR, a);
    int index = 0;
    // The last argument 0 searches both orders, so F1 * F2 followed by F2 * F1 is refused as a
    // repeated pair.
    if (find_name_pair_index(&a, &b, fs->covariances.names, fs->covariances.second_names, k, &index, 0) != 0) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_COV_PAIR_TWICE, sl, sn, a.length, a.text, b.length, b.text);
      return error_end(state);
    }
  }
  for (int k = 0; k < fs->mean_count; ++k) {
    NameEntry &factor = fs->means.names[k];
    if (!resolve_factor(fs, &factor)) return fail1(MSG_MODEL_MEAN_UNKNOWN, factor);
    int index = 0;
    if (find_name_index(factor.text, factor.length, fs->means.names, k, &index) != 0)
      return fail1(MSG_MODEL_MEAN_TWICE, factor);
  }
  return 0;
}

}  // namespace

int build_scope_factor_model(ProcState *state, ModelScope *scope) {
  FactorStructure *fs = scope->structure;
  StatementNode *factor = nullptr;
  static const char *const kBarriers[] = {"MODEL   ", "GROUP   "};
  const bool confirmatory =
      find_statement_in_block(kFactor.text, nullptr, scope->statements, &factor, 2, kBarriers, scope->search_all) != 0;
  // Set before any statement is read: the presence of the FACTOR statement alone decides the kind
  // of model, even if reading it fails later.
  state->exploratory = confirmatory ? 0 : 1;

  fs->item_count = state->roles.var.count;
  if (fs->item_count > 0 && state->roles.var.names != nullptr) {
    fs->items = pool_array<NameEntry>(state->main_pool, fs->item_count);
    if (fs->items == nullptr) {
      model_out_of_memory(state);
      return 1;
    }
    // Copies the entry records, while their texts remain those of the variable list, which must
    // therefore stay valid as long as the structure.
    std::memcpy(fs->items, state->roles.var.names, sizeof(NameEntry) * static_cast<size_t>(fs->item_count));
  } else {
    fs->item_count = 0;
  }

  if (!confirmatory) {
    fs->exploratory = 1;
    if (generate_factors(state, fs) != 0) return 1;
    // In an exploratory model these statements are named in a message and otherwise ignored. Their
    // presence does not make the function fail.
    const Keyword ignored[] = {kMean, kVariance, kCov};
    for (const Keyword &keyword : ignored) {
      StatementNode *node = nullptr;
      if (find_statement_in_block(keyword.text, nullptr, scope->statements, &node, 2, kBarriers, scope->search_all))
        host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_STATEMENT_EXPLORATORY, scope->name_length, scope->name,
                     keyword.length, keyword.text);
    }
    return 0;
  }

  fs->exploratory = 0;
  if (read_confirmatory_factors(state, scope, fs, factor) != 0) return 1;
  // Runs as soon as the factor names are known, so a clash with the data ends the work before the
  // remaining statements are read.
  if (check_data_names(state, fs) != 0) return 1;
  if (read_variance_statement_entries(state, scope, kVariance.text, kVariance.length, &fs->variance_count,
                                      &fs->variances) != 0 ||
      read_cov_statement_entries(state, scope, kCov.text, kCov.length, &fs->covariance_count, &fs->covariances) != 0 ||
      read_mean_statement_entries(state, scope, kMean.text, kMean.length, &fs->mean_count, &fs->means) != 0)
    return 1;
  // Comes after all entry lists are read, because it checks variances, covariances and means
  // against the finished factor list.
  if (validate(state, scope, fs) != 0) return 1;
  hand_over_model_return_code(state);
  return 0;
}

void build_model_scopes(ProcState *state) {
  ModelStructure &m = state->structure;
  m.scope_count = 1;
  // The pointers are cleared before allocation, so running out of memory leaves a scope count of 0
  // and no half-built scope.
  m.scopes = nullptr;
  m.factor_structure = nullptr;
  state->exploratory = 1;
  ModelScope *scope = pool_array<ModelScope>(state->main_pool, 1);
  FactorStructure *fs = pool_array<FactorStructure>(state->main_pool, 1);
  if (scope == nullptr || fs == nullptr) {
    m.scope_count = 0;
    model_out_of_memory(state);
    hand_over_model_return_code(state);
    return;
  }
  scope->statements = static_cast<StatementNode *>(state->parse_tree);
  // Makes the statement search ignore the MODEL and GROUP barriers, so this scope finds its
  // statements anywhere in the tree.
  scope->search_all = 1;
  scope->active = 1;
  scope->own_structure = fs;
  scope->structure = fs;
  m.scopes = scope;
  m.factor_structure = fs;

  // A refusal is recorded rather than returned, since this function has no result. The steps below
  // still run.
  m.statements_refused = build_scope_factor_model(state, scope) != 0 ? 1 : 0;
  hand_over_model_return_code(state);
  // factor_names is set only for a confirmatory model; generated names are reached through the
  // factor structure alone.
  if (state->exploratory == 0) m.factor_names = fs->factors;
  number_parameter_stems(state);
  hand_over_model_return_code(state);
}

int attach_model_factors(ProcState *state, NameEntry *factors, int count) {
  FactorStructure *fs = pool_array<FactorStructure>(state->main_pool, 1);
  if (fs == nullptr) {
    model_out_of_memory(state);
    return 1;
  }
  // Takes the model kind from the run state, which must therefore be set before this call.
  fs->exploratory = state->exploratory;
  fs->factor_count = count;
  // The arrays are adopted, not copied: the caller's factor entries and the variable list must
  // outlive the structure.
  fs->factors = factors;
  fs->item_count = state->roles.var.count;
  fs->items = state->roles.var.names;
  state->structure.factor_structure = fs;
  state->structure.factor_names = state->exploratory == 0 ? factors : nullptr;
  return 0;
}
