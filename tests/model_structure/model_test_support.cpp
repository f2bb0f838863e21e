// The model-structure fixture: host step, pools, recorded messages, the fake DATA=
// lookup, and a small reader that turns statement texts into parse-tree nodes laid
// out as the grammar's actions lay them out.
#include "tests/model_structure/model_test_support.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "front/host_calls/module_globals.h"
#include "front/model/model_checks.h"
#include "front/model/model_scopes.h"
#include "front/model/parameter_names.h"
#include "front/model/parameter_numbering.h"
#include "front/model/parameter_records.h"
#include "host/kernel/host_session.h"
#include "host/kernel/kernel.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"
#include "include/missing_values.h"

namespace model_test {

// These are static because the replacement host routines below are plain functions with no fixture
// pointer to reach. SetUp empties both, so nothing carries over from one test or table row to the
// next.
std::vector<Message> ModelTest::messages_;
std::set<std::string> ModelTest::data_variables_;

namespace {

// Formatting reads from a copy, because a va_list that another function has walked through can't
// be used again by the caller. Messages of other catalogues are formatted but not recorded, so the
// tests' exact message lists hold procedure messages alone.
void recording_message(int catalogue, int number, va_list args) {
  va_list copy;
  va_copy(copy, args);
  std::string text = vekhost::format_catalogue_message(catalogue, static_cast<uint32_t>(number), copy, nullptr);
  va_end(copy);
  if (catalogue == PROC_MESSAGE_CATALOGUE) ModelTest::messages_.push_back({number, text});
}

// Returns 0 for a known name and 1 otherwise, ignoring case, so "g2" finds "G2". The variable
// number is 1 for each match and is not a position; on a miss it is left untouched. The data set
// argument is ignored.
int fake_find_variable(HostDataSet *, const char *name, int length, int *variable, int) {
  std::string wanted(name, size_t(length));
  // The cast is needed because tolower is undefined for negative char values other than EOF.
  for (char &c : wanted) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string &v : ModelTest::data_variables_) {
    std::string lower = v;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == wanted) {
      *variable = 1;
      return 0;
    }
  }
  return 1;
}

// Reads the layout that fixed_names() builds: entry k starts at k times the width, so index 1 of a
// 32-wide list is at byte 32. The text is blank padded without an end mark, so callers must use
// the length. A null list or an index out of range gives null and length 0.
const char *fake_list_item(const HostParseList *list, int index, int *length) {
  if (list == nullptr || index < 0 || index >= list->count) {
    *length = 0;
    return nullptr;
  }
  *length = list->lengths[index];
  return list->texts + size_t(index) * size_t(list->width);
}

// ---- statement texts -------------------------------------------------------------

struct Token {
  enum Kind { Name, Number, Punct, End } kind;
  std::string text;
  double value = 0;
};

// The order of the tests matters. "->" is tried before numbers because a minus sign also starts a
// number, and a period followed by a digit is tried before the lone period. Characters that fit
// nothing else become one-character punctuation.
std::vector<Token> tokenize(const std::string &s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      out.push_back({Token::Name, s.substr(i, j - i)});
      i = j;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '>') {
      out.push_back({Token::Punct, "->"});
      i += 2;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t used = 0;
      // stod takes the longest number it can and reports its length: for "0.5)" it gives 0.5 and
      // 3, so scanning goes on at the bracket. It throws if no number follows a minus sign.
      const double v = std::stod(s.substr(i), &used);
      out.push_back({Token::Number, s.substr(i, used), v});
      i += used;
    } else if (c == '.') {
      // A lone period is a number token holding the missing value, so "a b = 1 ." passes through
      // the same number pool as ordinary values.
      out.push_back({Token::Number, ".", MISSING_STANDARD});
      ++i;
    } else {
      out.push_back({Token::Punct, std::string(1, c)});
      ++i;
    }
  }
  // The closing End token lets the reader peek after the last real token without leaving the
  // vector.
  out.push_back({Token::End, ""});
  return out;
}

// Texts and numbers of the whole statement lie in flat pools, and the "ends" vectors hold running
// totals that cut them into runs. "F1 -> a b, F2 -> c" gives left = a b c with left_ends = 2 3, so
// the second run starts at 2, where the first ended.
struct Pools {
  std::vector<std::string> left, spec_names, factor_names, second;
  std::vector<double> numbers;
  std::vector<int32_t> left_ends, item_ends, group_item_ends, kinds, entry_ends, second_ends;
};

