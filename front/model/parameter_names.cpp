/* Parameter names: stems registered while the model statements are read, their
   numbered names made once all are read, and the collection of the named free
   parameters into the factor structure's link tables (one number per distinct
   name, the initial value shared by every entry of the name). */
#include "front/model/parameter_names.h"

#include <cstring>
#include <initializer_list>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/host_calls/name_helpers.h"
#include "front/host_calls/return_codes.h"
#include "front/model/model_internal.h"
#include "front/model/model_lookups.h"
#include "front/model/model_messages.h"
#include "front/proc_state.h"
#include "include/missing_values.h"

namespace {

// Stems are kept in a list with the newest at the head, and an entry refers to its stem by a
// positive code until its name is made. intern_parameter_name counts the uses of a stem,
// number_parameter_stems turns the counts into one block of names and hands them to the entries of
// active scopes, and number_named_parameters then replaces free codes with parameter numbers. They
// must run in that order, because the collection passes over an entry that still holds a stem
// code. Names and link tables come from the main pool, while the collection's working tables live
// in a scratch pool.
constexpr char kGeneratedPrefix[] = "_Parm";
constexpr int kGeneratedPrefixLength = 5;
// Length of the "__" that marks a stem; it is cut off before the stem is stored, so a bare "__" is
// stored with length 0 and later takes the generated prefix.
constexpr int kStemSuffixLength = 2;

// Stems are numbered from 1 in order of registration but the list runs newest first, so the walk
// takes stem_count - number steps. With 3 stems, number 3 is the head and number 1 is two steps
// on. A number below 1 runs off the end and gives null.
StemNode *stem_node(ModelStructure &m, int number) {
  StemNode *node = m.stem_head;
  for (int steps = m.stem_count - number; node != nullptr && steps > 0; --steps) node = node->next;
  return node;
}

// Undoes the coding of intern_parameter_name: a stem with an initial value is coded above
// NAME_CODE_INITIAL_BASE, one without above NAME_CODE_BASE. This works only while NAME_CODE_BASE
// plus the highest stem number does not pass NAME_CODE_INITIAL_BASE.
int stem_number(int code) {
  return code <= NAME_CODE_INITIAL_BASE ? code - NAME_CODE_BASE : code - NAME_CODE_INITIAL_BASE;
}

// Gives 2 for 12, and 0 for zero or a negative value.
int decimal_digits(int value) {
  int digits = 0;
  for (; value > 0; value /= 10) ++digits;
  return digits;
}

/* The four entry kinds, in the order stems are numbered and parameters collected. */
struct EntryKind {
  EntryArrays *arrays;
  int count;
};
// The order here decides which entry gets which number of a stem, so changing it renames
// parameters.
void entry_kinds(FactorStructure *fs, EntryKind kinds[4]) {
  kinds[0] = {&fs->loadings, fs->loading_count};
  kinds[1] = {&fs->variances, fs->variance_count};
  kinds[2] = {&fs->covariances, fs->covariance_count};
  kinds[3] = {&fs->means, fs->mean_count};
}

bool is_free_code(int code) {
  return code == SPEC_NAMES || code == SPEC_NAMED_INITIAL || code == SPEC_STEM || code == SPEC_STEM_INITIAL;
}

/* Kinds of parameter a name may stand for; a variance and a covariance are one kind. */
enum ParameterKind { KIND_OF_LOADING = 0, KIND_OF_LATENT_COV = 1, KIND_OF_MEAN = 2 };
const char *const kKindWords[] = {"loading", "latent variance or covariance", "latent mean"};

// One distinct name: the entry that used it first, whose spelling the later ones take over, and
// the first initial value found that is not missing.
struct DistinctParameter {
  ParamEntry *first;
  double value;
  int kind;
};

struct PendingLink {
  ParamLink link;
  int table; /* ParameterKind */
};

// The parameters pile up over all scopes, so a name used in two scopes is one parameter; the links
// are restarted for each scope.
struct Collection {
  DistinctParameter *parameters;
  int parameter_count;
  PendingLink *links;
  int link_count;
};

void internal_lookup_failure(ProcState *state, const NameEntry &name) {
  host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_NAME_LOOKUP_FAILED, name.length, name.text);
  raise_return_code(state, RC_INTERNAL_ERROR);
  host_set_rc(RC_INTERNAL_ERROR, 0);
}

