// Resolution of variable-list elements in data-set order, and numbered ranges.
// Every element must name at least one variable; one that names none is an error,
// like an unknown name.
#include "host/parser/variable_lists.h"

#include <cctype>

#include "host/messages/messages.h"
#include "host/parser/parser_messages.h"

namespace vekhost::parser {
namespace {

// Turns one element of a variable list into 1-based positions in the caller's variables vector and
// appends them to the caller's numbers. resolve_variable_element chooses the lookup by form; a
// numbered range first goes through expand_numbered_range, which needs no data set, and each
// generated name is then looked up like a single one. Names are compared through same_name, so
// case and trailing blanks don't count. A failure is logged where it is found and returns false
// with nothing appended, so the caller's list keeps only whole elements.
constexpr int kMaxSuffixDigits = 9;

// Splits "item12" into "item" and "12"; false without trailing digits.
bool split_numbered(const std::string &name, std::string *prefix, std::string *digits) {
  // Walks back over the trailing digits, leaving end at the length of the prefix: 4 for "item12".
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  // Refuses a name without a number, one that is digits throughout, and one with ten or more
  // trailing digits. The limit keeps the number at 999999999 or less, which std::stol can hold
  // even where long has 32 bits.
  if (end == name.size() || end == 0 || name.size() - end > size_t(kMaxSuffixDigits)) return false;
  *prefix = name.substr(0, end);
  *digits = name.substr(end);
  return true;
}

// Returns the 1-based position of the first match, which leaves 0 free to mean not found.
int find_variable(const std::vector<VariableEntry> &variables, const std::string &name) {
  for (size_t i = 0; i < variables.size(); ++i)
    if (same_name(variables[i].name, name)) return int(i) + 1;
  return 0;
}

// Returns false in every case, so that a caller can log and fail in one return statement.
bool report_unknown(const NameRef &name, const std::string &data_set) {
  log_message(HOST_CATALOGUE_PARSER, MSG_UNKNOWN_VARIABLE, name.line, name.column, int(name.text.size()),
              name.text.c_str(), int(data_set.size()), data_set.c_str());
  return false;
}

}  // namespace

// The views are local copies, so trimming them leaves the caller's text alone; "Age  " equals
// "AGE". The casts to unsigned char matter because std::toupper is undefined for negative char
// values.
bool same_name(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool expand_numbered_range(const NameRef &first, const NameRef &last, std::vector<std::string> *names) {
  std::string prefix1, digits1, prefix2, digits2;
  // Prefixes are compared without regard to case, so X1-x3 is a range, while x1-y3 is not.
  if (!split_numbered(first.text, &prefix1, &digits1) || !split_numbered(last.text, &prefix2, &digits2) ||
      !same_name(prefix1, prefix2)) {
    log_message(HOST_CATALOGUE_PARSER, MSG_NOT_A_RANGE, first.line, first.column, int(first.text.size()),
                first.text.c_str(), int(last.text.size()), last.text.c_str());
    return false;
  }
  long low = std::stol(digits1), high = std::stol(digits2);
  // Equal ends are accepted and give a single name.
  if (low > high) {
    log_message(HOST_CATALOGUE_PARSER, MSG_RANGE_REVERSED, first.line, first.column, int(first.text.size()),
                first.text.c_str(), int(last.text.size()), last.text.c_str());
    return false;
  }
  // A leading zero fixes the width of every number in the range (q08-q11).
  size_t width = digits1.size() > 1 && digits1[0] == '0' ? digits1.size() : 0;
  for (long k = low; k <= high; ++k) {
    std::string digits = std::to_string(k);
    // For q08-q11 the width is 2, so 8 becomes "08" and 11 stays as it is. For x9-x11 the width is
    // 0 and nothing is padded. Numbers longer than the width are never cut.
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    // Generated names take the spelling of the first name's prefix: X1-x3 gives X1, X2 and X3.
    names->push_back(prefix1 + digits);
  }
  return true;
}

bool resolve_variable_element(int form, const std::vector<NameRef> &names, const NameRef &at,
                              const std::vector<VariableEntry> &variables, const std::string &data_set,
                              std::vector<int> *numbers) {
  // Depends on the order of the VariableForm values: the forms from 2 to 5 take two names, and
  // those after VAR_FORM_PREFIX take none. The check below lets the cases index names[0] and
  // names[1] without testing again.
  const size_t wanted = form == VAR_FORM_NAME || form == VAR_FORM_PREFIX ? 1 : form <= VAR_FORM_CHARACTER_RANGE ? 2 : 0;
  if (names.size() != wanted) {
    log_message(HOST_CATALOGUE_PARSER, MSG_INTERNAL, "variable element without its names");
    return false;
  }
  switch (form) {
    case VAR_FORM_NAME: {
      int number = find_variable(variables, names[0].text);
      if (number == 0) return report_unknown(names[0], data_set);
      numbers->push_back(number);
      return true;
    }
    case VAR_FORM_NUMBERED: {
      std::vector<std::string> expanded;
      if (!expand_numbered_range(names[0], names[1], &expanded)) return false;
      // Collected apart from numbers, so that a name missing halfway through the range leaves the
      // caller's list unchanged.
      std::vector<int> found;
      for (const std::string &name : expanded) {
        int number = find_variable(variables, name);
        // The message shows the generated name, such as x2 of x1-x3, at the position of the
        // range's first name, since x2 has no place of its own in the source.
        if (number == 0) return report_unknown({name, names[0].line, names[0].column}, data_set);
        found.push_back(number);
      }
      numbers->insert(numbers->end(), found.begin(), found.end());
      return true;
    }
    case VAR_FORM_POSITIONAL:
    case VAR_FORM_NUMERIC_RANGE:
    case VAR_FORM_CHARACTER_RANGE: {
      int first = find_variable(variables, names[0].text);
      if (first == 0) return report_unknown(names[0], data_set);
      int last = find_variable(variables, names[1].text);
      if (last == 0) return report_unknown(names[1], data_set);
      // Compares positions in the data set, not the spelling of the names; the same variable at
      // both ends is a range of one.
      if (first > last) {
        log_message(HOST_CATALOGUE_PARSER, MSG_POSITION_REVERSED, names[0].line, names[0].column,
                    int(data_set.size()), data_set.c_str(), int(names[0].text.size()), names[0].text.c_str(),
                    int(names[1].text.size()), names[1].text.c_str());
        return false;
      }
      // Type 0 means no filter, as the positional form takes every variable between the ends.
      const int type = form == VAR_FORM_NUMERIC_RANGE ? HOST_VAR_NUMERIC
                       : form == VAR_FORM_CHARACTER_RANGE ? HOST_VAR_CHARACTER : 0;
      // numbers may already hold earlier elements, so an empty result shows as an unchanged size,
      // not as an empty vector.
      size_t before = numbers->size();
      for (int k = first; k <= last; ++k)
        if (type == 0 || variables[size_t(k) - 1].type == type) numbers->push_back(k);
      // Only the typed forms can get here: with first <= last, the positional form has appended at
      // least one number.
      if (numbers->size() == before) {
        const char *word = type == HOST_VAR_NUMERIC ? "numeric" : "character";
        log_message(HOST_CATALOGUE_PARSER, MSG_TYPE_IN_RANGE, names[0].line, names[0].column, int(data_set.size()),
                    data_set.c_str(), int(names[0].text.size()), names[0].text.c_str(), int(names[1].text.size()),
                    names[1].text.c_str(), word);
        return false;
      }
      return true;
    }
    case VAR_FORM_PREFIX: {
      const std::string &prefix = names[0].text;
      size_t before = numbers->size();
      // Compares just the leading characters, so the prefix "inc" takes both INCOME and a variable
      // named Inc.
      for (size_t i = 0; i < variables.size(); ++i)
        if (variables[i].name.size() >= prefix.size() && same_name(variables[i].name.substr(0, prefix.size()), prefix))
          numbers->push_back(int(i) + 1);
      if (numbers->size() == before) {
        log_message(HOST_CATALOGUE_PARSER, MSG_NO_PREFIX_MATCH, names[0].line, names[0].column, int(data_set.size()),
                    data_set.c_str(), int(prefix.size()), prefix.c_str());
        return false;
      }
      return true;
    }
    case VAR_FORM_ALL_NUMERIC:
    case VAR_FORM_ALL_CHARACTER:
    case VAR_FORM_ALL: {
      const int type = form == VAR_FORM_ALL_NUMERIC ? HOST_VAR_NUMERIC
                       : form == VAR_FORM_ALL_CHARACTER ? HOST_VAR_CHARACTER : 0;
      size_t before = numbers->size();
      for (size_t i = 0; i < variables.size(); ++i)
        if (type == 0 || variables[i].type == type) numbers->push_back(int(i) + 1);
      // For VAR_FORM_ALL this happens only when there are no variables at all.
      if (numbers->size() == before) {
        const char *word = type == HOST_VAR_NUMERIC ? "numeric" : type == HOST_VAR_CHARACTER ? "character" : "";
        log_message(HOST_CATALOGUE_PARSER, MSG_NO_VARIABLE_OF_TYPE, at.line, at.column, int(data_set.size()),
                    data_set.c_str(), word);
        return false;
      }
      return true;
    }
    default:
      log_message(HOST_CATALOGUE_PARSER, MSG_INTERNAL, "unknown variable-list form");
      return false;
  }
}

}  // namespace vekhost::parser