// Both public steps move the same position, so keyword() must be called once before read().
// pools() is complete after read().
class StatementReader {
 public:
  StatementReader(const std::string &text) : tokens_(tokenize(text)) {}
  std::string keyword() { return tokens_[at_++].text; }

  // Each pass takes one comma-separated group: its names, an optional starred second list for COV,
  // then its specification. Ends are recorded after each part, so they include what that group
  // added. "COV;" has no group and leaves all pools empty.
  void read(const std::string &keyword) {
    const bool factor = keyword == "FACTOR", cov = keyword == "COV";
    while (peek().kind != Token::End && peek().text != ";") {
      if (factor) {
        p_.factor_names.push_back(next().text);
        expect("->");
      }
      names(p_.left);
      p_.left_ends.push_back(int32_t(p_.left.size()));
      if (cov) {
        if (peek().text == "*") {
          next();
          names(p_.second);
        }
        // This is recorded for groups without a star too, which keeps one end per group. An empty
        // second list shows as an end equal to the one before it, or 0 for the first group.
        p_.second_ends.push_back(int32_t(p_.second.size()));
      }
      spec();
      // Counts specification items, not values: "= w1 (0.5)" adds two items to the group, the
      // names and their initial value.
      p_.group_item_ends.push_back(int32_t(p_.kinds.size()));
      if (factor) p_.entry_ends.push_back(int32_t(p_.left.size()));
      if (peek().text == ",") next();
    }
  }
  Pools &pools() { return p_; }

 private:
  const Token &peek() const { return tokens_[at_]; }
  const Token &next() { return tokens_[at_++]; }
  // The token is consumed even when it is wrong, and ADD_FAILURE marks the test failed without
  // stopping it.
  void expect(const char *punct) {
    if (next().text != punct) ADD_FAILURE() << "expected " << punct;
  }
  void names(std::vector<std::string> &into) {
    while (peek().kind == Token::Name) into.push_back(next().text);
  }
  // The two vectors grow together, so entry k of one describes entry k of the other. The kind
  // decides which pool the end refers to: spec_names for names, numbers for the value kinds.
  void item(int kind, int32_t end) {
    p_.kinds.push_back(kind);
    p_.item_ends.push_back(end);
  }
  // A null close leaves the next token for the caller, as fixed values have no bracket to end
  // them.
  void numbers_until(const char *close) {
    while (peek().kind == Token::Number) p_.numbers.push_back(next().value);
    if (close != nullptr) expect(close);
  }
  // Turns the part after "=" into items. "= w1 (0.5 0.7)" in the first group gives SPEC_NAMES with
  // end 1, then SPEC_NAMED_INITIAL with end 2; "= (1 2 3)" gives one SPEC_INITIAL with end 3.
  // Surplus values are kept, since refusing them is left to the code under test.
  void spec() {
    const bool named = peek().text == "=";
    if (named) next();
    bool any = false;
    for (;;) {
      // The reference stays good while the position moves, because the token vector does not
      // change after construction. The bracket case relies on this to remember which opener it
      // saw.
      const Token &t = peek();
      if (t.kind == Token::Name && named) {
        names(p_.spec_names);
        item(SPEC_NAMES, int32_t(p_.spec_names.size()));
        // Brackets right after names must be taken here. Left to the next pass, they would become
        // SPEC_INITIAL and lose their tie to the names.
        if (peek().text == "(") {
          next();
          numbers_until(")");
          item(SPEC_NAMED_INITIAL, int32_t(p_.numbers.size()));
        }
      } else if (t.kind == Token::Number) {
        numbers_until(nullptr);
        item(SPEC_FIXED, int32_t(p_.numbers.size()));
      } else if (t.text == "(") {
        next();
        numbers_until(")");
        item(SPEC_INITIAL, int32_t(p_.numbers.size()));
      } else if (t.text == "[" || t.text == "{") {
        // The contents are skipped and put in no pool, so the item's run is empty and its end
        // repeats the present number count.
        while (next().text != (t.text == "[" ? "]" : "}")) {
        }
        item(SPEC_REPEAT, int32_t(p_.numbers.size()));
      } else {
        break;
      }
      any = true;
    }
    // A group without specifications still gets one item, with an empty run, so no group is
    // without a kind.
    if (!any) item(SPEC_DEFAULT, int32_t(p_.spec_names.size()));
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  Pools p_;
};

}  // namespace