/* 0, or 1 after a reported error. */
int collect_entry(ProcState *state, Collection &c, ParamEntry &entry, double value, int kind, int row, int column) {
  // A fixed entry has no name to match: it yields a link with its own value and keeps its code.
  if (entry.code == SPEC_FIXED) {
    c.links[c.link_count++] = {{1, FIXED_LINK_NUMBER, row, column, value}, kind};
    return 0;
  }
  if (!is_free_code(entry.code)) return 0;
  int number = -1;
  // names_match decides which spellings count as one name, and the first match ends the search.
  for (int k = 0; k < c.parameter_count && number < 0; ++k) {
    const ParamEntry *first = c.parameters[k].first;
    if (first == &entry || names_match(entry.text, entry.length, first->text, first->length)) number = k;
  }
  if (number >= 0) {
    DistinctParameter &p = c.parameters[number];
    if (p.kind != kind) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_NAME_TWO_KINDS, entry.length, entry.text,
                   static_cast<int>(std::strlen(kKindWords[p.kind])), kKindWords[p.kind],
                   static_cast<int>(std::strlen(kKindWords[kind])), kKindWords[kind]);
      model_error(state);
      return 1;
    }
    // The first initial value that is not missing wins. Entries of one name with missing, 0.5 and
    // 0.7 all end up with 0.5.
    if (wzmisn_A(&p.value, 1) != 0 && wzmisn_A(&value, 1) == 0) p.value = value;
    entry.text = p.first->text;
    entry.length = p.first->length;
  } else {
    number = c.parameter_count++;
    c.parameters[number] = {&entry, value, kind};
  }
  // From here on the code is the parameter number, which number_named_parameters uses to find the
  // shared value. The link's value stays missing for now, since a later entry or scope may still
  // supply it.
  entry.code = number;
  c.links[c.link_count++] = {{0, number, row, column, MISSING_STANDARD}, kind};
  return 0;
}

/* One scope's part of the collection: 0, or 1 after a reported error. */
int collect_scope_parameters(ProcState *state, Collection &c, ModelScope *scope) {
  FactorStructure *fs = scope->structure;
  const int items = fs->item_count;
  for (int k = 0; k < fs->loading_count; ++k) {
    NameEntry &item = fs->loadings.names[k];
    int index = 0;
    if (find_name_index(item.text, item.length, fs->items, fs->item_count, &index) == 0) {
      internal_lookup_failure(state, item);
      return 1;
    }
    // item.code still holds the link's column here, and is overwritten with the item's index just
    // below, so the two steps can't be swapped and the scope can't be collected twice.
    if (collect_entry(state, c, fs->loadings.parameters[k], fs->loadings.values[k], KIND_OF_LOADING, index,
                      item.code) != 0)
      return 1;
    item.code = index;
  }
  struct Latent {
    EntryArrays *arrays;
    int count;
    int kind;
  } latent[] = {{&fs->variances, fs->variance_count, KIND_OF_LATENT_COV},
                {&fs->covariances, fs->covariance_count, KIND_OF_LATENT_COV},
                {&fs->means, fs->mean_count, KIND_OF_MEAN}};
  for (const Latent &l : latent)
    for (int k = 0; k < l.count; ++k) {
      NameEntry &first = l.arrays->names[k];
      int a = 0, b = 0;
      if (find_name_index(first.text, first.length, fs->factors, fs->factor_count, &a) == 0) {
        internal_lookup_failure(state, first);
        return 1;
      }
      // Without second names the entry pairs a factor with itself, which puts a variance on the
      // diagonal.
      b = a;
      if (l.arrays->second_names != nullptr) {
        NameEntry &second = l.arrays->second_names[k];
        if (find_name_index(second.text, second.length, fs->factors, fs->factor_count, &b) == 0) {
          internal_lookup_failure(state, second);
          return 1;
        }
        second.code = items + b;
      }
      first.code = items + a;
      // Covariances are kept in the lower triangle, whichever way round the factors were written:
      // a = 0 and b = 2 give row 2, column 0. A mean has the factor as row and always column 0.
      const int row = l.kind == KIND_OF_MEAN ? a : (a > b ? a : b);
      const int column = l.kind == KIND_OF_MEAN ? 0 : (a > b ? b : a);
      if (collect_entry(state, c, l.arrays->parameters[k], l.arrays->values[k], l.kind, row, column) != 0) return 1;
    }

  /* Each table: free links, then fixed, each from the newest to the oldest. */
  ParamLink *block = pool_array<ParamLink>(state->main_pool, c.link_count);
  if (block == nullptr) {
    model_out_of_memory(state);
    return 1;
  }
  // The position in this list must equal the ParameterKind stored in a link's table field, as t is
  // compared with it below. Variances and covariances share the second table.
  LinkTable *tables[] = {&fs->loading_links, &fs->covariance_links, &fs->mean_links};
  int used = 0;
  for (int t = 0; t < 3; ++t) {
    // The three tables lie one after another in the single block, whose size is exactly the
    // scope's link count.
    tables[t]->links = block + used;
    tables[t]->count = 0;
    for (int fixed = 0; fixed <= 1; ++fixed)
      for (int k = c.link_count - 1; k >= 0; --k)
        if (c.links[k].table == t && c.links[k].link.fixed == fixed)
          tables[t]->links[tables[t]->count++] = c.links[k].link;
    used += tables[t]->count;
  }
  // Items and factors share one run of codes: with 10 items, the factor at index 1 has code 11.
  // The codes given to the latent names above follow the same rule.
  for (int i = 0; i < fs->item_count; ++i) fs->items[i].code = i;
  for (int f = 0; f < fs->factor_count; ++f) fs->factors[f].code = items + f;
  return 0;
}

}  // namespace

