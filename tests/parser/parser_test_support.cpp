// The fake data source, the parsing fixture and the parse-tree dump.
#include "tests/parser/parser_test_support.h"

#include <cctype>
#include <sstream>

#include "host/messages/messages.h"
#include "host/messages/log.h"
#include "host/parser/parser_services.h"

namespace parser_test {

using vekhost::parser::VariableEntry;

// Upper-cases the name, then adds WORK. only when it has no dot and does not start with a quote:
// "lib.model" becomes "LIB.MODEL", and a quoted path keeps its own form. The cast to unsigned char
// is needed because toupper is undefined for negative values.
std::string full_name(std::string_view name) {
  std::string out;
  for (char c : name) out += char(std::toupper(static_cast<unsigned char>(c)));
  if (!out.empty() && out[0] == '\'') return out;
  return out.find('.') == std::string::npos ? "WORK." + out : out;
}

FakeDataSource::FakeDataSource() {
  const int N = HOST_VAR_NUMERIC, C = HOST_VAR_CHARACTER;
  // The order fixes the variable numbers, which count from 1 and must agree with the ItemsVariable
  // enumerators: a1, a2 and a3 are 2, 3 and 4. Insert a variable in the middle and the expected
  // dumps shift.
  add("WORK.ITEMS", {{"id", C}, {"a1", N}, {"a2", N}, {"a3", N}, {"b", N}, {"name", C}, {"q08", N}, {"q09", N},
                     {"q10", N}, {"q11", N}, {"sex", C}, {"grp", N}, {"w", N}, {"f", N}, {"data", N}, {"e", N}});
  add("LIB.MODEL", {{"_NAME_", C}, {"_EST_", N}});
  add("WORK.NUMBERS", {{"x", N}, {"y", N}});
}

FakeDataSet &FakeDataSource::add(const std::string &name, std::vector<VariableEntry> variables) {
  // A deque does not move its elements on push_back, so handles and references given out earlier
  // stay valid. Names are not checked for duplicates; find returns the earliest match.
  sets_.push_back(FakeDataSet{});
  sets_.back().name = name;
  sets_.back().variables = std::move(variables);
  return sets_.back();
}

FakeDataSet *FakeDataSource::find(const std::string &name) {
  for (FakeDataSet &s : sets_)
    if (s.name == name) return &s;
  return nullptr;
}

HostDataSet *FakeDataSource::open_input(std::string_view name, std::string_view options) {
  FakeDataSet *set = find(full_name(name));
  // A set made by create_output cannot be read back as input; it is reported just like a missing
  // one.
  if (set == nullptr || set->output) {
    vekhost::log_line(vekhost::MessageLevel::Error, "Data set " + full_name(name) + " does not exist.");
    return nullptr;
  }
  set->options = std::string(options);
  return &set->head;
}

HostDataSet *FakeDataSource::create_output(std::string_view name, std::string_view options) {
  FakeDataSet &set = add(full_name(name), {});
  set.output = true;
  set.options = std::string(options);
  return &set.head;
}

std::vector<VariableEntry> FakeDataSource::variables(HostDataSet *data_set) {
  // The handle is the address of the record's first member, so this cast holds only for handles
  // that this data source gave out.
  return reinterpret_cast<FakeDataSet *>(data_set)->variables;
}

std::string FakeDataSource::display_name(HostDataSet *data_set) { return reinterpret_cast<FakeDataSet *>(data_set)->name; }

bool FakeDataSource::set_by_variables(HostDataSet *data_set, const std::vector<int> &numbers,
                                      const std::vector<bool> &descending, bool notsorted) {
  // A refusal leaves the BY fields of the record as they were.
  if (refuse_by) return false;
  FakeDataSet *set = reinterpret_cast<FakeDataSet *>(data_set);
  set->by = numbers;
  set->descending = descending;
  set->notsorted = notsorted;
  return true;
}

void ParserTest::SetUpTestSuite() {
  // The static flag makes the catalogue load once per process, although this runs for each suite
  // built on the fixture. A failed assertion returns before the flag is set, so the next suite
  // tries again.
  static bool loaded = false;
  if (loaded) return;
  std::string error;
  std::FILE *file = std::fopen(VEK_PARSER_CATALOGUE, "r");
  ASSERT_NE(file, nullptr);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  ASSERT_TRUE(vekhost::catalogue().load_text(text, VEK_PARSER_CATALOGUE, &error)) << error;
  loaded = true;
}

void ParserTest::SetUp() {
  log_file_ = std::tmpfile();
  ASSERT_NE(log_file_, nullptr);
  // The log goes to a temporary file that log() can read back and that disappears when closed.
  vekhost::set_log_stream(log_file_);
  vekhost::parser::set_data_source(&data_);
}

void ParserTest::TearDown() {
  // Results are released while the data source is still attached, and the log stream is detached
  // before its file is closed, so nothing can log to a closed file.
  vekhost::parser::release_parse_results();
  vekhost::parser::set_data_source(nullptr);
  vekhost::set_log_stream(nullptr);
  std::fclose(log_file_);
}

const ParseTree *ParserTest::parse(const std::string &statements, int debug_flags) {
  vekhost::parser::set_statement_source(statements, 1);
  // A cleared context keeps a failed parse from returning the root of the one before.
  context_ = StatementContext{};
  status_ = vekhost::parser::parse_statements(statement_grammar_template, context_, debug_flags);
  return context_.root;
}

std::string ParserTest::log() {
  // The flush makes ftell and the later read see all that was logged. The text runs from
  // log_start_ to the current end.
  std::fflush(log_file_);
  long end = std::ftell(log_file_);
  std::string text(size_t(end - log_start_), '\0');
  std::fseek(log_file_, log_start_, SEEK_SET);
  size_t got = std::fread(text.data(), 1, text.size(), log_file_);
  text.resize(got);
  // Going back to the end lets later messages append; C also requires a reposition between reading
  // and writing the same stream.
  std::fseek(log_file_, 0, SEEK_END);
  return text;
}

void ParserTest::clear_log() {
  std::fflush(log_file_);
  // Only the mark moves; the older text stays in the file and is skipped by log().
  log_start_ = std::ftell(log_file_);
}

std::string ParserTest::dump(const ParseTree *tree) { return dump_tree(tree, data_); }

namespace {

void dump_slot(std::ostringstream &out, int index, const OptionSlot &slot, FakeDataSource &data) {
  if (!slot.given) return;
  out << "  " << index << ":";
  switch (slot.list_type) {
    // List type 0 is a single value, and holds tells which union member is live.
    case 0:
      if (slot.holds == SLOT_HOLDS_DATA_SET)
        out << " data " << data.display_name(slot.u.data_set);
      else
        out << " value " << slot.u.value;
      break;
    case LIST_NUMBERS: {
      out << " numbers";
      const double *v = static_cast<const double *>(slot.u.list);
      for (int i = 0; i < slot.count; ++i) {
        // Only a NaN differs from itself; it is printed as a dot.
        if (v[i] != v[i]) out << " .";
        else out << " " << v[i];
      }
      break;
    }
    case LIST_NAMES: {
      out << " names";
      int seen = 0;
      for (const NameChunk *c = static_cast<const NameChunk *>(slot.u.list); c != nullptr; c = c->next) {
        // The entries follow the chunk header directly, each as a length byte and its characters:
        // "a1" is 2, 'a', '1', so the pointer moves on by 3.
        const unsigned char *e = reinterpret_cast<const unsigned char *>(c + 1);
        for (int i = 0; i < c->entry_count; ++i, ++seen) {
          out << " " << std::string(reinterpret_cast<const char *>(e + 1), e[0]);
          e += 1 + e[0];
        }
      }
      // The count covers all chunks together and is printed only when it disagrees with the
      // entries found.
      if (seen != slot.count) out << " (count " << slot.count << ")";
      break;
    }
    case LIST_FIXED_NAMES: {
      const HostParseList *l = static_cast<const HostParseList *>(slot.u.list);
      out << " fixed" << l->width;
      // Text i starts at i times the width, with no separator: at width 32, item 2 starts at byte
      // 64. The stored length cuts off the padding.
      for (int i = 0; i < l->count; ++i)
        out << " " << std::string(l->texts + size_t(i) * size_t(l->width), size_t(l->lengths[i]))
            << (l->name_token[i] ? "" : "'n");
      break;
    }
    default: {
      const char *word = slot.list_type == LIST_CODES ? " codes" : slot.list_type == LIST_RUN_ENDS ? " runs" : " vars";
      out << word;
      const int32_t *v = static_cast<const int32_t *>(slot.u.list);
      for (int i = 0; i < slot.count; ++i) out << " " << v[i];
    }
  }
  out << "\n";
}

}  // namespace

std::string dump_tree(const ParseTree *tree, FakeDataSource &data) {
  std::ostringstream out;
  for (const StatementNode *node = tree; node != nullptr; node = node->next) {
    // The keyword is a fixed field of 8 characters, blank-padded, so it is copied by length and
    // then trimmed.
    std::string keyword(node->keyword, 8);
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    out << keyword;
    if (node == tree) {
      std::string flags;
      // Bits run from the high end of each byte: flag 11 is byte 1, mask 0x80 >> 3 = 0x10.
      for (int k = 0; k < PROC_FLAG_COUNT; ++k)
        if (node->proc_flags[k / 8] & (0x80 >> (k % 8))) flags += (flags.empty() ? "" : ",") + std::to_string(k);
      if (!flags.empty()) out << " flags " << flags;
      // Slot 0 of the first node counts the BY variables, and by_descending has one entry for
      // each.
      if (node->block[0].given) {
        out << " by";
        for (int i = 0; i < node->block[0].count; ++i) out << (node->by_descending[i] ? " d" : " a");
        if (node->by_notsorted) out << " notsorted";
      }
    }
    out << "\n";
    for (int i = 0; i < node->slot_count; ++i) dump_slot(out, i, node->block[i], data);
  }
  return out.str();
}

}  // namespace parser_test
