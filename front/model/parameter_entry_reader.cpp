/* read_parameter_entry: one entry group's specification items (names, initial
   values, fixed values, the repeat marker) read into the group's parameter
   entries; entries left over take the generated stem. Stems are registered as
   their entries are filled. */
#include "front/model/parameter_entry_reader.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/model/model_internal.h"
#include "front/model/model_messages.h"
#include "front/model/parameter_names.h"
#include "front/proc_state.h"
#include "include/missing_values.h"

namespace {

// Walks the specification items of one entry group and writes a name, code and value into each of
// the group's parameter entries. A Cursor tracks the next entry, while the name and number
// positions live with the caller, so successive groups continue in the same pools. Each item kind
// has a helper that tests for a full group before it fills an entry; named initial values instead
// go back to entries already filled. The last kind filled steers the repeat marker and the error
// text. Entries still open at the end get a generated stem and a missing value.
constexpr int kNoKindYet = -10000;

// Each fill advances p and filled together, so p always equals the group's first position plus
// filled. Code that looks at p - 1 depends on that.
struct Cursor {
  SpecReading *r;
  int p;       /* next position */
  int filled;  /* entries filled */
  int pending; /* names given that have no initial value yet */
  int last_kind;
};

ParamEntry &entry_at(Cursor &c, int position) { return c.r->arrays->parameters[position]; }
double &value_at(Cursor &c, int position) { return c.r->arrays->values[position]; }

// The code is passed by address, so the registration can replace it. Text, length and the starting
// code must be set before this call.
void register_entry(Cursor &c, int position) {
  ParamEntry &e = entry_at(c, position);
  intern_parameter_name(c.r->state, e.text, e.length, &e.code);
}

void fill_generated(Cursor &c, int code, double value) {
  int length = 0;
  const char *stem = generated_stem(c.r->state, &length);
  ParamEntry &e = entry_at(c, c.p);
  e.text = stem;
  e.length = length;
  e.code = code;
  value_at(c, c.p) = value;
  register_entry(c, c.p);
  ++c.p;
  ++c.filled;
}

// Testing for equality is enough because entries are filled one at a time and this is checked
// before each fill.
bool full(const Cursor &c) { return c.filled == c.r->count; }

const NameEntry &left(const Cursor &c, int position) { return c.r->arrays->names[position]; }
const NameEntry &second(const Cursor &c, int position) { return c.r->arrays->second_names[position]; }

int fail(Cursor &c) {
  model_error(c.r->state);
  return 1;
}

/* Message 159: more names or values than entries, quoting the last entry filled. */
int too_many(Cursor &c) {
  SpecReading *r = c.r;
  char text[MODEL_MESSAGE_TEXT_BYTES];
  const int last = c.p - 1;
  int length = 0;
  // A fixed entry has no text to quote, and an unnamed initial value only a generated stem, so for
  // both the message shows the value instead.
  if (c.last_kind == SPEC_FIXED)
    length = host_message_text(text, sizeof text, PROC_MESSAGE_CATALOGUE, MSG_MODEL_LAST_FIXED_TEXT, value_at(c, last));
  else if (c.last_kind == SPEC_INITIAL)
    length =
        host_message_text(text, sizeof text, PROC_MESSAGE_CATALOGUE, MSG_MODEL_LAST_INITIAL_TEXT, value_at(c, last));
  else
    length = host_message_text(text, sizeof text, PROC_MESSAGE_CATALOGUE, MSG_MODEL_LAST_NAME_TEXT,
                               entry_at(c, last).length, entry_at(c, last).text);
  host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_TOO_MANY_SPECIFICATIONS, r->scope->name_length, r->scope->name,
               r->keyword_length, r->keyword, length, text);
  return fail(c);
}

int unnamed_initial_values(Cursor &c, int end) {
  SpecReading *r = c.r;
  for (int k = *r->number_cursor; k < end; ++k) {
    if (full(c)) {
      // Quotes the variable or factor pair of the last entry rather than its parameter, because
      // the name there may be a generated stem the user never wrote.
      const int last = c.p - 1;
      if (r->statement_kind == STATEMENT_COV)
        host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_COV_TOO_MANY_INITIAL, r->scope->name_length, r->scope->name,
                     r->keyword_length, r->keyword, left(c, last).length, left(c, last).text, second(c, last).length,
                     second(c, last).text);
      else
        host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_TOO_MANY_INITIAL, r->scope->name_length, r->scope->name,
                     r->keyword_length, r->keyword, left(c, last).length, left(c, last).text);
      return fail(c);
    }
    fill_generated(c, SPEC_STEM_INITIAL, r->view->numbers[k]);
    c.last_kind = SPEC_INITIAL;
  }
  // The numbers just read belong to entries of their own, so names before them can no longer
  // receive initial values.
  c.pending = 0;
  return 0;
}