// The flag spares each further suite built on this fixture from loading the catalogue again. If
// loading fails, the ASSERT returns before the flag is set, so the next suite tries again.
void ModelTest::SetUpTestSuite() {
  static bool loaded = false;
  if (loaded) return;
  std::string error;
  ASSERT_TRUE(vekhost::catalogue().load_directory(VEK_CATALOGUE_DIR, &error)) << error;
  loaded = true;
}

// The host step must begin before its service tables are changed and its pools created. The
// original routines are saved before the replacements go in, since TearDown needs them to put the
// tables back.
void ModelTest::SetUp() {
  messages_.clear();
  data_variables_.clear();
  vekhost::HostSession &session = vekhost::host_session();
  session.begin_step();
  set_module_globals(session.vector(), nullptr);
  log_ = std::tmpfile();
  vekhost::set_log_stream(log_);
  vekhost::ServiceTables &tables = session.tables();
  saved_message_ = tables.get(host_message_table, host_message_routine);
  saved_find_ = tables.get(host_find_variable_table, host_find_variable_routine);
  saved_list_item_ = tables.get(host_name_list_item_table, host_name_list_item_routine);
  VEK_INSTALL_SERVICE(tables, host_message, &recording_message);
  VEK_INSTALL_SERVICE(tables, host_find_variable, &fake_find_variable);
  VEK_INSTALL_SERVICE(tables, host_name_list_item, &fake_list_item);

  // The state comes from zeroed memory with no constructor run, so each field not set below starts
  // at zero or null. That includes the return code the tests check.
  state_ = static_cast<ProcState *>(raw(sizeof(ProcState)));
  HostKernel *kernel = vekhost::host_kernel();
  static const int attributes[3] = {1, 0, 0};
  state_->main_pool = kernel->create_pool(kernel, attributes, nullptr, "VEK MAIN POOL");
  state_->by_pool = kernel->create_pool(kernel, attributes, nullptr, "VEK BY POOL");
  state_->options.nfactor = 1;
  state_->model_block.rotation_method = 2;  // VARIMAX, the option's default
  // A block of zero bytes stands in as the data set. The replacement lookup never reads it.
  data_ = static_cast<HostDataSet *>(raw(64));
  state_->options.data = data_;
  // This node heads the statement list; append() hangs the later statements behind it.
  proc_ = new_node("VEK     ", 1);
  state_->parse_tree = proc_;
  state_->group_model.group_count = 1;
}

// Undoes SetUp: the pools go while the step is still open, and the log stream is detached before
// its file is closed. Blocks from raw() stay until the fixture object is destroyed, so after
// reset() the old ones remain allocated but unused.
void ModelTest::TearDown() {
  state_->by_pool->pool_destroy(state_->by_pool);
  state_->main_pool->pool_destroy(state_->main_pool);
  vekhost::ServiceTables &tables = vekhost::host_session().tables();
  tables.set(host_message_table, host_message_routine, saved_message_);
  tables.set(host_find_variable_table, host_find_variable_routine, saved_find_);
  tables.set(host_name_list_item_table, host_name_list_item_routine, saved_list_item_);
  vekhost::set_log_stream(nullptr);
  std::fclose(log_);
  vekhost::host_session().end_step();
}

// Hands out zeroed memory owned by the fixture. A size of 0 is raised to 1, so an empty list still
// gets a real block. The vector may move its owning pointers as it grows, but the blocks stay
// where they are.
void *ModelTest::raw(size_t bytes) {
  blocks_.push_back(std::make_unique<unsigned char[]>(bytes == 0 ? 1 : bytes));
  std::memset(blocks_.back().get(), 0, bytes == 0 ? 1 : bytes);
  return blocks_.back().get();
}

