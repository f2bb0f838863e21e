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

constexpr int64_t kChunkRows = 4096;
constexpr int kTextCapacity = 512;

constexpr int kLevelsCatalogue = 154;
enum { MSG_FREQ_BEYOND_COUNTS = 1, MSG_WEIGHT_NOT_FINITE = 2 };
constexpr double kLargestFrequency = LEVELS_LARGEST_FREQUENCY;

struct Candidate {
  std::string text;      // blank-padded to the text width
  std::string internal;  // smallest stored text (character variables)
  double value = 0;      // smallest value (numeric variables)
  int64_t frequency = 0;  // observations, each counted by its FREQ value when there is one
  int64_t first_counted = -1;
  int level = -1;
};

double number_at(const unsigned char *row, int offset) {
  double value = 0;
  std::memcpy(&value, row + offset, sizeof value);
  return value;
}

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
    if (variable.role != ROLE_FREQ || variable.type != HOST_VAR_NUMERIC) continue;
    const double value = number_at(row, variable.offset);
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

int observation_status(Instance &instance, const unsigned char *row, BeyondRange *beyond) {
  int status = 0;
  for (const Variable &variable : instance.variables) {
    if (variable.type != HOST_VAR_NUMERIC) {
      if (variable.role == ROLE_GROUP && blank(row + variable.offset, variable.storage_width)) status |= OBS_BAD_GROUP;
      continue;
    }
    const double value = number_at(row, variable.offset);
    const bool missing = value != value;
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
  if (entries != nullptr && entries[0].handles != nullptr && variable.format_index >= 0)
    handle = entries[0].handles[variable.format_index];
  if (handle != nullptr) return handle->format_value(handle, value, variable.storage_width, out, kTextCapacity);
  std::string text;
  if (variable.type == HOST_VAR_CHARACTER) {
    text = valueform::character_text(
        variable.spec, std::string_view(reinterpret_cast<const char *>(value), static_cast<size_t>(variable.storage_width)));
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

bool before_in_formatted_order(const Variable &variable, const Candidate &a, const Candidate &b) {
  if (variable.type == HOST_VAR_NUMERIC) return a.value < b.value;
  return a.text < b.text;
}

void order_levels(const Variable &variable, std::vector<Candidate *> &levels) {
  auto by_data = [](const Candidate *a, const Candidate *b) { return a->first_counted < b->first_counted; };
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
      std::stable_sort(levels.begin(), levels.end(),
                       [](const Candidate *a, const Candidate *b) { return a->frequency > b->frequency; });
      break;
    default:
      break;
  }
  if (variable.descending) std::reverse(levels.begin(), levels.end());
}

void publish_levels(Variable &variable, const std::vector<Candidate *> &levels) {
  const size_t count = levels.size();
  const size_t width = static_cast<size_t>(variable.text_width);
  variable.texts.assign(count * width, ' ');
  variable.values.assign(count, 0.0);
  variable.positions.resize(count);
  variable.frequencies.resize(count);
  for (size_t k = 0; k < count; ++k) {
    levels[k]->level = static_cast<int>(k);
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


// What the counted observations of one stored value add to its level.
struct RawCount {
  int64_t frequency = 0;
  int64_t first_counted = -1;
};

// The candidate levels of one variable: a formatted text per distinct stored value
// (formatted once, however many observations carry it) and the candidate it picks.
struct VariableLevels {
  std::deque<Candidate> candidates;
  std::unordered_map<std::string, Candidate *> by_text;
  std::vector<Candidate *> raw_candidate;  // per stored value; null when missing
  std::vector<RawCount> raw_counts;
  uint32_t last_code = TextTable::kFull;  // the previous observation's value, looked up first
  std::string last_bytes;
  uint64_t last_number_bits = 0;
};

uint32_t code_value(const Instance &instance, Variable &variable, VariableLevels &levels, const unsigned char *value,
                    char *text) {
  const std::string_view bytes(reinterpret_cast<const char *>(value), static_cast<size_t>(variable.storage_width));
  const bool numeric = variable.type == HOST_VAR_NUMERIC;
  uint64_t bits = 0;
  if (numeric) std::memcpy(&bits, value, sizeof bits);
  if (levels.last_code != TextTable::kFull && (numeric ? bits == levels.last_number_bits : bytes == levels.last_bytes))
    return levels.last_code;
  const size_t known = variable.raw_values.size();
  const uint32_t code = variable.raw_values.code_of(bytes);
  levels.last_code = code;
  if (numeric) {
    levels.last_number_bits = bits;
  } else {
    levels.last_bytes.assign(bytes);
  }
  if (code < known) return code;
  variable.raw_numbers.push_back(variable.type == HOST_VAR_NUMERIC ? number_at(value, 0) : 0.0);
  levels.raw_counts.emplace_back();
  const int length = format_value(instance, variable, value, text);
  Candidate *candidate = nullptr;
  if (length >= 0) {
    std::string key(text, static_cast<size_t>(length));
    key.resize(static_cast<size_t>(variable.text_width), ' ');
    auto found = levels.by_text.find(key);
    if (found == levels.by_text.end()) {
      levels.candidates.push_back(Candidate{key, {}, 0, 0, -1, -1});
      candidate = &levels.candidates.back();
      levels.by_text.emplace(std::move(key), candidate);
    } else {
      candidate = found->second;
    }
  }
  levels.raw_candidate.push_back(candidate);
  return code;
}

// A candidate's counts from its stored values, taken in the order of their first
// counted observation: the result of counting observation by observation.
void count_candidates(const Variable &variable, VariableLevels &levels) {
  std::vector<uint32_t> order;
  for (uint32_t code = 0; code < levels.raw_counts.size(); ++code)
    if (levels.raw_candidate[code] != nullptr && levels.raw_counts[code].frequency > 0) order.push_back(code);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return levels.raw_counts[a].first_counted < levels.raw_counts[b].first_counted;
  });
  for (const uint32_t code : order) {
    Candidate *candidate = levels.raw_candidate[code];
    const RawCount &count = levels.raw_counts[code];
    const double number = variable.raw_numbers[code];
    const std::string_view bytes = variable.raw_values.text(code);
    if (candidate->frequency == 0) {
      candidate->first_counted = count.first_counted;
      candidate->value = number;
      candidate->internal.assign(bytes);
    } else {
      candidate->value = std::min(candidate->value, number);
      if (bytes < std::string_view(candidate->internal)) candidate->internal.assign(bytes);
    }
    candidate->frequency =
        count.frequency > INT64_MAX - candidate->frequency ? INT64_MAX : candidate->frequency + count.frequency;
  }
}

}  // namespace

int form_group_levels(Instance &instance) {
  if (instance.callbacks.read_observations == nullptr) return LEVELS_STATUS_NO_FEED;
  const int64_t stride = instance.stride();
  std::vector<Variable *> level_variables;
  std::vector<Variable *> kept_values;
  for (Variable &variable : instance.variables) {
    if (variable.level_variable()) {
      level_variables.push_back(&variable);
    } else if (variable.type == HOST_VAR_NUMERIC) {
      kept_values.push_back(&variable);
    }
  }
  std::vector<VariableLevels> levels(level_variables.size());
  instance.row_status.clear();
  instance.row_count = 0;

  // The group's observations come through the reader a batch at a time; each batch
  // is coded before the next is read.
  std::vector<unsigned char> batch(static_cast<size_t>(kChunkRows * stride));
  char text[kTextCapacity];
  BeyondRange beyond;
  int64_t count = -1;  // asks the reader to start at the group's first observation
  for (bool more = true; more;) {
    const int result = instance.callbacks.read_observations(&instance.api, batch.data(), &count, kChunkRows,
                                                            static_cast<int>(stride));
    if (count < 0 || count > kChunkRows) return LEVELS_STATUS_FEED_FAILED;
    more = result == 0;
    for (int64_t b = 0; b < count; ++b) {
      const int64_t r = instance.row_count++;
      const unsigned char *row = batch.data() + b * stride;
      const int status = observation_status(instance, row, &beyond);
      const int64_t weight = observation_count(instance, row);
      instance.row_status.push_back(static_cast<uint16_t>(status));
      for (Variable *variable : kept_values) variable->row_values.push_back(number_at(row, variable->offset));
      for (size_t v = 0; v < level_variables.size(); ++v) {
        Variable &variable = *level_variables[v];
        const uint32_t code = code_value(instance, variable, levels[v], row + variable.offset, text);
        variable.row_codes.push(code);
        if ((status & variable.request_flags) == 0 && weight > 0) {
          RawCount &counted = levels[v].raw_counts[code];
          if (counted.first_counted < 0) counted.first_counted = r;
          counted.frequency = weight > INT64_MAX - counted.frequency ? INT64_MAX : counted.frequency + weight;
        }
      }
    }
    count = 0;
  }

  for (size_t v = 0; v < level_variables.size(); ++v) {
    Variable &variable = *level_variables[v];
    count_candidates(variable, levels[v]);
    std::vector<Candidate *> ordered;
    for (Candidate &candidate : levels[v].candidates)
      if (candidate.frequency > 0) ordered.push_back(&candidate);
    order_levels(variable, ordered);
    publish_levels(variable, ordered);
    variable.raw_levels.resize(levels[v].raw_candidate.size());
    for (size_t code = 0; code < levels[v].raw_candidate.size(); ++code) {
      const Candidate *candidate = levels[v].raw_candidate[code];
      variable.raw_levels[code] = candidate != nullptr ? candidate->level : -1;
    }
  }
  report_beyond_range(instance, beyond);
  instance.group_ready = true;
  return 0;
}

}  // namespace vekhost::levels
