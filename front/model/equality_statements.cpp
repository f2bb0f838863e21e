/* read_equality_statements: each entry of the EQUALITY (EQCON) statements becomes
   an EqualityConstraint with its items, factors, groups and parameter kinds
   resolved. An entry with an error leaves no constraint at all: every record is
   dropped and the BY group is marked so that it is not fitted. */
#include "front/model/equality_statements.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/model/model_internal.h"
#include "front/model/model_lookups.h"
#include "front/model/model_messages.h"
#include "front/proc_state.h"
#include "front/statements/option_codes.h"

namespace {

/* Slots of the EQUALITY statement's block. */
enum {
  // A slot ending in _ENDS holds, for each entry, where its run stops in the matching list slot.
  // The two must be passed together to the readers below.
  EQ_SELECTION = 1,
  EQ_NAMES = 2,
  EQ_BETWEEN_NUMBERS = 3,
  EQ_WITHIN_NUMBERS = 4,
  EQ_BETWEEN_NAMES = 5,
  EQ_WITHIN_NAMES = 6,
  EQ_PARM_KINDS = 7,
  EQ_QUALIFIERS = 9,
  EQ_NAME_ENDS = 10,
  EQ_BETWEEN_NUMBER_ENDS = 11,
  EQ_WITHIN_NUMBER_ENDS = 12,
  EQ_BETWEEN_NAME_ENDS = 13,
  EQ_WITHIN_NAME_ENDS = 14,
  EQ_PARM_KIND_ENDS = 15,
  EQ_QUALIFIER_ENDS = 17,
  EQ_SLOPE_FACTORS = 18,
  EQ_SLOPE_FACTOR_ENDS = 19
};
enum { QUALIFIER_BETWEEN = 1, QUALIFIER_WITHIN = 2 };
enum { PARM_SLOPE = 1, PARM_INTERCEPT = 2, PARM_GUESS = 3, PARM_CEIL = 4 };
enum { SELECT_ITEMS = 1, SELECT_NAMED = 9, SELECT_FACTORS = 10, SELECT_ALL = 11, SELECT_GPC = 13 };
constexpr int kIntTextWidth = 15;

// An absent block, a slot beyond the node's slots and a slot not given all read as a null list
// with count 0, so callers have one case to test.
const void *slot_list(const StatementNode *node, int slot, int *count) {
  if (node->block == nullptr || slot >= node->slot_count || node->block[slot].given == 0) {
    *count = 0;
    return nullptr;
  }
  *count = node->block[slot].count;
  return node->block[slot].u.list;
}

/* Elements [first, end) of entry e in a slot whose run ends stand in ends_slot. */
struct Run {
  int first = 0;
  int end = 0;
  int size() const { return end - first; }
};
// The ends are cumulative, so an entry starts where the one before it stopped. Ends 2, 2, 5 give
// entry 0 the elements 0 and 1, entry 1 an empty run and entry 2 the elements 2 to 4. A missing
// slot or end also gives an empty run.
Run entry_run(const StatementNode *node, int ends_slot, int entry) {
  int count = 0;
  const auto *ends = static_cast<const int32_t *>(slot_list(node, ends_slot, &count));
  Run run;
  if (ends == nullptr || entry >= count) return run;
  run.first = entry == 0 ? 0 : ends[entry - 1];
  run.end = ends[entry];
  return run;
}

/* The statement model of the selection codes 2 to 8 and 13. */
int selection_model(int code) {
  // The result 0 marks a code that picks no model; read_entry tests for it before comparing items
  // by model.
  switch (code) {
    case 2:
      return MODEL_GRADED;
    case 3:
      return MODEL_ONEP;
    case 4:
      return MODEL_TWOP;
    case 5:
      return MODEL_THREEP;
    case 6:
      return MODEL_FOURP;
    case 7:
      return MODEL_RASCH;
    case 8:
      return MODEL_NOMINAL;
    case SELECT_GPC:
      return MODEL_GPC;
    default:
      return 0;
  }
}

// The two flags are not opposites. Both are true for a mixed selection, and both are false when no
// selected item bears on the kind. A NOMINAL item sets neither, so it neither supports nor blocks
// a constraint.
struct KindPresence {
  bool has;
  bool lacks;
};
/* Whether some selected item has the kind and whether some lacks it. */
KindPresence presence(int kind, const uint8_t *selected, const NameEntry *items, int count) {
  KindPresence p{false, false};
  for (int i = 0; i < count; ++i) {
    if (selected[i] == 0) continue;
    const int m = items[i].code;
    switch (kind) {
      case PARM_SLOPE:
        if (m == MODEL_TWOP || m == MODEL_THREEP || m == MODEL_FOURP || m == MODEL_GRADED || m == MODEL_GPC)
          p.has = true;
        if (m == MODEL_ONEP || m == MODEL_RASCH) p.lacks = true;
        break;
      case PARM_INTERCEPT:
        // Intercepts set only has, never lacks, so a mix with NOMINAL items is not refused on
        // their account.
        if (m != MODEL_NOMINAL) p.has = true;
        break;
      case PARM_GUESS:
        if (m == MODEL_THREEP || m == MODEL_FOURP) p.has = true;
        if (m == MODEL_ONEP || m == MODEL_RASCH || m == MODEL_TWOP || m == MODEL_GRADED || m == MODEL_GPC)
          p.lacks = true;
        break;
      case PARM_CEIL:
        if (m == MODEL_FOURP) p.has = true;
        if (m == MODEL_ONEP || m == MODEL_RASCH || m == MODEL_TWOP || m == MODEL_GRADED || m == MODEL_GPC ||
            m == MODEL_THREEP)
          p.lacks = true;
        break;
      default:
        break;
    }
  }
  return p;
}

// Intercepts must not come here, since anything but slopes and guessing gets the ceiling text.
// Both calls of kind_missing leave them out.
int kind_text(int kind) {
  return kind == PARM_SLOPE   ? MSG_EQ_KIND_SLOPES_TEXT
         : kind == PARM_GUESS ? MSG_EQ_KIND_GUESSING_TEXT
                              : MSG_EQ_KIND_CEILING_TEXT;
}

// Holds what the entries of one BY group have in common. The two selected arrays are flags by item
// and by factor index, reused from entry to entry.
struct Reader {
  ProcState *state;
  ModelStructure *m;
  const GroupLayout *layout;
  const NameEntry *items;
  int item_count;
  const NameEntry *factors; /* null for an exploratory model */
  int factor_count;
  uint8_t *selected_items;
  uint8_t *selected_factors;
};

void kind_missing(int kind) {
  char text[MODEL_MESSAGE_TEXT_BYTES];
  const int length = host_message_text(text, sizeof text, PROC_MESSAGE_CATALOGUE, kind_text(kind));
  host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_KIND_MISSING, length, text);
}