// A deque is needed here: adding at its end does not move the strings already there, so earlier
// c_str() pointers stay valid. In a vector, growth would move short strings and leave those
// pointers dangling.
const char *ModelTest::keep(const std::string &s) {
  texts_.push_back(s);
  return texts_.back().c_str();
}

// The keyword field is padded with blanks, has no end mark, and cuts off a longer keyword. The
// slots start zeroed, which means "not given" until set_list() fills them.
StatementNode *ModelTest::new_node(const char *keyword, int slots) {
  auto *node = static_cast<StatementNode *>(raw(sizeof(StatementNode)));
  std::memset(node->keyword, ' ', sizeof node->keyword);
  std::memcpy(node->keyword, keyword, std::min(std::strlen(keyword), sizeof node->keyword));
  node->slot_count = slots;
  node->block = static_cast<OptionSlot *>(raw(sizeof(OptionSlot) * size_t(slots)));
  return node;
}

// Adding at the end keeps the statements in the order the test wrote them. The walk needs the head
// node made in SetUp.
void ModelTest::append(StatementNode *node) {
  StatementNode *last = proc_;
  while (last->next != nullptr) last = last->next;
  last->next = node;
}

// The entries follow the header without gaps, each a length byte and then its text. {"F1", "a"}
// takes 3 + 2 = 5 bytes, with entry_count 2 and last_index 1. The single length byte limits a name
// to 255 characters.
NameChunk *ModelTest::name_list(const std::vector<std::string> &names) {
  size_t bytes = 0;
  for (const std::string &n : names) bytes += 1 + n.size();
  auto *chunk = static_cast<NameChunk *>(raw(sizeof(NameChunk) + bytes));
  chunk->used_bytes = int32_t(bytes);
  chunk->entry_count = int32_t(names.size());
  chunk->last_index = int32_t(names.size()) - 1;
  auto *entry = reinterpret_cast<unsigned char *>(chunk + 1);
  for (const std::string &n : names) {
    *entry++ = static_cast<unsigned char>(n.size());
    std::memcpy(entry, n.data(), n.size());
    entry += n.size();
  }
  return chunk;
}

// Unlike name_list(), each name has a blank-padded field of 32 bytes with its length kept apart,
// the form fake_list_item() reads. A name must fit its field, as it is copied at full length.
HostParseList *ModelTest::fixed_names(const std::vector<std::string> &names) {
  auto *list = static_cast<HostParseList *>(raw(sizeof(HostParseList)));
  list->width = 32;
  list->count = int32_t(names.size());
  list->texts = static_cast<char *>(raw(32 * names.size()));
  std::memset(list->texts, ' ', 32 * names.size());
  list->lengths = static_cast<int32_t *>(raw(sizeof(int32_t) * names.size()));
  list->name_token = static_cast<uint8_t *>(raw(names.size()));
  for (size_t k = 0; k < names.size(); ++k) {
    std::memcpy(list->texts + 32 * k, names[k].data(), names[k].size());
    list->lengths[k] = int32_t(names[k].size());
  }
  return list;
}

// The slot just points at the list and does not own it, so the list must come from memory that
// lives as long as the tree, such as array() or name_list().
void ModelTest::set_list(OptionSlot &slot, int type, int count, void *list) {
  slot.given = 1;
  slot.list_type = uint8_t(type);
  slot.count = count;
  slot.u.list = list;
}