const char *generated_stem(const ProcState *state, int *length) {
  static const char kStem[] = "__";
  if (state->options.generated_name_stem != nullptr) {
    *length = state->options.generated_name_stem_length;
    return state->options.generated_name_stem;
  }
  *length = kStemSuffixLength;
  return kStem;
}

bool is_stem_name(const char *text, int length) {
  return text != nullptr && length >= kStemSuffixLength && text[length - 1] == '_' && text[length - 2] == '_';
}

// Registers by prepending, and keeps the text pointer without a copy, so the text must stay valid
// until number_parameter_stems has run. The length must include the "__": "load__" is stored as a
// stem of 4 characters. If no node can be allocated, the entry's code is left as it was.
void intern_parameter_name(ProcState *state, const char *text, int length, int32_t *entry_code) {
  ModelStructure &m = state->structure;
  // A positive code means the stem is already registered: the use is counted without a search and
  // the code stays the same.
  if (*entry_code > 0) {
    if (StemNode *node = stem_node(m, stem_number(*entry_code))) ++node->use_count;
    return;
  }
  const int stem_length = length - kStemSuffixLength;
  int number = 0;
  // Counts down along the list so that it is the number of the node being looked at: with 3 stems,
  // a match on the second node gives 2.
  int candidate = m.stem_count;
  for (StemNode *node = m.stem_head; node != nullptr; node = node->next, --candidate) {
    // An empty stem matches only another empty one, and names_match is never asked to compare zero
    // characters.
    const bool same =
        stem_length == 0 ? node->stem_length == 0
                         : node->stem_length != 0 && names_match(text, stem_length, node->text, node->stem_length) != 0;
    if (same) {
      ++node->use_count;
      number = candidate;
      break;
    }
  }
  if (number == 0) {
    StemNode *node = pool_array<StemNode>(state->main_pool, 1);
    if (node == nullptr) {
      model_out_of_memory(state);
      hand_over_model_return_code(state);
      return;
    }
    node->text = text;
    node->stem_length = stem_length;
    node->use_count = 1;
    node->next = m.stem_head;
    m.stem_head = node;
    number = ++m.stem_count;
  }
  *entry_code = (*entry_code == SPEC_STEM ? NAME_CODE_BASE : NAME_CODE_INITIAL_BASE) + number;
  // The stem that brings the count up to STEM_LIMIT is already refused, so an accepted run has at
  // most STEM_LIMIT - 1 stems.
  if (m.stem_count >= STEM_LIMIT) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_TOO_MANY_STEMS, static_cast<int>(STEM_LIMIT));
    model_error(state);
  }
  hand_over_model_return_code(state);
}

