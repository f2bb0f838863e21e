// Forming the levels of one BY group: the observations are read once through the
// procedure's reader (as codes of the data set's own where it keeps them, each
// code standing for one stored value); in the same pass each level variable's
// formatted text picks its candidate level, observations without a requested bad
// bit count towards its frequency (when every observation counts once, through a
// tally of the codes by ranges of rows once all are read), and each observation
// gets its status bits.
// Candidates that only unusable observations carry are dropped, so every level has
// a frequency of 1 or more; the survivors are ordered by the variable's response
// order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "host/levels/levels_instance.h"
#include "host/messages/messages.h"
#include "host/modules/pool_tasks.h"

namespace vekhost::levels {
namespace {

// Observations are read this many at a time at first, then twice as many a batch
// up to this many bytes of them (or this many rows, if more).
constexpr int64_t kChunkRows = 4096;
constexpr int64_t kBatchBytes = int64_t{4} << 20;
// A batch of fewer values (observations x level variables) is coded on the calling thread.
constexpr int64_t kParallelValues = 65536;
constexpr int kTextCapacity = 512;
// A batch of observations that all count once is tallied per code while its
// variable has at most this many distinct values.
constexpr size_t kTalliedCodes = 64;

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
// a whole number, when a FREQ variable is registered (`freq`); otherwise 1. An
// unusable FREQ value adds nothing.
int64_t observation_count(const Variable *freq, const unsigned char *row) {
  if (freq == nullptr) return 1;
  const double value = number_at(row, freq->offset);
  if (!(value >= 1) || !(value <= kLargestFrequency)) return 0;
  return static_cast<int64_t>(std::floor(value));
}

// Observations whose FREQ or WEIGHT value is a number no count or sum can use
// (beyond the missing and nonpositive values, which are unusable without a word).
struct BeyondRange {
  int64_t frequencies = 0;
  int64_t weights = 0;
};

// The status bits of one observation from its GROUP, WEIGHT and FREQ values (the
// variables that give any).
int observation_status(const std::vector<const Variable *> &status_variables, const unsigned char *row,
                       BeyondRange *beyond) {
  int status = 0;
  for (const Variable *variable : status_variables) {
    if (variable->type != HOST_VAR_NUMERIC) {
      if (blank(row + variable->offset, variable->storage_width)) status |= OBS_BAD_GROUP;
      continue;
    }
    const double value = number_at(row, variable->offset);
    const bool missing = value != value;
    if (variable->role == ROLE_WEIGHT && (missing || value <= 0)) status |= OBS_BAD_WEIGHT;
    if (variable->role == ROLE_WEIGHT && std::isinf(value)) {
      status |= OBS_BAD_WEIGHT;
      ++beyond->weights;
    }
    if (variable->role == ROLE_FREQ && (missing || value < 0)) status |= OBS_BAD_FREQ;
    if (variable->role == ROLE_FREQ && (std::isinf(value) || value > kLargestFrequency)) {
      status |= OBS_BAD_FREQ;
      ++beyond->frequencies;
    }
    if (variable->role == ROLE_GROUP && missing) status |= OBS_BAD_GROUP;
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


// What the counted observations of one stored value add to its level.
struct RawCount {
  int64_t frequency = 0;
  int64_t first_counted = -1;
};

// Numeric stored values are cached per variable in 2^kCacheBits slots picked by
// their bits' hash.
constexpr int kCacheBits = 4;

// The candidate levels of one variable: a formatted text per distinct stored value
// (formatted once, however many observations carry it) and the candidate it picks.
struct VariableLevels {
  std::deque<Candidate> candidates;
  std::unordered_map<std::string, Candidate *> by_text;
  std::vector<Candidate *> raw_candidate;  // per stored value formatted so far; null when missing
  std::vector<RawCount> raw_counts;
  uint64_t cached_bits[1 << kCacheBits] = {};
  uint32_t cached_codes[1 << kCacheBits] = {};
  bool cache_filled = false;
  uint32_t last_code = TextTable::kFull;  // the previous observation's text, looked up first
  std::string last_bytes;
  // Per code of a coded batch: its code here, its first observation when its value
  // is new here, and the new ones in the order of their first observations.
  std::vector<uint32_t> coded_map;
  std::vector<int64_t> coded_first;
  std::vector<uint32_t> coded_order;
};

// The code of one stored value, added (without its text) when new.
__attribute__((noinline)) uint32_t code_value(Variable &variable, VariableLevels &levels, const unsigned char *value) {
  const std::string_view bytes(reinterpret_cast<const char *>(value), static_cast<size_t>(variable.storage_width));
  uint32_t code;
  if (variable.type == HOST_VAR_NUMERIC) {
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    const size_t slot = static_cast<size_t>((bits * 0x9e3779b97f4a7c15ull) >> (64 - kCacheBits));
    if (levels.cached_bits[slot] == bits && levels.cache_filled) return levels.cached_codes[slot];
    code = variable.raw_values.code_of(bytes);
    if (!levels.cache_filled) {
      // Every slot holds the first value, so that every slot always holds a value and its code.
      for (int k = 0; k < (1 << kCacheBits); ++k) {
        levels.cached_bits[k] = bits;
        levels.cached_codes[k] = code;
      }
      levels.cache_filled = true;
    }
    levels.cached_bits[slot] = bits;
    levels.cached_codes[slot] = code;
  } else {
    if (levels.last_code != TextTable::kFull && bytes == levels.last_bytes) return levels.last_code;
    code = variable.raw_values.code_of(bytes);
    levels.last_code = code;
    levels.last_bytes.assign(bytes);
  }
  if (code == levels.raw_counts.size()) {
    variable.raw_numbers.push_back(variable.type == HOST_VAR_NUMERIC ? number_at(value, 0) : 0.0);
    levels.raw_counts.emplace_back();
  }
  return code;
}

// The candidate of each stored value met since the last call, in code order.
void format_new_values(const Instance &instance, const Variable &variable, VariableLevels &levels, char *text) {
  for (uint32_t code = static_cast<uint32_t>(levels.raw_candidate.size()); code < variable.raw_values.size(); ++code) {
    const int length =
        format_value(instance, variable, reinterpret_cast<const unsigned char *>(variable.raw_values.text(code).data()), text);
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
  }
}

// One batch of observations as the feed delivered it, with what each adds to the
// frequencies and its status bits.
struct Batch {
  const unsigned char *rows = nullptr;
  int64_t stride = 0;
  int64_t count = 0;
  int64_t first_row = 0;  // of the group
  const int64_t *weights = nullptr;
  const uint16_t *status = nullptr;
  bool uniform = false;  // every observation counts once: weight 1, no status bit
  bool tallied_later = false;  // so do the group's others: its codes are tallied once it is read
  std::vector<Variable *> *variables = nullptr;
  std::vector<VariableLevels> *levels = nullptr;
  bool out_of_memory = false;
};

// The batch's values of one level variable coded and counted.
void code_variable(void *argument, int index) {
  auto *batch = static_cast<Batch *>(argument);
  Variable &variable = *(*batch->variables)[static_cast<size_t>(index)];
  VariableLevels &levels = (*batch->levels)[static_cast<size_t>(index)];
  // Nothing may leave a task on the pool.
  try {
    const auto n = static_cast<size_t>(batch->count);
    std::unique_ptr<uint32_t[]> codes(new uint32_t[n]);
    const unsigned char *value = batch->rows + variable.offset;
    if (variable.type == HOST_VAR_NUMERIC && n > 0) {
      // Numbers through the cache alone while it has them; the first value fills it.
      if (!levels.cache_filled) code_value(variable, levels, value);
      for (size_t b = 0; b < n; ++b, value += batch->stride) {
        uint64_t bits;
        std::memcpy(&bits, value, sizeof bits);
        const size_t slot = static_cast<size_t>((bits * 0x9e3779b97f4a7c15ull) >> (64 - kCacheBits));
        codes[b] = levels.cached_bits[slot] == bits ? levels.cached_codes[slot] : code_value(variable, levels, value);
      }
    } else {
      for (size_t b = 0; b < n; ++b, value += batch->stride) codes[b] = code_value(variable, levels, value);
    }
    variable.row_codes.append(codes.get(), n);
    if (batch->tallied_later) return;
    std::vector<RawCount> &counts = levels.raw_counts;
    if (batch->uniform && counts.size() <= kTalliedCodes) {
      // Every observation counts once: a tally per code, and the first row of a code
      // not counted before.
      int64_t tally[kTalliedCodes] = {};
      for (size_t b = 0; b < n; ++b) ++tally[codes[b]];
      for (uint32_t code = 0; code < counts.size(); ++code) {
        if (tally[code] == 0) continue;
        RawCount &counted = counts[code];
        if (counted.first_counted < 0)
          counted.first_counted = batch->first_row + (std::find(codes.get(), codes.get() + n, code) - codes.get());
        counted.frequency = tally[code] > INT64_MAX - counted.frequency ? INT64_MAX : counted.frequency + tally[code];
      }
      return;
    }
    for (int64_t b = 0; b < batch->count; ++b) {
      const int64_t weight = batch->weights[b];
      if (weight <= 0 || (batch->status[b] & variable.request_flags) != 0) continue;
      RawCount &counted = counts[codes[static_cast<size_t>(b)]];
      if (counted.first_counted < 0) counted.first_counted = batch->first_row + b;
      counted.frequency = weight > INT64_MAX - counted.frequency ? INT64_MAX : counted.frequency + weight;
    }
  } catch (const std::bad_alloc &) {
    batch->out_of_memory = true;
  }
}

// The set bits of `count` words, by the processor's own count where it has one.
__attribute__((target("popcnt"))) int64_t ones_by_instruction(const uint64_t *words, size_t count) {
  int64_t ones = 0;
  for (size_t w = 0; w < count; ++w) ones += __builtin_popcountll(words[w]);
  return ones;
}
int64_t ones_by_library(const uint64_t *words, size_t count) {
  int64_t ones = 0;
  for (size_t w = 0; w < count; ++w) ones += __builtin_popcountll(words[w]);
  return ones;
}
int64_t ones_in(const uint64_t *words, size_t count) {
  static const bool instruction = __builtin_cpu_supports("popcnt");
  return instruction ? ones_by_instruction(words, count) : ones_by_library(words, count);
}

// The codes of rows `begin` .. `begin + count - 1` of `words` (packed `bits` each,
// below `values`) counted per code into `tally`, and each counted code's first
// row from `begin` on into `first` (-1 when none): codes of one bit by popcounts
// and the first set and clear bits, others through runs of decoded codes (counted
// into four tallies in turn, so that repeated codes do not wait on each other's
// counts, when `spread` holds 4 x values; straight into `tally` when it is null).
void tally_codes(const uint64_t *words, int bits, size_t begin, int64_t count, size_t values, int64_t *tally,
                 int64_t *first, int64_t *spread) {
  std::fill(tally, tally + values, int64_t{0});
  std::fill(first, first + values, int64_t{-1});
  if (count <= 0) return;
  const auto end = begin + static_cast<size_t>(count);
  if (bits == 1) {
    // Bit b of word w stands for code number 64 w + b.
    const size_t first_word = begin / 64, last_word = (end - 1) / 64;
    auto in_range = [&](size_t w) {
      uint64_t mask = ~uint64_t{0};
      if (w == first_word) mask &= ~uint64_t{0} << (begin % 64);
      if (w == last_word && end % 64 != 0) mask &= ~uint64_t{0} >> (64 - end % 64);
      return mask;
    };
    for (size_t w = first_word; w <= last_word && (first[0] < 0 || (values > 1 && first[1] < 0)); ++w) {
      const uint64_t ones = words[w] & in_range(w), zeros = ~words[w] & in_range(w);
      if (values > 1 && ones != 0 && first[1] < 0) first[1] = static_cast<int64_t>(64 * w + __builtin_ctzll(ones) - begin);
      if (zeros != 0 && first[0] < 0) first[0] = static_cast<int64_t>(64 * w + __builtin_ctzll(zeros) - begin);
    }
    int64_t ones = __builtin_popcountll(words[first_word] & in_range(first_word));
    if (last_word > first_word) {
      ones += ones_in(words + first_word + 1, last_word - first_word - 1);
      ones += __builtin_popcountll(words[last_word] & in_range(last_word));
    }
    if (values > 1) tally[1] = ones;
    tally[0] = count - ones;
    return;
  }
  constexpr int64_t kRun = 1024;
  constexpr int kTallies = 4;
  uint32_t codes[kRun];
  if (spread != nullptr) std::fill(spread, spread + values * kTallies, int64_t{0});
  for (int64_t done = 0; done < count; done += kRun) {
    const int64_t n = std::min(kRun, count - done);
    CodeColumn::decode_packed(words, bits, begin + static_cast<size_t>(done), static_cast<size_t>(n), codes);
    if (spread == nullptr) {
      for (int64_t b = 0; b < n; ++b) ++tally[codes[b]];
      continue;
    }
    int64_t b = 0;
    for (; b + kTallies <= n; b += kTallies)
      for (int k = 0; k < kTallies; ++k) ++spread[codes[b + k] * kTallies + k];
    for (; b < n; ++b) ++spread[codes[b] * kTallies];
  }
  size_t unfound = 0;
  for (size_t code = 0; code < values; ++code) {
    if (spread != nullptr)
      for (int k = 0; k < kTallies; ++k) tally[code] += spread[code * kTallies + k];
    if (tally[code] > 0) ++unfound;
  }
  for (int64_t done = 0; done < count && unfound > 0; done += kRun) {
    const int64_t n = std::min(kRun, count - done);
    CodeColumn::decode_packed(words, bits, begin + static_cast<size_t>(done), static_cast<size_t>(n), codes);
    for (int64_t b = 0; b < n && unfound > 0; ++b)
      if (first[codes[b]] < 0) {
        first[codes[b]] = done + b;
        --unfound;
      }
  }
}

// The code here of one stored value already met, TextTable::kFull when it is new.
uint32_t known_code(Variable &variable, VariableLevels &levels, const unsigned char *value) {
  const std::string_view bytes(reinterpret_cast<const char *>(value), static_cast<size_t>(variable.storage_width));
  if (variable.type == HOST_VAR_NUMERIC) {
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    const size_t slot = static_cast<size_t>((bits * 0x9e3779b97f4a7c15ull) >> (64 - kCacheBits));
    if (levels.cache_filled && levels.cached_bits[slot] == bits) return levels.cached_codes[slot];
    const uint32_t code = variable.raw_values.code_of(bytes, variable.raw_values.size());
    if (code != TextTable::kFull && levels.cache_filled) {
      levels.cached_bits[slot] = bits;
      levels.cached_codes[slot] = code;
    }
    return code;
  }
  if (levels.last_code != TextTable::kFull && bytes == levels.last_bytes) return levels.last_code;
  return variable.raw_values.code_of(bytes, variable.raw_values.size());
}

// One batch of observations as the coded feed delivered it, appended to each
// level variable's codes before the next read: each code of the feed becomes the
// code of its stored value here, values new here taken in the order of their first
// observations in the batch. What they count is tallied once the group is read.
void append_coded(Variable &variable, VariableLevels &levels, const HostCodedColumn &column, int64_t count) {
  const auto values = static_cast<size_t>(column.value_count);
  const auto width = static_cast<size_t>(column.value_bytes);
  const auto *bytes = static_cast<const unsigned char *>(column.values);
  std::vector<uint32_t> &map = levels.coded_map;
  map.resize(values);
  size_t unknown = 0;
  for (size_t code = 0; code < values; ++code) {
    map[code] = known_code(variable, levels, bytes + code * width);
    if (map[code] == TextTable::kFull) ++unknown;
  }
  if (unknown > 0) {
    // The feed's table may hold values this batch does not carry: only those met
    // are added.
    std::vector<int64_t> &first = levels.coded_first;
    first.assign(values, -1);
    constexpr int64_t kRun = 1024;
    uint32_t codes[kRun];
    for (int64_t done = 0; done < count && unknown > 0; done += kRun) {
      const int64_t n = std::min(kRun, count - done);
      CodeColumn::decode_packed(column.code_words, column.code_bits,
                                static_cast<size_t>(column.first_code + done), static_cast<size_t>(n), codes);
      for (int64_t b = 0; b < n && unknown > 0; ++b)
        if (map[codes[b]] == TextTable::kFull && first[codes[b]] < 0) {
          first[codes[b]] = done + b;
          --unknown;
        }
    }
    std::vector<uint32_t> &order = levels.coded_order;
    order.clear();
    for (uint32_t code = 0; code < values; ++code)
      if (map[code] == TextTable::kFull && first[code] >= 0) order.push_back(code);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return first[a] < first[b]; });
    for (const uint32_t code : order) map[code] = code_value(variable, levels, bytes + code * width);
    for (uint32_t &here : map)
      if (here == TextTable::kFull) here = 0;  // not in the batch
  }
  bool unchanged = true;
  uint32_t largest = 0;
  for (size_t code = 0; code < values; ++code) {
    unchanged = unchanged && map[code] == code;
    largest = std::max(largest, map[code]);
  }
  variable.row_codes.append_packed(column.code_words, static_cast<size_t>(column.first_code), static_cast<size_t>(count),
                                   column.code_bits, unchanged ? nullptr : map.data(), values, largest);
}

// The level variables' codes readied for this many rows at least, then twice the
// rows in hand whenever a batch goes beyond; room is reserved for this many times
// that, so that codes are seldom moved. Fewer bytes than kPreparedOnPool are
// readied on the calling thread.
constexpr size_t kPreparedRows = size_t{1} << 16;
constexpr size_t kReservedGrowth = 4;
constexpr size_t kPreparedOnPool = size_t{1} << 18;

struct Preparation {
  std::vector<Variable *> *variables;
  size_t rows;
  bool out_of_memory = false;
};

void prepare_codes(void *argument, int index) {
  auto *preparation = static_cast<Preparation *>(argument);
  CodeColumn &codes = (*preparation->variables)[static_cast<size_t>(index)]->row_codes;
  try {
    const size_t rows = preparation->rows;
    if (codes.bytes() * 8 < rows * static_cast<size_t>(codes.bits())) codes.reserve(kReservedGrowth * rows);
    codes.prepare(rows);
  } catch (const std::bad_alloc &) {
    preparation->out_of_memory = true;
  }
}

// Readies every level variable's codes for `rows` rows: one task each, as their
// page faults cost more than the codes' copying. False when memory ran out.
bool prepare_group_codes(std::vector<Variable *> &variables, size_t rows) {
  Preparation preparation{&variables, rows};
  size_t bytes = 0;
  for (const Variable *variable : variables) bytes += rows * static_cast<size_t>(variable->row_codes.bits()) / 8;
  const int tasks = static_cast<int>(variables.size());
  if (bytes < kPreparedOnPool || !vekhost::run_tasks(tasks, prepare_codes, &preparation))
    for (int v = 0; v < tasks; ++v) prepare_codes(&preparation, v);
  return !preparation.out_of_memory;
}

// Rows a task tallies at least, and per distinct value of its variable; a
// variable of more values than kSpreadValues is tallied without spreading.
constexpr int64_t kTallyRows = int64_t{1} << 16;
constexpr int64_t kTallyRowsPerValue = 64;
constexpr size_t kSpreadValues = 1024;

// The scratch a range of a variable of `values` values takes: its tally, first
// rows and spread.
size_t tally_scratch(size_t values) { return (values <= kSpreadValues ? 6 : 2) * values; }

// Each level variable's codes of the group tallied when every observation counts
// once, a task to each range of rows of each variable; the ranges' tallies merged
// in row order.
struct GroupTally {
  struct Range {
    const Variable *variable;
    int64_t begin;
    int64_t count;
    size_t scratch;  // where its tally, first rows and spread start
  };
  std::vector<Range> ranges;
  std::vector<int64_t> scratch;
};

void tally_range(void *argument, int index) {
  auto *tally = static_cast<GroupTally *>(argument);
  const GroupTally::Range &range = tally->ranges[static_cast<size_t>(index)];
  const size_t values = range.variable->raw_values.size();
  int64_t *at = tally->scratch.data() + range.scratch;
  tally_codes(range.variable->row_codes.words(), range.variable->row_codes.bits(), static_cast<size_t>(range.begin),
              range.count, values, at, at + values, values <= kSpreadValues ? at + 2 * values : nullptr);
}

void tally_group(const std::vector<Variable *> &variables, std::vector<VariableLevels> &levels, int64_t rows) {
  GroupTally tally;
  size_t scratch = 0;
  for (const Variable *variable : variables) {
    const auto values = static_cast<int64_t>(variable->raw_values.size());
    // Whole words of codes to each range, so that its rows start a word.
    const int64_t span = (std::max(kTallyRows, kTallyRowsPerValue * values) + 63) / 64 * 64;
    for (int64_t begin = 0; begin < rows; begin += span) {
      tally.ranges.push_back(GroupTally::Range{variable, begin, std::min(span, rows - begin), scratch});
      scratch += tally_scratch(static_cast<size_t>(values));
    }
  }
  tally.scratch.resize(scratch);
  const int tasks = static_cast<int>(tally.ranges.size());
  if (rows * static_cast<int64_t>(variables.size()) < kParallelValues || !vekhost::run_tasks(tasks, tally_range, &tally))
    for (int t = 0; t < tasks; ++t) tally_range(&tally, t);
  size_t range = 0;
  for (size_t v = 0; v < variables.size(); ++v) {
    std::vector<RawCount> &counts = levels[v].raw_counts;
    const size_t values = counts.size();
    for (; range < tally.ranges.size() && tally.ranges[range].variable == variables[v]; ++range) {
      const int64_t *at = tally.scratch.data() + tally.ranges[range].scratch;
      for (size_t code = 0; code < values; ++code) {
        if (at[code] == 0) continue;
        RawCount &counted = counts[code];
        if (counted.first_counted < 0) counted.first_counted = tally.ranges[range].begin + at[values + code];
        counted.frequency += at[code];
      }
    }
  }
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
  std::vector<const Variable *> status_variables;
  const Variable *freq = nullptr;
  for (Variable &variable : instance.variables) {
    if (variable.level_variable()) {
      level_variables.push_back(&variable);
    } else if (variable.type == HOST_VAR_NUMERIC) {
      kept_values.push_back(&variable);
    }
    if (variable.role == ROLE_GROUP || (variable.type == HOST_VAR_NUMERIC && (variable.role == ROLE_WEIGHT || variable.role == ROLE_FREQ)))
      status_variables.push_back(&variable);
    // The first FREQ variable gives the counts.
    if (freq == nullptr && variable.role == ROLE_FREQ && variable.type == HOST_VAR_NUMERIC) freq = &variable;
  }
  std::vector<VariableLevels> levels(level_variables.size());
  instance.row_status.clear();
  instance.row_count = 0;

  // The group's observations come through the reader a batch at a time; each batch
  // is coded before the next is read: observations a variable to a task, coded
  // batches appended as they come.
  const int64_t batch_rows = std::max(kChunkRows, kBatchBytes / stride);
  // Sized for the read at hand (a coded feed's first read asks for one observation)
  // and left as the system gives it: only the rows read are written and touched.
  std::unique_ptr<unsigned char[]> rows;
  std::vector<int64_t> weights;
  std::vector<uint16_t> status;
  char text[kTextCapacity];
  BeyondRange beyond;
  int64_t count = -1;  // asks the reader to start at the group's first observation
  // Without GROUP, WEIGHT and FREQ variables every observation counts once, no status
  // bit set: the observations after the first may come as codes.
  const bool plain = status_variables.empty() && freq == nullptr && kept_values.empty();
  std::vector<HostCodedColumn> columns(level_variables.size());
  for (size_t v = 0; v < level_variables.size(); ++v) {
    columns[v].offset = level_variables[v]->offset;
    columns[v].value_bytes = level_variables[v]->storage_width;
  }
  size_t prepared_rows = 0;
  for (bool more = true; more;) {
    if (count == 0 && plain && instance.callbacks.read_coded_observations != nullptr) {
      int64_t coded = 0;
      const int got = instance.callbacks.read_coded_observations(&instance.api, columns.data(),
                                                                 static_cast<int>(columns.size()), &coded, batch_rows);
      if (got == 1) break;
      if (got == 0) {
        if (coded <= 0 || coded > batch_rows) return LEVELS_STATUS_FEED_FAILED;
        const auto rows_then = static_cast<size_t>(instance.row_count + coded);
        if (rows_then > prepared_rows) {
          prepared_rows = std::max(kPreparedRows, 2 * rows_then);
          if (!prepare_group_codes(level_variables, prepared_rows)) return LEVELS_STATUS_OUT_OF_MEMORY;
        }
        for (size_t v = 0; v < level_variables.size(); ++v) append_coded(*level_variables[v], levels[v], columns[v], coded);
        instance.row_count += coded;
        continue;
      }
    }
    // The first observation comes this way in any case, alone when codes may follow;
    // after it, batches of twice the rows of the last up to a full one (a coded feed
    // ends with a read that gives none).
    const bool coded_next = count < 0 && plain && instance.callbacks.read_coded_observations != nullptr;
    const int64_t wanted =
        coded_next ? 1 : std::min(batch_rows, std::max(kChunkRows, 2 * static_cast<int64_t>(weights.size())));
    if (weights.size() < static_cast<size_t>(wanted)) {
      rows.reset(new unsigned char[static_cast<size_t>(wanted * stride)]);
      weights.resize(static_cast<size_t>(wanted));
      status.resize(static_cast<size_t>(wanted));
    }
    const int result = instance.callbacks.read_observations(&instance.api, rows.get(), &count, wanted,
                                                            static_cast<int>(stride));
    if (count < 0 || count > wanted) return LEVELS_STATUS_FEED_FAILED;
    more = result == 0;
    bool uniform = true;
    if (plain) {
      std::fill(status.begin(), status.begin() + count, uint16_t{0});
      std::fill(weights.begin(), weights.begin() + count, int64_t{1});
    }
    for (int64_t b = 0; !plain && b < count; ++b) {
      const unsigned char *row = rows.get() + b * stride;
      status[static_cast<size_t>(b)] = static_cast<uint16_t>(observation_status(status_variables, row, &beyond));
      weights[static_cast<size_t>(b)] = observation_count(freq, row);
      uniform = uniform && status[static_cast<size_t>(b)] == 0 && weights[static_cast<size_t>(b)] == 1;
      for (Variable *variable : kept_values) variable->row_values.push_back(number_at(row, variable->offset));
    }
    if (!plain) instance.row_status.insert(instance.row_status.end(), status.begin(), status.begin() + count);
    Batch batch{rows.get(), stride, count, instance.row_count, weights.data(), status.data(), uniform, plain,
                &level_variables, &levels};
    const int tasks = static_cast<int>(level_variables.size());
    if (count * tasks < kParallelValues || !vekhost::run_tasks(tasks, code_variable, &batch))
      for (int v = 0; v < tasks; ++v) code_variable(&batch, v);
    if (batch.out_of_memory) return LEVELS_STATUS_OUT_OF_MEMORY;
    for (size_t v = 0; v < level_variables.size(); ++v) format_new_values(instance, *level_variables[v], levels[v], text);
    instance.row_count += count;
    count = 0;
  }
  if (plain) tally_group(level_variables, levels, instance.row_count);
  for (size_t v = 0; v < level_variables.size(); ++v) format_new_values(instance, *level_variables[v], levels[v], text);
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