void ModelTest::add_statement(const std::string &statement) {
  // The reader and its pools end with this call. Nothing in the tree may point into them, so each
  // list is copied into fixture memory before it goes into a slot.
  StatementReader reader(statement);
  const std::string keyword = reader.keyword();
  reader.read(keyword);
  Pools &p = reader.pools();
  const bool wide = keyword == "FACTOR" || keyword == "COV";
  // Slots are used by fixed index, up to 9 for FACTOR and COV and up to 7 for the others, hence 10
  // and 8.
  StatementNode *node = new_node(keyword.c_str(), wide ? 10 : 8);
  OptionSlot *b = node->block;
  // An empty pool leaves its slot not given instead of given with a count of zero. For "COV;" no
  // slot is filled at all.
  auto ints = [&](int slot, const std::vector<int32_t> &v, int type) {
    if (!v.empty()) set_list(b[slot], type, int(v.size()), array(v));
  };
  if (!p.left.empty()) set_list(b[1], LIST_NAMES, int(p.left.size()), name_list(p.left));
  ints(2, p.left_ends, LIST_RUN_ENDS);
  if (!p.spec_names.empty()) set_list(b[3], LIST_NAMES, int(p.spec_names.size()), name_list(p.spec_names));
  if (!p.numbers.empty()) set_list(b[4], LIST_NUMBERS, int(p.numbers.size()), array(p.numbers));
  ints(5, p.item_ends, LIST_RUN_ENDS);
  ints(6, p.group_item_ends, LIST_RUN_ENDS);
  ints(7, p.kinds, LIST_CODES);
  // Slots 8 and 9 depend on the keyword: factor names and entry ends for FACTOR, the names after
  // the star and their ends for COV. Without a star, COV leaves slot 8 unset while slot 9 still
  // has one end per group.
  if (keyword == "FACTOR") {
    set_list(b[8], LIST_FIXED_NAMES, int(p.factor_names.size()), fixed_names(p.factor_names));
    ints(9, p.entry_ends, LIST_RUN_ENDS);
  } else if (keyword == "COV") {
    if (!p.second.empty()) set_list(b[8], LIST_NAMES, int(p.second.size()), name_list(p.second));
    ints(9, p.second_ends, LIST_RUN_ENDS);
  }
  append(node);
}

// Flattens the entries into shared pools, as add_statement() does for groups. Entries with names
// {a, b} and {c} put a b c in slot 2 and the ends 2 3 in slot 10.
void ModelTest::add_equality(const std::vector<EqualityEntry> &entries, const char *keyword) {
  StatementNode *node = new_node(keyword, 20);
  OptionSlot *b = node->block;
  std::vector<int32_t> selections, parm, qualifiers;
  std::vector<std::string> names, between_names, within_names, slope_names;
  std::vector<double> between_numbers, within_numbers;
  // Indexed by the slot each list goes to, so its size must match the 20 slots of the node.
  std::vector<int32_t> ends[20];
  for (const EqualityEntry &e : entries) {
    selections.push_back(e.selection);
    names.insert(names.end(), e.names.begin(), e.names.end());
    between_numbers.insert(between_numbers.end(), e.between_numbers.begin(), e.between_numbers.end());
    within_numbers.insert(within_numbers.end(), e.within_numbers.begin(), e.within_numbers.end());
    between_names.insert(between_names.end(), e.between_names.begin(), e.between_names.end());
    within_names.insert(within_names.end(), e.within_names.begin(), e.within_names.end());
    parm.insert(parm.end(), e.parm.begin(), e.parm.end());
    qualifiers.insert(qualifiers.end(), e.qualifiers.begin(), e.qualifiers.end());
    slope_names.insert(slope_names.end(), e.slope_factors.begin(), e.slope_factors.end());
    // Ends are added for each entry, even where it brought nothing to a pool, so entry k always
    // finds its run at index k of each ends list.
    ends[10].push_back(int32_t(names.size()));
    ends[11].push_back(int32_t(between_numbers.size()));
    ends[13].push_back(int32_t(between_names.size()));
    ends[12].push_back(int32_t(within_numbers.size()));
    ends[14].push_back(int32_t(within_names.size()));
    ends[15].push_back(int32_t(parm.size()));
    ends[19].push_back(int32_t(slope_names.size()));
    ends[17].push_back(int32_t(qualifiers.size()));
  }
  set_list(b[1], LIST_CODES, int(selections.size()), array(selections));
  if (!names.empty()) set_list(b[2], LIST_NAMES, int(names.size()), name_list(names));
  if (!between_numbers.empty()) set_list(b[3], LIST_NUMBERS, int(between_numbers.size()), array(between_numbers));
  if (!within_numbers.empty()) set_list(b[4], LIST_NUMBERS, int(within_numbers.size()), array(within_numbers));
  if (!between_names.empty()) set_list(b[5], LIST_NAMES, int(between_names.size()), name_list(between_names));
  if (!within_names.empty()) set_list(b[6], LIST_NAMES, int(within_names.size()), name_list(within_names));
  if (!parm.empty()) set_list(b[7], LIST_CODES, int(parm.size()), array(parm));
  if (!qualifiers.empty()) set_list(b[9], LIST_CODES, int(qualifiers.size()), array(qualifiers));
  if (!slope_names.empty()) set_list(b[18], LIST_NAMES, int(slope_names.size()), name_list(slope_names));
  // These slots are given even when their pool is empty and its own slot is unset, so a run of
  // length zero can still be read. Slots 0, 8 and 16 stay untouched.
  for (int s : {10, 11, 12, 13, 14, 15, 17, 19}) set_list(b[s], LIST_RUN_ENDS, int(ends[s].size()), array(ends[s]));
  append(node);
}

