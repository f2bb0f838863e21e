// Forming the levels of one BY group: the observations are read once through the
// procedure's reader; in the same pass each level variable's formatted text picks
// its candidate level, observations without a requested bad bit count towards its
// frequency, and each observation gets its status bits. Candidates that only
// unusable observations carry are dropped, so every level has a frequency of 1 or
// more; the survivors are ordered by the variable's response order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "host/levels/levels_instance.h"
#include "host/messages/messages.h"

namespace vekhost::levels {
namespace {

// form_group_levels drives the work for one group. read_group first copies all rows into
// instance.rows; a loop over them then works out each row's status and count and ties the row to
// one Candidate per level variable. Candidates with a frequency are sorted by order_levels and
// laid out by publish_levels in the arrays that the variable's record points to. Rows refer to
// candidates by pointer until publish_levels has numbered them, so the row levels can only be
// filled in afterwards. A missing number is a NaN throughout.
constexpr int64_t kChunkRows = 256;
constexpr int kTextCapacity = 512;

constexpr int kLevelsCatalogue = 154;
enum { MSG_FREQ_BEYOND_COUNTS = 1, MSG_WEIGHT_NOT_FINITE = 2 };
constexpr double kLargestFrequency = LEVELS_LARGEST_FREQUENCY;

// One distinct formatted text of a variable. It is created by the first row that shows the text,
// even an unusable one, and counts as a level only once its frequency is above 0.
struct Candidate {
  std::string text;      // blank-padded to the text width
  std::string internal;  // smallest stored text (character variables)
  double value = 0;      // smallest value (numeric variables)
  int64_t frequency = 0;  // observations, each counted by its FREQ value when there is one
  // Row index of the first usable observation, which gives the data order; -1 until there is one.
  int64_t first_counted = -1;
  // Set by publish_levels; a dropped candidate keeps -1, and so do its rows.
  int level = -1;
};

// Copies the bytes because a row is a plain byte buffer in which the offset need not be aligned
// for a double.
double number_at(const unsigned char *row, int offset) {
  double value = 0;
  std::memcpy(&value, row + offset, sizeof value);
  return value;
}

// NUL bytes count as blanks, so a zero-filled character value is missing too.
bool blank(const unsigned char *bytes, int length) {
  for (int i = 0; i < length; ++i)
    if (bytes[i] != ' ' && bytes[i] != 0) return false;
  return true;
}

// What one observation adds to the frequency of its levels: its FREQ value, cut to
// a whole number, when a FREQ variable is registered; otherwise 1. An unusable
// FREQ value adds nothing.
int64_t observation_count(const Instance &instance, const unsigned char *row) {
  for (const Variable &variable : instance.variables) {
    // The first numeric FREQ variable decides the count.
    if (variable.role != ROLE_FREQ || variable.type != HOST_VAR_NUMERIC) continue;
    const double value = number_at(row, variable.offset);
    // Written as negated tests so that a NaN fails them and counts 0. A value of 2.7 counts 2, and
    // 0.5 counts 0.
    if (!(value >= 1) || !(value <= kLargestFrequency)) return 0;
    return static_cast<int64_t>(std::floor(value));
  }
  return 1;
}

// Observations whose FREQ or WEIGHT value is a number no count or sum can use
// (beyond the missing and nonpositive values, which are unusable without a word).
struct BeyondRange {
  int64_t frequencies = 0;
  int64_t weights = 0;
};

// Gathers all the bad bits of a row, whether or not a variable asks for them; form_group_levels
// later masks them with each variable's request_flags. Values out of range are only tallied here,
// so that the log gets one message for the group and not one per row.
int observation_status(Instance &instance, const unsigned char *row, BeyondRange *beyond) {
  int status = 0;
  for (const Variable &variable : instance.variables) {
    if (variable.type != HOST_VAR_NUMERIC) {
      if (variable.role == ROLE_GROUP && blank(row + variable.offset, variable.storage_width)) status |= OBS_BAD_GROUP;
      continue;
    }
    const double value = number_at(row, variable.offset);
    const bool missing = value != value;
    // A zero weight is bad, whereas the FREQ test below lets 0 pass without a bit. Such a row is
    // still left out of the levels, because its observation_count is 0.
    if (variable.role == ROLE_WEIGHT && (missing || value <= 0)) status |= OBS_BAD_WEIGHT;
    if (variable.role == ROLE_WEIGHT && std::isinf(value)) {
      status |= OBS_BAD_WEIGHT;
      ++beyond->weights;
    }
    if (variable.role == ROLE_FREQ && (missing || value < 0)) status |= OBS_BAD_FREQ;
    if (variable.role == ROLE_FREQ && (std::isinf(value) || value > kLargestFrequency)) {
      status |= OBS_BAD_FREQ;
      ++beyond->frequencies;
    }
    if (variable.role == ROLE_GROUP && missing) status |= OBS_BAD_GROUP;
  }
  return status;
}

void report_beyond_range(const Instance &instance, const BeyondRange &beyond) {
  for (const Variable &variable : instance.variables) {
    const int length = static_cast<int>(variable.name.size());
    // The tallies are 64-bit but the message takes ints, so they are capped at INT32_MAX.
    if (variable.role == ROLE_FREQ && beyond.frequencies > 0)
      log_message(kLevelsCatalogue, MSG_FREQ_BEYOND_COUNTS, length, variable.name.c_str(),
                  static_cast<int>(kLargestFrequency), static_cast<int>(std::min<int64_t>(beyond.frequencies, INT32_MAX)));
    if (variable.role == ROLE_WEIGHT && beyond.weights > 0)
      log_message(kLevelsCatalogue, MSG_WEIGHT_NOT_FINITE, length, variable.name.c_str(),
                  static_cast<int>(std::min<int64_t>(beyond.weights, INT32_MAX)));
  }
}

// Formatted text of one value through the variable's handle, or through the
// module's own reading of its format; -1 when the value is missing.
int format_value(const Instance &instance, const Variable &variable, const unsigned char *value, char *out) {
  const FormatEntry *entries = static_cast<const FormatEntry *>(instance.creation.format_entries);
  const ValueFormatHandle *handle = nullptr;
  // A format index below 0 means no handle, and the text is then made from variable.spec.
  if (entries != nullptr && entries[0].handles != nullptr && variable.format_index >= 0)
    handle = entries[0].handles[variable.format_index];
  if (handle != nullptr) return handle->format_value(handle, value, variable.storage_width, out, kTextCapacity);
  std::string text;
  if (variable.type == HOST_VAR_CHARACTER) {
    text = valueform::character_text(
        variable.spec, std::string_view(reinterpret_cast<const char *>(value), static_cast<size_t>(variable.storage_width)));
    // An empty character text is treated as missing and gives no level.
    if (text.empty()) return -1;
  } else {
    const double number = number_at(value, 0);
    if (number != number) return -1;
    text = valueform::number_text(variable.spec, number);
  }
  const int n = std::min(static_cast<int>(text.size()), kTextCapacity);
  std::memcpy(out, text.data(), static_cast<size_t>(n));
  return n;
}

// Reads the group in chunks of up to 256 rows. The reader overwrites count with the number of rows
// it delivered, and a nonzero result ends the group. Rows that come with that last result are
// kept: 256, 256 and then 100 with a nonzero result make 612 rows.
int read_group(Instance &instance) {
  const int64_t stride = instance.stride();
  instance.rows.clear();
  instance.row_count = 0;
  int64_t count = -1;  // asks the reader to start at the group's first observation
  while (true) {
    // Makes room for a full chunk after the rows kept so far. The resize may move the buffer, so
    // the destination is worked out again on each turn.
    instance.rows.resize(static_cast<size_t>((instance.row_count + kChunkRows) * stride));
    unsigned char *destination = instance.rows.data() + instance.row_count * stride;
    const int result = instance.callbacks.read_observations(&instance.api, destination, &count, kChunkRows,
                                                            static_cast<int>(stride));
    // A count outside 0 to 256 is an error; this also catches a first call that leaves the -1 in
    // place.
    if (count < 0 || count > kChunkRows) return LEVELS_STATUS_FEED_FAILED;
    instance.row_count += count;
    if (result != 0) break;
    // From the second call on, 0 asks the reader to carry on where it stopped.
    count = 0;
  }
  // Cuts off the unused part of the last chunk.
  instance.rows.resize(static_cast<size_t>(instance.row_count * stride));
  return 0;
}

// Numeric levels compare by their smallest value and not by their text, so 9 comes before 10
// although "10" sorts before "9" as text.
bool before_in_formatted_order(const Variable &variable, const Candidate &a, const Candidate &b) {
  if (variable.type == HOST_VAR_NUMERIC) return a.value < b.value;
  return a.text < b.text;
}

void order_levels(const Variable &variable, std::vector<Candidate *> &levels) {
  auto by_data = [](const Candidate *a, const Candidate *b) { return a->first_counted < b->first_counted; };
  // Sets the data order first, so that the stable sorts below leave ties in it. A row belongs to
  // one candidate per variable, so no two candidates here share a first_counted and the plain sort
  // has no ties.
  std::sort(levels.begin(), levels.end(), by_data);
  switch (variable.response_order) {
    case RORDER_FORMATTED:
      std::stable_sort(levels.begin(), levels.end(), [&](const Candidate *a, const Candidate *b) {
        return before_in_formatted_order(variable, *a, *b);
      });
      break;
    case RORDER_INTERNAL:
      std::stable_sort(levels.begin(), levels.end(), [&](const Candidate *a, const Candidate *b) {
        return variable.type == HOST_VAR_NUMERIC ? a->value < b->value : a->internal < b->internal;
      });
      break;
    case RORDER_FREQ:
      // Ties keep the formatted order.
      std::stable_sort(levels.begin(), levels.end(), [&](const Candidate *a, const Candidate *b) {
        return before_in_formatted_order(variable, *a, *b);
      });
      // The second stable sort goes by frequency, highest first, and keeps the order just made
      // among equals.
      std::stable_sort(levels.begin(), levels.end(),
                       [](const Candidate *a, const Candidate *b) { return a->frequency > b->frequency; });
      break;
    default:
      break;
  }
  // Reverses the finished order, ties included: by frequency, the rarest level then comes first.
  if (variable.descending) std::reverse(levels.begin(), levels.end());
}

// Numbers the levels and copies them into the variable's parallel arrays, where index k is the
// same level in each one. The record only borrows those arrays, so its pointers have to be set
// after the last resize and hold until the next group is formed.
void publish_levels(Variable &variable, const std::vector<Candidate *> &levels) {
  const size_t count = levels.size();
  const size_t width = static_cast<size_t>(variable.text_width);
  variable.texts.assign(count * width, ' ');
  variable.values.assign(count, 0.0);
  variable.positions.resize(count);
  variable.frequencies.resize(count);
  for (size_t k = 0; k < count; ++k) {
    levels[k]->level = static_cast<int>(k);
    // Each text was padded or cut to text_width when its key was made, so exactly width bytes are
    // there to copy; the slots carry no terminator.
    std::memcpy(variable.texts.data() + k * width, levels[k]->text.data(), width);
    variable.values[k] = levels[k]->value;
    variable.positions[k] = static_cast<int>(k);  // texts are kept in level order
    variable.frequencies[k] = levels[k]->frequency;
  }
  variable.record.level_count = static_cast<int>(count);
  variable.record.text_area = variable.texts.data();
  variable.record.values = variable.values.data();
  variable.record.positions = variable.positions.data();
  variable.record.frequencies = variable.frequencies.data();
}

}  // namespace

// Returns 0, or a status when there is no reader or when reading fails. A group without rows is
// not an error: every level variable then gets 0 levels.
int form_group_levels(Instance &instance) {
  if (instance.callbacks.read_observations == nullptr) return LEVELS_STATUS_NO_FEED;
  if (const int status = read_group(instance); status != 0) return status;

  const int64_t stride = instance.stride();
  std::vector<Variable *> level_variables;
  for (Variable &variable : instance.variables)
    if (variable.level_variable()) level_variables.push_back(&variable);
  // A deque keeps its elements in place when it grows at the back. by_text and row_candidates hold
  // pointers into it, which a vector would break.
  std::vector<std::deque<Candidate>> candidates(level_variables.size());
  std::vector<std::unordered_map<std::string, Candidate *>> by_text(level_variables.size());
  std::vector<std::vector<Candidate *>> row_candidates(level_variables.size());
  instance.row_status.assign(static_cast<size_t>(instance.row_count), 0);

  char text[kTextCapacity];
  BeyondRange beyond;
  for (int64_t r = 0; r < instance.row_count; ++r) {
    const unsigned char *row = instance.rows.data() + r * stride;
    const int status = observation_status(instance, row, &beyond);
    const int64_t count = observation_count(instance, row);
    instance.row_status[static_cast<size_t>(r)] = status;
    for (size_t v = 0; v < level_variables.size(); ++v) {
      const Variable &variable = *level_variables[v];
      const unsigned char *value = row + variable.offset;
      const int length = format_value(instance, variable, value, text);
      Candidate *candidate = nullptr;
      if (length >= 0) {
        std::string key(text, static_cast<size_t>(length));
        // Padding makes texts that differ only in trailing blanks one level. It also cuts: with a
        // text width of 3, "Yes" and "Yesterday" both have the key "Yes" and share a level.
        key.resize(static_cast<size_t>(variable.text_width), ' ');
        auto found = by_text[v].find(key);
        if (found == by_text[v].end()) {
          candidates[v].push_back(Candidate{key, {}, 0, 0, -1, -1});
          candidate = &candidates[v].back();
          by_text[v].emplace(std::move(key), candidate);
        } else {
          candidate = found->second;
        }
        // Only the bad bits this variable asked about shut the row out, so the same row can count
        // for one variable and not for another.
        if ((status & variable.request_flags) == 0 && count > 0) {
          const double number = variable.type == HOST_VAR_NUMERIC ? number_at(value, 0) : 0.0;
          const std::string stored(reinterpret_cast<const char *>(value), static_cast<size_t>(variable.storage_width));
          // The first usable row sets the values outright; taking the minimum with the initial 0
          // would leave 0 as the smallest of 5 and 7.
          if (candidate->frequency == 0) {
            candidate->first_counted = r;
            candidate->value = number;
            candidate->internal = stored;
          } else {
            candidate->value = std::min(candidate->value, number);
            candidate->internal = std::min(candidate->internal, stored);
          }
          // Compares against the room left before adding, so the sum stops at INT64_MAX instead of
          // overflowing.
          candidate->frequency = count > INT64_MAX - candidate->frequency ? INT64_MAX : candidate->frequency + count;
        }
      }
      // Added for every row, null when the value is missing, so that the index stays equal to the
      // row number.
      row_candidates[v].push_back(candidate);
    }
  }

  for (size_t v = 0; v < level_variables.size(); ++v) {
    Variable &variable = *level_variables[v];
    std::vector<Candidate *> levels;
    for (Candidate &candidate : candidates[v])
      if (candidate.frequency > 0) levels.push_back(&candidate);
    order_levels(variable, levels);
    publish_levels(variable, levels);
    variable.row_levels.resize(static_cast<size_t>(instance.row_count));
    for (int64_t r = 0; r < instance.row_count; ++r) {
      const Candidate *candidate = row_candidates[v][static_cast<size_t>(r)];
      // An unusable row still gets the number of its level when usable rows share its text; -1
      // stands for a missing value or a dropped level.
      variable.row_levels[static_cast<size_t>(r)] = candidate != nullptr ? candidate->level : -1;
    }
  }
  report_beyond_range(instance, beyond);
  // Set last, once the levels and row levels of every variable are in place.
  instance.group_ready = true;
  return 0;
}

}  // namespace vekhost::levels