/* A group list of BETWEEN= or WITHIN=; false after message 125. */
bool read_group_list(Reader &r, const StatementNode *node, int entry, int names_slot, int name_ends, int numbers_slot,
                     int number_ends, int32_t **list, int32_t *count) {
  const Run names = entry_run(node, name_ends, entry);
  const Run numbers = entry_run(node, number_ends, entry);
  // Names win when an entry has both forms. Having neither is no error: the count stays 0 and
  // read_entry takes that as all groups.
  const int values = names.size() > 0 ? names.size() : numbers.size();
  *count = 0;
  if (values == 0) return true;
  *list = pool_array<int32_t>(r.state->by_pool, values);
  if (*list == nullptr) {
    model_out_of_memory(r.state);
    return false;
  }
  int unused = 0;
  const auto *name_list = static_cast<const NameChunk *>(slot_list(node, names_slot, &unused));
  const auto *number_list = static_cast<const double *>(slot_list(node, numbers_slot, &unused));
  for (int k = 0; k < values; ++k) {
    const char *text = nullptr;
    int length = 0;
    char field[kIntTextWidth];
    if (names.size() > 0) {
      text = list_name(name_list, names.first + k, &length);
    } else {
      std::memset(field, ' ', sizeof field);
      // A number is looked up by its text, so both forms go through find_entry_for_name. The cast
      // drops a fraction: 2.7 is looked up as 2.
      host_int_to_text(static_cast<int>(number_list[numbers.first + k]), -kIntTextWidth, field);
      text = field;
      length = wzstrip_(field, kIntTextWidth);
    }
    int group = 0;
    if (find_entry_for_name(&group, r.layout, length, text) == 0) {
      if (r.layout->group_variable_length > 0)
        host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_NO_SUCH_GROUP, r.layout->group_variable_length,
                     r.layout->group_variable, length, text);
      else
        host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_GROUP_WITHOUT_GROUP_VARIABLE, length, text);
      return false;
    }
    (*list)[(*count)++] = group;
  }
  return true;
}