// Must be called again after reset(), since the new state has no items. The old arrays are
// replaced as a whole, so pointers taken from them earlier are no longer valid.
void ModelTest::set_items(const std::vector<Item> &items) {
  item_entries_.assign(items.size(), NameEntry{});
  item_records_.assign(items.size(), ItemRecord{});
  category_counts_.clear();
  model_codes_.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    item_entries_[i].text = keep(items[i].name);
    item_entries_[i].length = int32_t(items[i].name.size());
    item_entries_[i].code = items[i].model;
    item_records_[i].category_count = items[i].categories;
    // A two-category item of the default model is fitted as TWOP.
    item_records_[i].response_model = items[i].model;
    // Category count and model are kept twice, in the item record and in these flat arrays, and
    // both must agree at each index.
    category_counts_.push_back(items[i].categories);
    model_codes_.push_back(items[i].model);
  }
  // The state gets plain pointers into the fixture's vectors, so they are taken after the last
  // element is added; growth would have moved the arrays.
  state_->roles.var.count = int(items.size());
  state_->roles.var.names = item_entries_.data();
  state_->group_model.items = item_records_.data();
  state_->group_model.category_counts = category_counts_.data();
  state_->group_model.item_model_codes = model_codes_.data();
  state_->item_count = int(items.size());
}

// Needs one row in present for each group value, with one count per item.
void ModelTest::set_groups(const std::vector<std::string> &values, const std::vector<std::vector<int>> &present) {
  group_records_.assign(values.size(), GroupRecord{});
  group_entries_.assign(values.size(), GroupEntry{});
  present_counts_.clear();
  for (size_t g = 0; g < values.size(); ++g) {
    present_counts_.emplace_back(present[g].begin(), present[g].end());
    group_records_[g].value_text = keep(values[g]);
    group_records_[g].value_length = int32_t(values[g].size());
    // The pointer survives later growth of the outer vector, because moving an inner vector keeps
    // its buffer.
    group_records_[g].present_counts = present_counts_.back().data();
    // The numeric value comes from the text: "2" gives 2, and a text that does not start with a
    // number gives 0.
    group_entries_[g].value = std::atoi(values[g].c_str());
  }
  state_->group_model.groups = group_records_.data();
  state_->group_model.group_count = int(values.size());
  state_->group_model.entries = group_entries_.data();
  state_->group_model.entry_count = int(values.size());
  group_name_.text = keep("grp");
  group_name_.length = 3;
  state_->roles.group.count = 1;
  state_->roles.group.names = &group_name_;
  // The group count stands in the group model, as the entry count and here, and the three must
  // agree.
  state_->model_block.group_count = int(values.size());
}

// The scopes must be built before the named parameters are numbered. No result is handed back;
// tests read the return code and the recorded messages.
void ModelTest::build_structure() {
  build_model_scopes(state_);
  number_named_parameters(state_);
}

// Run this after build_structure(). The result tells which step failed first, 1 for the check, 2
// for the allocation, 3 for the numbering, and the steps after it are not run. 0 means all three
// passed.
int ModelTest::prepare_group() {
  if (check_model_and_constraints(state_) != 0) return 1;
  if (allocate_parameter_records(state_) != 0) return 2;
  if (number_model_parameters(state_) != 0) return 3;
  return 0;
}

std::vector<int> ModelTest::numbers() const {
  std::vector<int> out;
  for (const Message &m : messages_) out.push_back(m.number);
  return out;
}

bool ModelTest::issued(int number) const { return count(number) > 0; }

int ModelTest::count(int number) const {
  int n = 0;
  for (const Message &m : messages_) n += m.number == number;
  return n;
}

}  // namespace model_test