int names(Cursor &c, int end) {
  SpecReading *r = c.r;
  // Adds rather than assigns, since several name items may follow one another before their values
  // come.
  c.pending += end - *r->name_cursor;
  for (int k = *r->name_cursor; k < end; ++k) {
    if (full(c)) return too_many(c);
    int length = 0;
    const char *text = list_name(r->view->spec_names, k, &length);
    ParamEntry &e = entry_at(c, c.p);
    e.text = text;
    e.length = length;
    e.code = SPEC_NAMES;
    // A name starts without a value; named_initial_values may supply one later.
    value_at(c, c.p) = MISSING_STANDARD;
    // Stems are registered at once, while an ordinary name keeps the code SPEC_NAMES.
    if (is_stem_name(text, length)) {
      e.code = SPEC_STEM;
      register_entry(c, c.p);
    }
    ++c.p;
    ++c.filled;
    c.last_kind = SPEC_NAMES;
  }
  return 0;
}

int named_initial_values(Cursor &c, int end) {
  SpecReading *r = c.r;
  const int k = end - *r->number_cursor;
  // Values may only cover names still waiting for one. The message quotes the first and the last
  // of those names.
  if (k > c.pending) {
    const ParamEntry &first = entry_at(c, c.p - c.pending);
    const ParamEntry &last = entry_at(c, c.p - 1);
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_TOO_MANY_NAMED_VALUES, r->scope->name_length, r->scope->name,
                 first.length, first.text, r->keyword_length, r->keyword, last.length, last.text);
    return fail(c);
  }
  for (int v = 0; v < k; ++v) {
    // Values are matched to the end of the pending names. With p = 5, three names pending and two
    // values, positions 3 and 4 get values and position 2 stays missing.
    const int position = c.p - k + v;
    ParamEntry &e = entry_at(c, position);
    value_at(c, position) = r->view->numbers[*r->number_cursor + v];
    // An ordinary name changes its kind. A registered stem keeps its offset and moves to the range
    // for initial values, so NAME_CODE_BASE + 3 becomes NAME_CODE_INITIAL_BASE + 3.
    if (e.code == SPEC_NAMES)
      e.code = SPEC_NAMED_INITIAL;
    else if (e.code > NAME_CODE_BASE && e.code <= NAME_CODE_INITIAL_BASE)
      e.code += NAME_CODE_INITIAL_BASE - NAME_CODE_BASE;
    else
      return 1; /* only a failed stem registration leaves another code */
  }
  c.pending = 0;
  return 0;
}

int fixed_values(Cursor &c, int end) {
  SpecReading *r = c.r;
  for (int k = *r->number_cursor; k < end; ++k) {
    if (full(c)) return too_many(c);
    const double value = r->view->numbers[k];
    ParamEntry &e = entry_at(c, c.p);
    e.text = nullptr;
    e.length = 0;
    e.code = SPEC_FIXED;
    value_at(c, c.p) = value;
    // Kept because p moves on before the missing-value test, whose messages need the names of this
    // entry.
    const int position = c.p;
    ++c.p;
    ++c.filled;
    c.last_kind = SPEC_FIXED;
    // A fixed parameter needs an actual number, so a missing value ends the reading with a message
    // worded for the statement at hand.
    if (wzmisn_A(&value, 1) != 0) {
      e.code = SPEC_FIXED_MISSING;
      const ModelScope *s = r->scope;
      const NameEntry &name = left(c, position);
      if (r->statement_kind == STATEMENT_VARIANCE)
        host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_FIXED_MISSING, s->name_length, s->name, 8, "variance",
                     name.length, name.text, r->keyword_length, r->keyword);
      else if (r->statement_kind == STATEMENT_MEAN)
        host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_FIXED_MISSING, s->name_length, s->name, 4, "mean", name.length,
                     name.text, r->keyword_length, r->keyword);
      else if (r->statement_kind == STATEMENT_FACTOR)
        host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_LOADING_FIXED_MISSING, s->name_length, s->name,
                     r->factor_name_length, r->factor_name, name.length, name.text);
      else
        host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_COV_FIXED_MISSING, s->name_length, s->name, name.length,
                     name.text, second(c, position).length, second(c, position).text, r->keyword_length, r->keyword);
      return fail(c);
    }
  }
  c.pending = 0;
  return 0;
}