/* Fills one record; false after an error message. */
bool read_entry(Reader &r, const StatementNode *node, int entry, EqualityConstraint *c) {
  ProcState *state = r.state;
  const int groups = r.layout->group_count;
  int unused = 0;

  const Run qualifiers = entry_run(node, EQ_QUALIFIER_ENDS, entry);
  const auto *qualifier_codes = static_cast<const int32_t *>(slot_list(node, EQ_QUALIFIERS, &unused));
  for (int k = qualifiers.first; k < qualifiers.end; ++k) {
    if (qualifier_codes[k] == QUALIFIER_BETWEEN) c->between = 1;
    if (qualifier_codes[k] == QUALIFIER_WITHIN) c->within = 1;
  }
  // Without a qualifier the entry ties parameters inside the only group, or the same parameter
  // across all groups when there are several.
  if (c->between == 0 && c->within == 0) {
    if (groups == 1)
      c->within = c->within_all_groups = 1;
    else
      c->between = c->between_all_groups = 1;
  }
  if (c->between != 0) {
    if (!read_group_list(r, node, entry, EQ_BETWEEN_NAMES, EQ_BETWEEN_NAME_ENDS, EQ_BETWEEN_NUMBERS,
                         EQ_BETWEEN_NUMBER_ENDS, &c->between_groups, &c->between_count))
      return false;
    // The count stays 0 here, so without this flag the merges would run over no group instead of
    // all of them.
    if (c->between_count == 0) c->between_all_groups = 1;
  }
  if (c->within != 0) {
    if (!read_group_list(r, node, entry, EQ_WITHIN_NAMES, EQ_WITHIN_NAME_ENDS, EQ_WITHIN_NUMBERS, EQ_WITHIN_NUMBER_ENDS,
                         &c->within_groups, &c->within_count))
      return false;
    if (c->within_count == 0) c->within_all_groups = 1;
  }

  const Run slope_names = entry_run(node, EQ_SLOPE_FACTOR_ENDS, entry);
  const auto *slope_list = static_cast<const NameChunk *>(slot_list(node, EQ_SLOPE_FACTORS, &unused));
  // All factors is the starting point and stays so when the entry lists none. It also stays when
  // the model has no named factors: the list is then ignored with a note, given once per BY group
  // because read_equality_statements clears its flag.
  c->slopes_all_factors = 1;
  if (slope_names.size() > 0 && r.factors != nullptr) {
    c->slopes_all_factors = 0;
    c->slope_factors = pool_array<int32_t>(state->by_pool, slope_names.size());
    if (c->slope_factors == nullptr) {
      model_out_of_memory(state);
      return false;
    }
    for (int k = slope_names.first; k < slope_names.end; ++k) {
      int length = 0;
      const char *text = list_name(slope_list, k, &length);
      int factor = 0;
      if (find_name_index(text, length, r.factors, r.factor_count, &factor) == 0) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_SLOPE_NOT_FACTOR, length, text);
        return false;
      }
      c->slope_factors[c->slope_factor_count++] = factor;
    }
  } else if (slope_names.size() > 0 && r.m->exploratory_slope_note_given == 0) {
    r.m->exploratory_slope_note_given = 1;
    host_message(PROC_MESSAGE_CATALOGUE, groups == 1 ? MSG_EQ_SLOPE_NAMES_IGNORED : MSG_EQ_SLOPE_NAMES_IGNORED_GROUPS);
  }

  int selection_count = 0;
  const auto *selections = static_cast<const int32_t *>(slot_list(node, EQ_SELECTION, &selection_count));
  // An entry without a selection code is read as a plain list of names.
  const int code = selections != nullptr && entry < selection_count ? selections[entry] : SELECT_NAMED;
  const int model = selection_model(code);
  // Every flag is written here, for items and then for factors, so nothing of the previous entry's
  // selection remains.
  for (int i = 0; i < r.item_count; ++i)
    r.selected_items[i] = code == SELECT_ITEMS || code == SELECT_ALL || (model != 0 && r.items[i].code == model);
  const uint8_t all_factors = code == SELECT_FACTORS || code == SELECT_ALL ? 1 : 0;
  for (int f = 0; f < r.factor_count; ++f) r.selected_factors[f] = all_factors;

  const Run names = entry_run(node, EQ_NAME_ENDS, entry);
  const auto *name_list = static_cast<const NameChunk *>(slot_list(node, EQ_NAMES, &unused));
  // Names add to the selection under SELECT_NAMED and take away from it under any other code.
  // SELECT_ALL with one item named therefore leaves all other items and all factors.
  const uint8_t mark = code == SELECT_NAMED ? 1 : 0;
  for (int k = names.first; k < names.end; ++k) {
    int length = 0;
    const char *text = list_name(name_list, k, &length);
    int index = 0;
    // Items are searched first, so a name borne by both an item and a factor means the item.
    if (find_name_index(text, length, r.items, r.item_count, &index) != 0) {
      r.selected_items[index] = mark;
    } else if (r.factors != nullptr && find_name_index(text, length, r.factors, r.factor_count, &index) != 0) {
      r.selected_factors[index] = mark;
    } else {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_NOT_ITEM_OR_FACTOR, length, text);
      return false;
    }
  }

  int item_total = 0, factor_total = 0;
  for (int i = 0; i < r.item_count; ++i) item_total += r.selected_items[i];
  for (int f = 0; f < r.factor_count; ++f) factor_total += r.selected_factors[f];
  // A full selection, even one spelled out name by name, is stored as the flag without a list.
  // Users of the record must test all_items before they index items, as list_at does; the same
  // holds for factors.
  if (item_total == r.item_count && r.item_count > 0) {
    c->all_items = 1;
    c->item_count = item_total;
  } else if (item_total > 0) {
    c->items = pool_array<int32_t>(state->by_pool, item_total);
    if (c->items == nullptr) {
      model_out_of_memory(state);
      return false;
    }
    for (int i = 0; i < r.item_count; ++i)
      if (r.selected_items[i] != 0) c->items[c->item_count++] = i;
  }
  if (factor_total == r.factor_count && r.factor_count > 0) {
    c->all_factors = 1;
    c->factor_count = factor_total;
  } else if (factor_total > 0) {
    c->factors = pool_array<int32_t>(state->by_pool, factor_total);
    if (c->factors == nullptr) {
      model_out_of_memory(state);
      return false;
    }
    // The scan by index gives an ascending list whatever the order of the names. merge_latent
    // depends on that order to address the lower triangle of the covariances.
    for (int f = 0; f < r.factor_count; ++f)
      if (r.selected_factors[f] != 0) c->factors[c->factor_count++] = f;
  }
  // Selecting nothing is a note and not an error. The record still counts as filled, but the
  // return comes before any parameter kind is set.
  if (item_total == 0 && factor_total == 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_SELECTS_NOTHING);
    return true;
  }

  const Run kinds = entry_run(node, EQ_PARM_KIND_ENDS, entry);
  const auto *kind_codes = static_cast<const int32_t *>(slot_list(node, EQ_PARM_KINDS, &unused));
  const KindPresence slope = presence(PARM_SLOPE, r.selected_items, r.items, r.item_count);
  const KindPresence intercept = presence(PARM_INTERCEPT, r.selected_items, r.items, r.item_count);
  const KindPresence guess = presence(PARM_GUESS, r.selected_items, r.items, r.item_count);
  const KindPresence ceil = presence(PARM_CEIL, r.selected_items, r.items, r.item_count);
  // Without a kind list the entry ties the kinds its items have, and a mix is refused: a TWOP and
  // a ONEP item make slope.has and slope.lacks both true. ONEP items alone give no error and no
  // slope constraint here.
  if (kinds.size() == 0) {
    c->slopes = slope.has;
    c->intercepts = intercept.has;
    c->guessing = guess.has;
    c->ceiling = ceil.has;
    // The latent kinds are set only in this branch, and together, as soon as one factor is
    // selected. A kind list covers item parameters only.
    const uint8_t latent = factor_total > 0 ? 1 : 0;
    c->latent_means = c->latent_variances = c->latent_covariances = latent;
    const int ordered[] = {PARM_SLOPE, PARM_GUESS, PARM_CEIL};
    const KindPresence found[] = {slope, guess, ceil};
    for (int k = 0; k < 3; ++k)
      if (found[k].has && found[k].lacks) {
        kind_missing(ordered[k]);
        return false;
      }
  } else {
    for (int k = kinds.first; k < kinds.end; ++k) {
      const int kind = kind_codes[k];
      const KindPresence p = kind == PARM_SLOPE       ? slope
                             : kind == PARM_INTERCEPT ? intercept
                             : kind == PARM_GUESS     ? guess
                                                      : ceil;
      if (kind == PARM_SLOPE) c->slopes = p.has;
      if (kind == PARM_INTERCEPT) c->intercepts = p.has;
      if (kind == PARM_GUESS) c->guessing = p.has;
      if (kind == PARM_CEIL) c->ceiling = p.has;
      // A listed kind is held to a stricter rule than a default one: some selected item must have
      // it and none may lack it. Slopes listed for ONEP items alone are thus an error. Intercepts
      // are exempt, and where no item has them the flag is just 0.
      if (kind != PARM_INTERCEPT && (p.lacks || !p.has)) {
        kind_missing(kind);
        return false;
      }
    }
  }

  // The messages from here on do not fail the entry. One item gives sets of a single cell within a
  // group, which tie nothing by themselves. When all_items is set there is no list to index, and
  // the single item is item 0.
  if (item_total == 1 && c->within != 0)
    host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_WITHIN_ONE_ITEM, r.items[c->all_items ? 0 : c->items[0]].length,
                 r.items[c->all_items ? 0 : c->items[0]].text);
  // A list of one group also yields sets of a single cell. In a model with one group,
  // build_equality_parameter_ids leaves the step across groups out altogether.
  if (c->between != 0 && c->between_count == 1) {
    if (groups == 1)
      host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_BETWEEN_SINGLE_GROUP);
    else  // by its value text: the int32 value of a character group is 0
      host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_BETWEEN_ONE_GROUP, r.layout->group_text_lengths[c->between_groups[0]],
                   r.layout->group_texts[c->between_groups[0]]);
  } else if (c->between != 0 && c->between_count == 0 && groups == 1 && c->between_all_groups != 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_BETWEEN_SINGLE_GROUP);
  }
  return true;
}