void number_parameter_stems(ProcState *state) {
  ModelStructure &m = state->structure;
  long long total = 0;
  // First pass: measures the block. Names of a stem are all as wide as its highest number needs,
  // so "load" used 12 times takes 12 fields of 6 bytes, 72 in all. The fields have no terminator,
  // so a name is only usable with its length.
  for (StemNode *node = m.stem_head; node != nullptr; node = node->next) {
    node->digit_count = static_cast<int16_t>(decimal_digits(node->use_count));
    const int width = node->digit_count + (node->stem_length == 0 ? kGeneratedPrefixLength : node->stem_length);
    total += static_cast<long long>(node->use_count) * width;
  }
  if (m.stem_head == nullptr) return;
  char *block = pool_array<char>(state->main_pool, total);
  if (block == nullptr) {
    model_out_of_memory(state);
    return;
  }
  m.stem_names = block;
  char *place = block;
  for (StemNode *node = m.stem_head; node != nullptr; node = node->next) {
    const bool generated = node->stem_length == 0;
    // Prefix, width and use count must be saved before the node is rewritten below.
    const char *prefix = generated ? kGeneratedPrefix : node->text;
    const int prefix_length = generated ? kGeneratedPrefixLength : node->stem_length;
    const int width = node->digit_count + prefix_length;
    const int uses = node->use_count;
    // The node changes meaning here: text is now the stem's first name, stem_length the field
    // width, and use_count the number of names already handed out. No stem can be registered or
    // matched after this.
    node->text = place;
    node->stem_length = width;
    node->use_count = 0;
    for (int k = 1; k <= uses; ++k) {
      host_numbered_name(0, prefix, prefix_length, k, node->digit_count, place, width);
      place += width;
    }
  }
  for (int s = 0; s < m.scope_count; ++s) {
    ModelScope &scope = m.scopes[s];
    if (scope.active == 0 || scope.structure == nullptr) continue;
    EntryKind kinds[4];
    entry_kinds(scope.structure, kinds);
    for (const EntryKind &kind : kinds)
      for (int k = 0; k < kind.count; ++k) {
        ParamEntry &e = kind.arrays->parameters[k];
        // A positive code is a stem code; entries that are fixed or named outright are left alone.
        if (e.code <= 0) continue;
        StemNode *node = stem_node(m, stem_number(e.code));
        if (node == nullptr || m.stem_names == nullptr) continue;
        // The next unused field of the stem: with a width of 6, the third use starts 12 bytes in.
        // There are only as many fields as uses counted by intern_parameter_name, so an entry
        // holding a stem code must have been counted there.
        e.text = node->text + static_cast<size_t>(node->use_count) * static_cast<size_t>(node->stem_length);
        /* Names of a stem share one field width; the name itself has no trailing blank. */
        e.length = wzstrip_(e.text, node->stem_length);
        ++node->use_count;
        // Turns the stem code back into a plain free code, which is what collect_entry accepts.
        e.code = e.code > NAME_CODE_INITIAL_BASE ? SPEC_STEM_INITIAL : SPEC_STEM;
      }
  }
}

void number_named_parameters(ProcState *state) {
  ModelStructure &m = state->structure;
  /* Entries past a refused statement were never filled; the error is reported and
     set-up stops, so there is nothing to collect. */
  if (m.statements_refused != 0) return;
  // An entry adds at most one parameter and one link, so this sum is enough room for both tables.
  int total = 0;
  for (int s = 0; s < m.scope_count; ++s) {
    const FactorStructure *fs = m.scopes[s].structure;
    if (m.scopes[s].active != 0 && fs != nullptr)
      total += fs->loading_count + fs->variance_count + fs->covariance_count + fs->mean_count;
  }
  HostKernel *kernel = module_kernel();
  static const int kScratchAttributes[3] = {1, 0, 0};
  HostPool *scratch =
      kernel != nullptr ? kernel->create_pool(kernel, kScratchAttributes, nullptr, "localpool") : nullptr;
  if (scratch == nullptr) {
    model_out_of_memory(state);
    return;
  }
  Collection c{};
  c.parameters = pool_array<DistinctParameter>(scratch, total);
  c.links = pool_array<PendingLink>(scratch, total);
  if (c.parameters == nullptr || c.links == nullptr) {
    model_out_of_memory(state);
    scratch->pool_destroy(scratch);
    return;
  }
  for (int s = 0; s < m.scope_count; ++s) {
    ModelScope &scope = m.scopes[s];
    if (scope.active == 0 || scope.structure == nullptr) continue;
    c.link_count = 0;
    if (collect_scope_parameters(state, c, &scope) != 0) {
      scratch->pool_destroy(scratch);
      return;
    }
  }
  /* Every entry and free link of a name carries the name's initial value. */
  for (int s = 0; s < m.scope_count; ++s) {
    ModelScope &scope = m.scopes[s];
    if (scope.active == 0 || scope.structure == nullptr) continue;
    FactorStructure *fs = scope.structure;
    EntryKind kinds[4];
    entry_kinds(fs, kinds);
    for (const EntryKind &kind : kinds)
      for (int k = 0; k < kind.count; ++k) {
        const int number = kind.arrays->parameters[k].code;
        if (number >= 0 && number < c.parameter_count) kind.arrays->values[k] = c.parameters[number].value;
      }
    for (LinkTable *table : {&fs->loading_links, &fs->covariance_links, &fs->mean_links})
      for (int k = 0; k < table->count; ++k) {
        ParamLink &link = table->links[k];
        if (link.fixed == 0 && link.parameter_number >= 0 && link.parameter_number < c.parameter_count)
          link.value = c.parameters[link.parameter_number].value;
      }
  }
  scratch->pool_destroy(scratch);
}
