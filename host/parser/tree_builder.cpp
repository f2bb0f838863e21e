// Semantic actions of the statement grammar (their kinds are the grammar's) and
// the records of the parse tree they leave. A list that a statement begins again
// in the same slot goes on growing: the slots of an entry statement are pools
// (all names, all numbers, all codes), and action 31 records where each entry's
// run in a pool ends.
#include "host/parser/tree_builder.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "host/messages/messages.h"
#include "host/parser/parser_messages.h"

namespace vekhost::parser {
namespace {

// Kind 30, the lexer mode switch, is absent because LrDriver::reduce handles it itself and never
// passes it to perform.
enum ActionKind {
  ACT_PROC_BEGIN = 1, ACT_BY_BEGIN = 2, ACT_NODE_BEGIN = 3, ACT_NODE_END = 4, ACT_PROC_FLAG = 5,
  ACT_NUMBER_SLOT = 6, ACT_FACTOR_NAME = 7, ACT_LIST_BEGIN = 8, ACT_VARIABLE_NAME = 9, ACT_VARIABLE_ELEMENT = 10,
  ACT_DATA_SET_NAME = 15, ACT_NAME_TOKEN = 16, ACT_DATA_SET = 17, ACT_DATA_SET_CLOSE = 18, ACT_NUMBER_ELEMENT = 19,
  ACT_RANGE = 20, ACT_CODE = 22, ACT_NAME_ELEMENT = 25, ACT_NAME_BEGIN = 26, ACT_BY_LIST = 29,
  ACT_RUN_END = 31, ACT_SLOT_CODE = 33, ACT_OPTIONS = 36
};
// Steps of action 29, given by its first parameter.
enum { BY_END = 0, BY_ELEMENT = 1, BY_DESCENDING = 2, BY_NOTSORTED = 3 };
// Steps of action 19, which brackets one element of a number list: a single value, or first TO
// last BY step.
enum { NUMBER_BEGIN = 1, NUMBER_TO = 2, NUMBER_BY = 3, NUMBER_END = 4 };
// Second parameter of the data-set actions 17 and 18.
enum { DIRECTION_INPUT = 1, DIRECTION_OUTPUT = 2 };

bool is_number_token(int symbol) {
  return symbol == TOKEN_INT || symbol == TOKEN_NBR || symbol == TOKEN_DATE || symbol == TOKEN_TIME ||
         symbol == TOKEN_DATETIME;
}

// A data-set name as the data layer reads it; a quoted path keeps its quotes.
std::string data_set_text(const Token &t) {
  if (t.symbol != TOKEN_QS) return t.text;
  std::string out = "'";
  for (char c : t.text) {
    out += c;
    // An inner quote is doubled so that it does not end the text: a'b becomes 'a''b'.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

TreeBuilder::TreeBuilder(ParseArena &arena, DataSource *data, bool trace_semantics)
    : arena_(arena), data_(data), trace_(trace_semantics) {}

void TreeBuilder::internal_error(const char *what) {
  log_message(HOST_CATALOGUE_PARSER, MSG_INTERNAL, what);
  error();
}

// Replaces the whole statement state, so a capture or half-read list left by a rejected statement
// cannot leak into this one. The position is provisional: the statement's keyword overrides it in
// on_shift.
void TreeBuilder::begin_statement(const Token &first) {
  st_ = Statement{};
  std::memset(st_.keyword, ' ', sizeof st_.keyword);
  st_.line = first.line;
  st_.column = first.column;
}

// Every slot number from the grammar is checked here against the slots that the node or BY action
// made; a null result means the error is already reported.
SlotBuild *TreeBuilder::slot(int index) {
  if (index < 0 || size_t(index) >= st_.slots.size()) {
    internal_error("an action names a slot the statement does not have");
    return nullptr;
  }
  return &st_.slots[size_t(index)];
}

// Gives the slot opened by the latest list action if its type fits the element. A one-variable
// list also takes variable elements; any other difference is an internal error.
SlotBuild *TreeBuilder::current_list(int type) {
  if (st_.current_list < 0) {
    internal_error("an element comes before its list");
    return nullptr;
  }
  SlotBuild *s = slot(st_.current_list);
  if (s == nullptr) return nullptr;
  const bool variables = type == LIST_VARIABLES && (s->list_type == LIST_VARIABLES || s->list_type == LIST_ONE_VARIABLE);
  if (!variables && s->list_type != type) {
    internal_error("an element does not fit its list");
    return nullptr;
  }
  return s;
}

// Many actions only set a flag here, and on_shift uses it when a later token arrives; others
// finish what the shifted tokens have left. The order of actions and shifts in the grammar is
// therefore part of the contract.
void TreeBuilder::perform(int kind, std::span<const int16_t> p, const Token &at) {
  if (trace_) {
    std::ostringstream line;
    line << "SEM: action " << kind;
    for (size_t i = 0; i < p.size(); ++i) line << (i ? "," : " ") << p[i];
    log_line(MessageLevel::Text, line.str());
  }
  // A parameter that the grammar leaves out reads as 0.
  auto param = [&](size_t i) { return i < p.size() ? int(p[i]) : 0; };
  switch (kind) {
    case ACT_PROC_BEGIN:
      st_.is_proc = true;
      break;
    case ACT_BY_BEGIN:
      st_.is_by = true;
      st_.slots.assign(1, SlotBuild{});
      break;
    case ACT_NODE_BEGIN:
      st_.has_node = true;
      st_.expect_keyword = true;
      // The parameter is the highest slot number, hence one more slot than its value. The
      // assignment also drops anything put in slots before.
      st_.slots.assign(size_t(param(0)) + 1, SlotBuild{});
      break;
    case ACT_NODE_END:
      st_.ended = true;
      break;
    case ACT_PROC_FLAG: {
      int k = param(0);
      if (!st_.is_proc || k < 0 || k >= PROC_FLAG_COUNT) return internal_error("a flag outside the PROC statement");
      // Flags are numbered from the high bit of the first byte: flag 10 sets 0x20 in byte 1.
      st_.flags[k / 8] |= uint8_t(0x80 >> (k % 8));
      break;
    }
    case ACT_NUMBER_SLOT:
      if (slot(param(0)) != nullptr) st_.number_slot = param(0);
      break;
    case ACT_FACTOR_NAME: {
      SlotBuild *s = slot(param(0));
      if (s == nullptr) return;
      if (s->list_type == 0) {
        s->list_type = LIST_FIXED_NAMES;
        s->kind = SlotBuild::List;
        s->given = true;
        s->width = param(2) > 0 ? param(2) : kNameWidth;
      }
      // Directs the next name to this slot. The name-token mark is cleared here, so action 16 has
      // to come after this action and before the name is shifted.
      st_.factor_slot = param(0);
      st_.factor_name_token = false;
      break;
    }
    case ACT_LIST_BEGIN: {
      SlotBuild *s = slot(param(0));
      if (s == nullptr) return;
      // Only the first list action on a slot sets its type. A later one of the same type keeps the
      // elements and appends to them.
      if (s->list_type == 0) {
        s->list_type = param(1);
        s->kind = SlotBuild::List;
        s->given = true;
      } else if (s->list_type != param(1)) {
        return internal_error("a slot holds lists of two types");
      }
      st_.current_list = param(0);
      break;
    }
    case ACT_VARIABLE_NAME:
      st_.capture_var = true;
      break;
    case ACT_VARIABLE_ELEMENT:
      resolve_variables(param(0), at);
      break;
    case ACT_DATA_SET_NAME:
      st_.capture_data_set = true;
      st_.data_set_named = false;
      st_.data_set_options.clear();
      break;
    case ACT_NAME_TOKEN:
      st_.factor_name_token = true;
      break;
    case ACT_DATA_SET:
      open_data_set(p);
      break;
    case ACT_DATA_SET_CLOSE:
      close_data_set(p, at);
      break;
    case ACT_NUMBER_ELEMENT:
      switch (param(0)) {
        case NUMBER_BEGIN: st_.in_number = true; st_.number = NumberElement{}; break;
        case NUMBER_TO: st_.number.stage = 1; break;
        case NUMBER_BY: st_.number.stage = 2; break;
        case NUMBER_END: finish_number_element(at); break;
        default: internal_error("unknown number-list step");
      }
      break;
    case ACT_RANGE:
      st_.range_pending = true;
      st_.range_low = param(0);
      // A second parameter means an upper bound exists; its absence has to be remembered
      // separately, since 0 is a possible bound.
      st_.range_has_high = p.size() > 1;
      st_.range_high = param(1);
      break;
    case ACT_CODE:
      // Codes are stored negated: code 3 becomes -3.
      if (SlotBuild *s = current_list(LIST_CODES)) s->ints.push_back(-param(0));
      break;
    case ACT_NAME_ELEMENT: {
      SlotBuild *s = current_list(LIST_NAMES);
      // The collected names are taken out before any check, so that an element that fails does not
      // leave its names to the next one.
      std::vector<NameRef> names = std::move(st_.list_names);
      st_.list_names.clear();
      if (s == nullptr) return;
      // One name is an ordinary element; two are the ends of a numbered range, which is expanded
      // into its single names.
      if (names.size() != size_t(param(0))) return internal_error("a name element without its names");
      if (names.size() == 1) {
        s->names.push_back(names[0].text);
        break;
      }
      std::vector<std::string> expanded;
      if (!expand_numbered_range(names[0], names[1], &expanded)) return error();
      s->names.insert(s->names.end(), expanded.begin(), expanded.end());
      break;
    }
    case ACT_NAME_BEGIN:
      st_.capture_list_name = true;
      break;
    case ACT_BY_LIST:
      switch (param(0)) {
        case BY_END: st_.in_by_element = false; break;
        // Each BY element starts as ascending; a DESCENDING step must follow this one to change
        // it.
        case BY_ELEMENT: st_.in_by_element = true; st_.by_descending = false; break;
        case BY_DESCENDING: st_.by_descending = true; break;
        case BY_NOTSORTED: st_.by_notsorted = true; break;
        default: internal_error("unknown BY-list step");
      }
      break;
    case ACT_RUN_END: {
      SlotBuild *target = slot(param(0));
      SlotBuild *source = slot(param(1));
      if (target == nullptr || source == nullptr) return;
      if (target->list_type == 0) {
        target->list_type = LIST_RUN_ENDS;
        target->kind = SlotBuild::List;
        target->given = true;
      } else if (target->list_type != LIST_RUN_ENDS) {
        return internal_error("run ends go to a slot that holds another list");
      }
      // Stores the source's size so far, which is the position just past this entry's run. Entries
      // of 3 and then 2 names give 3 and 5, so the second entry covers indexes 3 and 4.
      target->ints.push_back(source->count());
      break;
    }
    case ACT_SLOT_CODE:
      if (SlotBuild *s = slot(param(0))) {
        s->given = true;
        s->kind = SlotBuild::Value;
        s->value = param(1);
      }
      break;
    case ACT_OPTIONS:
      break;  // the options' text comes with the ")" that closes them
    default:
      internal_error("unknown semantic action");
  }
}

// Keywords set the context for messages and close data-set options; other tokens carry values and
// go on to take_number or take_name by their symbol.
void TreeBuilder::on_shift(const Token &token, bool keyword, const std::string &typed) {
  if (keyword) {
    // The first keyword after a node begins names the statement. It is blank-padded, cut to the
    // field's size if longer, and its position becomes the statement's.
    if (st_.expect_keyword) {
      std::memset(st_.keyword, ' ', sizeof st_.keyword);
      std::memcpy(st_.keyword, typed.data(), std::min(typed.size(), sizeof st_.keyword));
      st_.expect_keyword = false;
      st_.line = token.line;
      st_.column = token.column;
    }
    // The word before an equals sign is kept as the option's name, so a range message can show it
    // with the "=" attached.
    if (typed == "=") st_.option_name = st_.last_keyword;
    else if (token.word) st_.last_keyword = typed;
    if (typed == ")" && st_.capture_data_set) {
      // The text arrives with the closing parenthesis, which is shifted before open_data_set runs
      // and uses it.
      st_.data_set_options = token.options;
    }
    return;
  }
  if (is_number_token(token.symbol) || token.symbol == TOKEN_MISSING) return take_number(token);
  if (token.symbol == TOKEN_NAMEX || token.symbol == TOKEN_VLITERAL || token.symbol == TOKEN_QS ||
      token.symbol == TOKEN_COMPOUND || token.symbol == TOKEN_FMT)
    take_name(token);
}

// Checks the value against the pending range, then stores it in the waiting slot or, failing that,
// in the open number element. A missing value is not checked against a range.
void TreeBuilder::take_number(const Token &token) {
  const bool missing = token.symbol == TOKEN_MISSING;
  // An integer place takes no more than its int field holds, whatever lower bound
  // the grammar gives it; without a range check the whole int range applies.
  const bool checked = st_.range_pending && !missing;
  if (checked || (token.integer_place && !missing)) {
    st_.range_pending = false;
    double low = checked ? st_.range_low : kSmallestInteger;
    double high = checked ? st_.range_high : kLargestInteger;
    bool has_high = !checked || st_.range_has_high;
    // An integer place with only a lower bound still gets an upper one, so 3000000000 is refused
    // there although the grammar names no maximum.
    if (token.integer_place && !has_high) {
      high = kLargestInteger;
      has_high = true;
    }
    // The size of the permitted range later bounds how many values a TO range may form: 1 to 100
    // allows at most 100.
    if (st_.in_number && has_high) st_.number.limit = high - low + 1;
    std::string option = st_.option_name.empty() ? st_.last_keyword : st_.option_name + "=";
    if (token.value < low || (has_high && token.value > high)) {
      if (has_high)
        log_message(HOST_CATALOGUE_PARSER, MSG_OUT_OF_RANGE, token.line, token.column, token.value,
                    int(option.size()), option.c_str(), low, high);
      else
        log_message(HOST_CATALOGUE_PARSER, MSG_BELOW_MINIMUM, token.line, token.column, token.value,
                    int(option.size()), option.c_str(), low);
      // Marks the element, so finish_number_element does not expand a range from a refused bound.
      if (st_.in_number) st_.number.bad = true;
      error();
    }
  }
  if (st_.number_slot >= 0) {
    SlotBuild &s = st_.slots[size_t(st_.number_slot)];
    s.given = true;
    s.kind = SlotBuild::Value;
    s.value = token.value;
    // The slot takes one number only; without this reset the next number would overwrite it.
    st_.number_slot = -1;
    return;
  }
  if (st_.in_number) {
    st_.number.values[st_.number.stage] = token.value;
    st_.number.seen[st_.number.stage] = true;
  }
}

bool TreeBuilder::name_fits(const Token &token) {
  if (token.text.size() <= size_t(kNameWidth)) return true;
  log_message(HOST_CATALOGUE_PARSER, MSG_NAME_TOO_LONG, token.line, token.column, int(token.text.size()),
              token.text.c_str(), kNameWidth);
  error();
  return false;
}

// Tries the waiting captures in a fixed order: data-set name, factor name, variable, list name.
// The first one waiting takes the name and is then satisfied, so a name lands in one place only.
void TreeBuilder::take_name(const Token &token) {
  if (st_.capture_data_set && !st_.data_set_named) {
    st_.data_set_name = token;
    st_.data_set_named = true;
    return;
  }
  if (st_.factor_slot >= 0) {
    SlotBuild &s = st_.slots[size_t(st_.factor_slot)];
    st_.factor_slot = -1;
    // The limit is the slot's own width, and a longer name is not stored, which the copy into
    // fixed fields relies on.
    if (token.text.size() > size_t(s.width)) {
      log_message(HOST_CATALOGUE_PARSER, MSG_NAME_TOO_LONG, token.line, token.column, int(token.text.size()),
                  token.text.c_str(), s.width);
      return error();
    }
    s.names.push_back(token.text);
    s.name_token.push_back(st_.factor_name_token ? 1 : 0);
    st_.factor_name_token = false;
    return;
  }
  if (st_.capture_var) {
    st_.capture_var = false;
    if (name_fits(token)) st_.var_names.push_back({token.text, token.line, token.column});
    else st_.var_names.push_back({token.text.substr(0, kNameWidth), token.line, token.column});
    return;
  }
  if (st_.capture_list_name) {
    st_.capture_list_name = false;
    if (name_fits(token)) st_.list_names.push_back({token.text, token.line, token.column});
    else st_.list_names.push_back({token.text.substr(0, kNameWidth), token.line, token.column});
  }
}

// Appends the finished element to the current number list: one value if no TO was seen, otherwise
// all values of the range.
void TreeBuilder::finish_number_element(const Token &at) {
  st_.in_number = false;
  SlotBuild *s = current_list(LIST_NUMBERS);
  if (s == nullptr) return;
  const NumberElement &e = st_.number;
  if (!e.seen[1]) {
    s->numbers.push_back(e.values[0]);
    return;
  }
  // A bound outside its range was reported; the range it would give is not formed.
  if (e.bad) return error();
  double first = e.values[0], last = e.values[1], step = e.values[2];
  // Infinite or NaN parts, a reversed range and a step that is not positive are refused before the
  // count is computed. Written as !(step > 0), the test also fails a NaN step.
  if (!std::isfinite(first) || !std::isfinite(last) || !std::isfinite(step) || first > last || !(step > 0)) {
    log_message(HOST_CATALOGUE_PARSER, MSG_NUMBER_RANGE_REVERSED, at.line, at.column, first, last);
    return error();
  }
  // Counted, not stepped, so a fractional step cannot drift past the end.
  const double count = std::floor((last - first) / step + 1e-9) + 1;
  // Bounds inside their range hold no more values than the range; anything else is
  // a range that was never checked.
  if (!(count <= e.limit)) return internal_error("a number range without a bounded range check");
  for (long k = 0; k < long(count); ++k) s->numbers.push_back(first + double(k) * step);
}

// Turns the captured names into variable numbers of the PROC statement's input and appends them to
// the current list. The names are taken out first, so the next element starts empty on every path.
void TreeBuilder::resolve_variables(int form, const Token &at) {
  std::vector<NameRef> names = std::move(st_.var_names);
  st_.var_names.clear();
  SlotBuild *s = current_list(LIST_VARIABLES);
  if (s == nullptr || checking_only()) return;
  if (input_ == nullptr) {
    if (!st_.is_proc) error();  // no DATA=, already reported with the PROC statement
    return;
  }
  NameRef place{at.text, at.line, at.column};
  std::vector<int> numbers;
  if (!resolve_variable_element(form, names, place, input_variables_, input_name_, &numbers)) return error();
  s->ints.insert(s->ints.end(), numbers.begin(), numbers.end());
  // One flag for each resolved variable, not for each element: a descending element that stands
  // for 3 variables adds 3 flags, which keeps the flags parallel to the numbers.
  if (st_.in_by_element) st_.by_flags.insert(st_.by_flags.end(), numbers.size(), st_.by_descending);
}

// The parameters are the slot, the direction and a mark that makes the set the statement's main
// input. An input is opened at once.
void TreeBuilder::open_data_set(std::span<const int16_t> p) {
  st_.capture_data_set = false;
  if (p.size() < 3) return internal_error("a data-set action without its parameters");
  SlotBuild *s = slot(p[0]);
  if (s == nullptr || !st_.data_set_named || checking_only() || st_.failed) return;
  const std::string name = data_set_text(st_.data_set_name);
  // Outputs are only noted here; create_outputs makes them when the statement ends, so a statement
  // rejected further on creates none.
  if (p[1] == DIRECTION_OUTPUT) {
    st_.outputs.push_back({p[0], name, st_.data_set_options});
    return;
  }
  HostDataSet *data_set = data_ != nullptr ? data_->open_input(name, st_.data_set_options) : nullptr;
  if (data_set == nullptr) return error();
  s->given = true;
  s->kind = SlotBuild::DataSet;
  s->data_set = data_set;
  if (p[2] == 1) st_.input = data_set;
}

// Called from end_statement after its other checks. Creation stops at the first output that the
// data layer refuses, and the statement then fails.
bool TreeBuilder::create_outputs() {
  for (const Statement::Output &o : st_.outputs) {
    HostDataSet *data_set = data_ != nullptr ? data_->create_output(o.name, o.options) : nullptr;
    if (data_set == nullptr) return false;
    SlotBuild &s = st_.slots[size_t(o.slot)];
    s.given = true;
    s.kind = SlotBuild::DataSet;
    s.data_set = data_set;
  }
  return true;
}

// Runs after the point where a data set could be named. If none was given and the third parameter
// is 1, the data layer's default input fills the slot.
void TreeBuilder::close_data_set(std::span<const int16_t> p, const Token &at) {
  if (p.size() < 3) return internal_error("a data-set action without its parameters");
  SlotBuild *s = slot(p[0]);
  if (s == nullptr || checking_only()) return;
  if (!s->given && p[2] == 1 && !st_.failed) {
    HostDataSet *fallback = data_ != nullptr ? data_->default_input() : nullptr;
    if (fallback == nullptr) {
      // The statement itself is sound; the run cannot go on without data, which the
      // parse status tells.
      log_message(HOST_CATALOGUE_PARSER, MSG_NO_DATA_SET, at.line, at.column);
      // Sets only the overall error flag and not the statement's failed flag, so the statement is
      // still committed to the tree.
      had_errors_ = true;
      return;
    }
    s->given = true;
    s->kind = SlotBuild::DataSet;
    s->data_set = fallback;
  }
  // Within the PROC statement the input slot, whether named or defaulted, becomes the source of
  // the variables for the statements that follow.
  if (st_.is_proc && s->kind == SlotBuild::DataSet && p[1] == DIRECTION_INPUT) st_.input = s->data_set;
}

// BY statements add up: BY a followed by BY b gives the list a, b. The additions are made on
// copies, so if the data layer refuses them, the earlier list stays in force.
void TreeBuilder::commit_by() {
  SlotBuild merged = by_list_;
  std::vector<bool> descending = by_descending_;
  const SlotBuild &added = st_.slots[0];
  if (merged.list_type == 0) {
    merged.list_type = LIST_VARIABLES;
    merged.kind = SlotBuild::List;
    merged.given = true;
  }
  merged.ints.insert(merged.ints.end(), added.ints.begin(), added.ints.end());
  descending.insert(descending.end(), st_.by_flags.begin(), st_.by_flags.end());
  const bool notsorted = by_notsorted_ || st_.by_notsorted;
  // The data layer gets the whole merged list each time, not just the added variables.
  if (data_ != nullptr && input_ != nullptr &&
      !data_->set_by_variables(input_, std::vector<int>(merged.ints.begin(), merged.ints.end()), descending, notsorted)) {
    log_message(HOST_CATALOGUE_PARSER, MSG_BY_REFUSED, st_.line, st_.column);
    had_errors_ = true;
    return;
  }
  by_list_ = std::move(merged);
  by_descending_ = std::move(descending);
  by_notsorted_ = notsorted;
  // BY makes no node of its own. Its list goes into slot 0 of the PROC node, replacing the record
  // written before.
  write_option_slot(arena_, by_list_, &root_->block[0]);
  root_->by_descending = arena_.make<uint8_t>(by_descending_.size());
  for (size_t i = 0; i < by_descending_.size(); ++i) root_->by_descending[i] = by_descending_[i] ? 1 : 0;
  root_->by_notsorted = by_notsorted_ ? 1 : 0;
}

// Copies the statement into an arena node. PROC becomes the root, and its slot 0 the start of the
// BY list; any other statement is linked behind the tail, so a PROC node has to exist first.
void TreeBuilder::commit_node() {
  StatementNode *node = arena_.make<StatementNode>();
  std::memcpy(node->keyword, st_.keyword, sizeof node->keyword);
  std::memcpy(node->proc_flags, st_.flags, sizeof node->proc_flags);
  node->slot_count = int32_t(st_.slots.size());
  node->block = arena_.make<OptionSlot>(st_.slots.size());
  node->line = st_.line;
  node->column = st_.column;
  for (size_t i = 0; i < st_.slots.size(); ++i) write_option_slot(arena_, st_.slots[i], &node->block[i]);
  if (st_.is_proc) {
    root_ = tail_ = node;
    by_list_ = st_.slots.empty() ? SlotBuild{} : st_.slots[0];
    return;
  }
  tail_->next = node;
  tail_ = node;
}

// Decides what becomes of the statement: order checks, then creation of outputs, then the failure
// report or the commit. Every statement counts, rejected ones too, which is how parse_statements
// recognises a step without statements.
void TreeBuilder::end_statement(bool accepted) {
  ++statement_count_;
  if (!accepted) st_.failed = true;
  // Worked out before proc_seen_ changes. That flag is set even for a rejected PROC, so the
  // statements after it are not also reported as coming before PROC.
  const bool before_proc = !proc_seen_ && !st_.is_proc;
  if (st_.is_proc) proc_seen_ = true;
  // Only an accepted statement gets this message; a rejected one has already been reported.
  if (accepted && before_proc) {
    std::string keyword(st_.keyword, sizeof st_.keyword);
    if (st_.is_by) keyword = "BY";
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    log_message(HOST_CATALOGUE_PARSER, MSG_PROC_NOT_FIRST, st_.line, st_.column, int(keyword.size()), keyword.c_str());
    st_.failed = true;
  }
  if (accepted && st_.is_proc && root_ != nullptr) {
    log_message(HOST_CATALOGUE_PARSER, MSG_SECOND_PROC, st_.line, st_.column);
    st_.failed = true;
  }
  // Comes after the order checks because it has an effect outside the parse: a misplaced statement
  // or a second PROC must not create data sets.
  if (!st_.failed && !checking_only() && !create_outputs()) st_.failed = true;
  if (st_.failed) {
    had_errors_ = true;
    // The notice that PROC failed is given once, however many PROC statements fail.
    if (st_.is_proc && !proc_failed_) {
      proc_failed_ = true;
      log_message(HOST_CATALOGUE_PARSER, MSG_PROC_FAILED);
    }
    return;
  }
  if (checking_only()) return;
  if (st_.is_proc) {
    // The input and its variables are published only now, from a PROC statement that passed. While
    // PROC itself is being read input_ is still null, and resolve_variables allows for that.
    input_ = st_.input;
    if (input_ != nullptr && data_ != nullptr) {
      input_variables_ = data_->variables(input_);
      input_name_ = data_->display_name(input_);
    }
  }
  if (st_.is_by) {
    if (root_ != nullptr) commit_by();
    return;
  }
  // Only a node that was both begun and ended is linked into the tree; a statement without a node
  // leaves nothing there.
  if (st_.has_node && st_.ended) commit_node();
}

}  // namespace vekhost::parser