void repeat(Cursor &c) {
  // With nothing filled there is nothing to repeat; the open entries get the defaults at the end
  // of read_parameter_entry.
  if (c.filled == 0) return;
  while (!full(c)) {
    const int last = c.p - 1;
    if (c.last_kind == SPEC_INITIAL) {
      // Unnamed initial values repeat only the number. Each new entry gets its own generated stem
      // and registration, not a copy of the previous code.
      fill_generated(c, SPEC_STEM_INITIAL, value_at(c, last));
      continue;
    }
    // Names and fixed values are copied whole, so a repeated ordinary name stands in several
    // entries with the same text and value.
    entry_at(c, c.p) = entry_at(c, last);
    value_at(c, c.p) = value_at(c, last);
    const ParamEntry &copy = entry_at(c, c.p);
    // A copied stem would carry the code of the entry it came from, so it is registered again for
    // its new entry.
    if (is_stem_name(copy.text, copy.length)) register_entry(c, c.p);
    ++c.p;
    ++c.filled;
  }
}

void note_defaults(Cursor &c) {
  SpecReading *r = c.r;
  char text[MODEL_MESSAGE_TEXT_BYTES];
  const int length = host_message_text(text, sizeof text, PROC_MESSAGE_CATALOGUE, MSG_MODEL_REST_DEFAULT_TEXT);
  // Quotes the last entry the user specified, or the first entry of the group when none was.
  const int last = c.filled > 0 ? c.p - 1 : r->first;
  const ModelScope *s = r->scope;
  if (r->statement_kind == STATEMENT_FACTOR)
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_FACTOR_REST_DEFAULT, s->name_length, s->name, r->factor_name_length,
                 r->factor_name, left(c, last).length, left(c, last).text, length, text);
  else if (r->statement_kind == STATEMENT_COV)
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_COV_REST_DEFAULT, s->name_length, s->name, left(c, last).length,
                 left(c, last).text, second(c, last).length, second(c, last).text, r->keyword_length, r->keyword,
                 length, text);
  else
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_LATENT_REST_DEFAULT, s->name_length, s->name, left(c, last).length,
                 left(c, last).text, r->keyword_length, r->keyword, length, text);
}

}  // namespace

int read_parameter_entry(SpecReading *reading) {
  Cursor c{reading, reading->first, 0, 0, kNoKindYet};
  const EntryStatementView *view = reading->view;
  for (; *reading->item_cursor < reading->item_end; ++*reading->item_cursor) {
    const int item = *reading->item_cursor;
    const int kind = view->kinds[item];
    // The end is an absolute position in the names or the numbers pool, depending on the kind. For
    // two names with two values and then one fixed value, the ends are 2, 2 and 3, and the fixed
    // value is number 2, counted from 0.
    const int end = view->item_ends[item];
    const int filled_before = c.filled;
    int result = 0;
    switch (kind) {
      case SPEC_DEFAULT:
        while (!full(c)) fill_generated(c, SPEC_STEM, MISSING_STANDARD);
        *reading->name_cursor = end;
        break;
      case SPEC_INITIAL:
        // The helper starts at the old cursor, so the cursor moves only after it returns. It moves
        // on failure too, which keeps it in step with the items.
        result = unnamed_initial_values(c, end);
        *reading->number_cursor = end;
        break;
      case SPEC_NAMES:
        result = names(c, end);
        *reading->name_cursor = end;
        break;
      case SPEC_NAMED_INITIAL:
        result = named_initial_values(c, end);
        *reading->number_cursor = end;
        break;
      case SPEC_FIXED:
        result = fixed_values(c, end);
        *reading->number_cursor = end;
        break;
      case SPEC_REPEAT:
        repeat(c);
        *reading->number_cursor = end;
        break;
      default:
        break;
    }
    if (result != 0) {
      // The return skips the loop's own increment, so the failed item is stepped over here and the
      // caller resumes after it.
      ++*reading->item_cursor;
      return 1;
    }
    // Named initial values fill no entry, so after a name and its value the kind stays SPEC_NAMES
    // and a repeat copies both. The repeat marker itself never becomes the last kind.
    if (c.filled > filled_before && kind != SPEC_REPEAT) c.last_kind = kind;
  }
  if (!full(c)) {
    // Must come before the filling loop, which moves p past the entry the message quotes.
    note_defaults(c);
    while (!full(c)) fill_generated(c, SPEC_STEM, MISSING_STANDARD);
  }
  return 0;
}