// The name ends stand for the number of entries, so an entry without names needs its end there
// too, equal to the one before. A statement without that slot counts as 0 entries.
int entry_count(const StatementNode *node) {
  int count = 0;
  slot_list(node, EQ_NAME_ENDS, &count);
  return count;
}

}  // namespace

// Works in two passes, one to count the entries and one to fill the records. The records reach the
// structure only after the last entry has succeeded; until then the count is 0 and the pointer
// null, which is also what a failure leaves behind, with constraint_error set.
void read_equality_statements(ProcState *state) {
  ModelStructure &m = state->structure;
  m.constraint_count = 0;
  m.constraints = nullptr;
  m.constraint_error = 0;
  m.exploratory_slope_note_given = 0;
  StatementNode *first = static_cast<StatementNode *>(state->parse_tree);

  int total = 0;
  StatementNode *node = nullptr;
  for (StatementNode *from = first; find_statement_or_alias("EQCON   ", "EQUALITY", from, &node) != 0;
       from = node->next)
    total += entry_count(node);
  if (total == 0) return;

  Reader r{};
  r.state = state;
  r.m = &m;
  r.layout = &m.layout;
  r.items = state->roles.var.names;
  r.item_count = state->roles.var.count;
  // A null pointer here turns off the lookup of factor names. The factor count is kept all the
  // same, so SELECT_ALL and SELECT_FACTORS still reach the factors of an exploratory model.
  r.factors = state->exploratory == 0 && m.factor_structure != nullptr ? m.factor_structure->factors : nullptr;
  r.factor_count = state->factor_count;
  EqualityConstraint *records = pool_array<EqualityConstraint>(state->by_pool, total);
  r.selected_items = pool_array<uint8_t>(state->by_pool, r.item_count);
  r.selected_factors = pool_array<uint8_t>(state->by_pool, r.factor_count);
  if (records == nullptr || r.selected_items == nullptr || r.selected_factors == nullptr) {
    model_out_of_memory(state);
    m.constraint_error = 1;
    return;
  }
  int filled = 0;
  // This pass has to visit the same statements and entries as the counting pass, because total
  // fixed the size of records. The index filled runs on from one statement to the next.
  for (StatementNode *from = first; find_statement_or_alias("EQCON   ", "EQUALITY", from, &node) != 0;
       from = node->next) {
    const int entries = entry_count(node);
    for (int e = 0; e < entries; ++e) {
      if (!read_entry(r, node, e, &records[filled])) {
        /* No constraint holds after an error, the failing entry's included. */
        model_error(state);
        m.constraint_error = 1;
        return;
      }
      ++filled;
    }
  }
  m.constraints = records;
  m.constraint_count = filled;
}
