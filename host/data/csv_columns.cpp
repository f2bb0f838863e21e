// Parallel parsing of CSV records into columns, a block of the file at a time. The
// block is read in pieces by the pass threads, each counting its quotes; the block
// ends after its last line feed outside quotes, each piece after the first starts
// after the first line feed outside quotes at or after its nominal start (found
// from the parity of the quotes before it), and the pieces are parsed on the pool.
// A piece's codes number its own texts, so the result does not depend on how many
// pieces there are.
#include "host/data/csv_columns.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/data/numeric_text.h"
#include "host/modules/engine_modules.h"
#include "host/modules/pool_tasks.h"

namespace vekhost::data {
namespace {

// Pieces are at least this large: smaller ones cost more to start than they save.
constexpr std::size_t kMinimumPieceBytes = std::size_t{256} << 10;
constexpr int kPiecesPerThread = 4;
// Bytes readable beyond a block, so that a field's first eight bytes can be
// loaded at once anywhere in it.
constexpr std::size_t kBufferSlack = 64;
constexpr std::size_t kPageBytes = 4096;

std::size_t trimmed_size(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

void summarise(CsvColumn& column, std::string_view text) {
  if (column.all_numeric && !parse_numeric_field(text)) column.all_numeric = false;
  column.longest = std::max(column.longest, trimmed_size(text));
}

// The column's texts no longer fit its table: from here on it keeps what the
// parsing asks for, the codes so far turned into that.
void stop_coding(const CsvParsing& parsing, CsvPiece& piece, std::size_t index) {
  CsvColumn& column = piece.columns[index];
  column.coded = false;
  if (!parsing.reading) {
    for (std::uint32_t code = 0; code < column.texts.size(); ++code) summarise(column, column.texts.text(code));
  } else if (parsing.numeric[index]) {
    column.numbers.reserve(piece.rows * 2);
    for (std::size_t r = 0; r < piece.rows; ++r)
      column.numbers.push_back(parse_numeric_field(column.texts.text(column.staged[r])).value_or(missing_standard()));
  } else {
    column.text_ends.reserve(piece.rows * 2);
    for (std::size_t r = 0; r < piece.rows; ++r) {
      const std::string_view text = column.texts.text(column.staged[r]);
      piece.arena.append(text, 0, trimmed_size(text));
      column.text_ends.push_back(static_cast<std::uint32_t>(piece.arena.size()));
    }
  }
  column.texts = TextTable{};
  column.staged = nullptr;
  for (std::uint64_t& key : column.cached_keys) key = ~std::uint64_t{0};
  for (std::uint16_t& code : column.byte_codes) code = CsvColumn::kNoByteCode;
}

// A field that the coded table does not take.
void add_uncoded(const CsvParsing& parsing, CsvPiece& piece, std::size_t index, std::string_view text) {
  CsvColumn& column = piece.columns[index];
  if (!parsing.reading) {
    summarise(column, text);
  } else if (parsing.numeric[index]) {
    column.numbers.push_back(parse_numeric_field(text).value_or(missing_standard()));
  } else {
    piece.arena.append(text, 0, trimmed_size(text));
    column.text_ends.push_back(static_cast<std::uint32_t>(piece.arena.size()));
  }
}

void add_field(const CsvParsing& parsing, CsvPiece& piece, std::size_t index, std::string_view text) {
  CsvColumn& column = piece.columns[index];
  if (column.coded) {
    const std::uint32_t code = column.texts.code_of(text, kDistinctTextsCoded);
    if (code != TextTable::kFull) {
      column.staged[piece.rows] = static_cast<std::uint16_t>(code);
      return;
    }
    stop_coding(parsing, piece, index);
  }
  add_uncoded(parsing, piece, index, text);
}

constexpr std::size_t kShortText = 7;

// A short field the column's cache does not give: through its table, into the
// cache slot.
__attribute__((noinline)) void add_missed_field(const CsvParsing& parsing, CsvPiece& piece, std::size_t index,
                                                const char* text, std::size_t length, std::uint64_t key,
                                                std::size_t slot) {
  CsvColumn& column = piece.columns[index];
  if (column.coded) {
    const std::uint32_t code = column.texts.code_of(std::string_view(text, length), kDistinctTextsCoded);
    if (code != TextTable::kFull) {
      column.cached_keys[slot] = key;
      column.cached_codes[slot] = static_cast<std::uint16_t>(code);
      column.staged[piece.rows] = static_cast<std::uint16_t>(code);
      return;
    }
    stop_coding(parsing, piece, index);
  }
  add_uncoded(parsing, piece, index, std::string_view(text, length));
}

// Masks of the bytes of texts of up to seven bytes.
constexpr std::uint64_t kShortMasks[kShortText + 1] = {
    0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0xffffffffffull, 0xffffffffffffull, 0xffffffffffffffull};

// A field of up to seven bytes through the column's cache of short texts, keyed
// by the text's bytes with its length in the top byte.
inline void add_short_field(const CsvParsing& parsing, CsvPiece& piece, std::size_t index, const char* text,
                            std::size_t length) {
  CsvColumn& column = piece.columns[index];
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  const std::uint64_t key = (word & kShortMasks[length]) | (std::uint64_t{length} << 56);
  const std::size_t slot = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> (64 - kCacheBits));
  // A column that is not coded keeps no cache: its slots never match.
  if (column.cached_keys[slot] == key) {
    column.staged[piece.rows] = column.cached_codes[slot];
    return;
  }
  add_missed_field(parsing, piece, index, text, length, key, slot);
}

// Bit i set where text[i] is a comma, a line feed, a carriage return or a quote,
// for the 64 bytes from text on.
inline std::uint64_t delimiter_bits(const char* text) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i quote = _mm_set1_epi8('"');
  std::uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
    const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, line_feed)),
                                       _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, quote)));
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * k);
  }
  return bits;
#else
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) {
    const char c = text[i];
    bits |= static_cast<std::uint64_t>(c == ',' || c == '\n' || c == '\r' || c == '"') << i;
  }
  return bits;
#endif
}

// The delimiters of a piece one after another, found 64 bytes at a time.
class DelimiterScan {
 public:
  DelimiterScan(const char* end) : end_(end) {}
  void restart(const char* at) {
    base_ = at;
    bits_ = delimiter_bits(at);
  }
  // The next delimiter, or null when none stands before the end.
  const char* next() {
    while (bits_ == 0) {
      base_ += 64;
      if (base_ >= end_) return nullptr;
      bits_ = delimiter_bits(base_);
    }
    const char* at = base_ + __builtin_ctzll(bits_);
    bits_ &= bits_ - 1;
    return at < end_ ? at : nullptr;
  }

 private:
  const char* end_;
  const char* base_ = nullptr;
  std::uint64_t bits_ = 0;
};

// One record by the record reader's rules, from p: a field is quoted (doubled
// quotes inside, any bytes) or unquoted (no quote inside), and the record ends at
// LF, CRLF or the end of the file. The position after it, or null when the text is
// not well-formed or the record has another field count.
const char* parse_record(const char* p, const char* end, const CsvParsing& parsing, CsvPiece& piece,
                         std::string& unquoted) {
  const std::size_t column_count = parsing.column_count;
  std::size_t field = 0;
  for (;;) {
    std::string_view text;
    char next;
    if (*p == '"') {
      const char* q = p + 1;
      unquoted.clear();
      bool doubled = false;
      for (;;) {
        const void* found = std::memchr(q, '"', static_cast<std::size_t>(end - q));
        if (found == nullptr) return nullptr;
        const char* quote = static_cast<const char*>(found);
        if (quote + 1 < end && quote[1] == '"') {
          unquoted.append(q, quote + 1);
          q = quote + 2;
          doubled = true;
          continue;
        }
        if (doubled) {
          unquoted.append(q, quote);
          text = unquoted;
        } else {
          text = std::string_view(p + 1, static_cast<std::size_t>(quote - p - 1));
        }
        p = quote + 1;
        break;
      }
      next = p < end ? *p : '\0';
      if (p < end && next != ',' && next != '\n' && next != '\r') return nullptr;
    } else {
      const char* q = p;
      while (q < end && *q != ',' && *q != '\n' && *q != '\r') {
        if (*q == '"') return nullptr;
        ++q;
      }
      text = std::string_view(p, static_cast<std::size_t>(q - p));
      p = q;
      next = p < end ? *p : '\0';
    }
    if (field == column_count) return nullptr;
    add_field(parsing, piece, field++, text);
    if (p < end && next == ',') {
      ++p;
      if (p == end) {
        // A comma at the end of the text leaves one more, empty field.
        if (field == column_count) return nullptr;
        add_field(parsing, piece, field++, {});
        break;
      }
      continue;
    }
    break;
  }
  if (field != column_count) return nullptr;
  ++piece.rows;
  if (p == end) return piece.last ? p : nullptr;  // only the file's last record may end without a line break
  if (*p == '\r') {
    ++p;
    if (p < end && *p == '\n') return p + 1;
    return p == end && piece.last ? p : nullptr;
  }
  return p + 1;  // after the line feed
}

// Bits of the commas and of every delimiter among the 64 bytes from text on.
inline void comma_and_delimiter_bits(const char* text, std::uint64_t* commas, std::uint64_t* delimiters) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i quote = _mm_set1_epi8('"');
  std::uint64_t found_commas = 0, found = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
    const __m128i is_comma = _mm_cmpeq_epi8(bytes, comma);
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(bytes, line_feed),
                                       _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, quote)));
    found_commas |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is_comma))) << (16 * k);
    found |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_comma, other)))) << (16 * k);
  }
  *commas = found_commas;
  *delimiters = found;
#else
  std::uint64_t found_commas = 0, found = 0;
  for (int i = 0; i < 64; ++i) {
    const char c = text[i];
    found_commas |= static_cast<std::uint64_t>(c == ',') << i;
    found |= static_cast<std::uint64_t>(c == ',' || c == '\n' || c == '\r' || c == '"') << i;
  }
  *commas = found_commas;
  *delimiters = found;
#endif
}

// Whether the record at p is `fields` fields of one byte each ending in a line
// feed: its delimiters are commas at every odd byte, then the line feed.
bool one_byte_fields(const char* p, std::size_t fields) {
  constexpr std::uint64_t kOddBytes = 0xaaaaaaaaaaaaaaaaull;
  const std::size_t bytes = 2 * fields;
  for (std::size_t at = 0;; at += 64) {
    std::uint64_t commas, delimiters;
    comma_and_delimiter_bits(p + at, &commas, &delimiters);
    const std::size_t left = bytes - at;
    if (left > 64) {
      if (commas != kOddBytes || delimiters != kOddBytes) return false;
      continue;
    }
    const std::uint64_t within = left == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    const std::uint64_t last = std::uint64_t{1} << (left - 1);
    return (delimiters & within) == (kOddBytes & within) && (commas & within) == (kOddBytes & within & ~last) &&
           p[bytes - 1] == '\n';
  }
}

// A quick test of the bytes of a record of one-byte fields, 16 at a time: a comma
// or, last, the line feed at each odd byte, and above the comma at each even
// byte, which no delimiter is. A record that fails may still be one (a field of a
// blank, say): one_byte_fields decides.
class OneByteShape {
 public:
  explicit OneByteShape(std::size_t fields) {
#if defined(__SSE2__)
    const std::size_t bytes = 2 * fields;
    if (bytes > kMostChunks * 16) return;
    chunks_ = static_cast<int>((bytes + 15) / 16);
    for (int k = 0; k < chunks_; ++k) {
      alignas(16) unsigned char separators[16], unchecked[16], floors[16];
      for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t at = 16 * static_cast<std::size_t>(k) + i;
        const bool odd = at % 2 != 0;
        separators[i] = at + 1 == bytes ? '\n' : ',';
        unchecked[i] = at < bytes && odd ? 0 : 0xff;
        floors[i] = at < bytes && !odd ? ',' + 1 : 0;
      }
      separators_[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(separators));
      unchecked_[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(unchecked));
      floors_[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(floors));
    }
#else
    (void)fields;
#endif
  }
  bool matches(const char* p) const {
#if defined(__SSE2__)
    if (chunks_ == 0) return false;
    __m128i all = _mm_set1_epi8(-1);
    for (int k = 0; k < chunks_; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i separated = _mm_or_si128(_mm_cmpeq_epi8(bytes, separators_[k]), unchecked_[k]);
      const __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(bytes, floors_[k]), bytes);
      all = _mm_and_si128(all, _mm_and_si128(separated, above));
    }
    return _mm_movemask_epi8(all) == 0xffff;
#else
    (void)p;
    return false;
#endif
  }

 private:
#if defined(__SSE2__)
  static constexpr int kMostChunks = 16;
  int chunks_ = 0;
  __m128i separators_[kMostChunks];
  __m128i unchecked_[kMostChunks];
  __m128i floors_[kMostChunks];
#endif
};

// Where a piece's codes are staged: each column's after the one before, room for
// `rows` codes each. A column no longer coded keeps its room, where nothing reads
// them.
struct Staging {
  std::uint16_t* codes;
  std::size_t rows;
};

// The first `count` fields of a record of one-byte fields from p: each field's
// code through its column's table of one-byte texts, filled as texts are met.
__attribute__((always_inline)) inline void add_byte_fields(const CsvParsing& parsing, CsvPiece& piece, Staging staging,
                                                           const char* p, std::size_t count) {
  const std::size_t rows = piece.rows;
  const CsvColumn* const columns = piece.columns.data();
  // Mostly every byte has its code already; any that has none leaves the top bit
  // of a code that is staged over again below.
  static_assert(kDistinctTextsCoded <= CsvColumn::kNoByteCode / 2);
  std::uint32_t seen = 0;
#pragma GCC unroll 4
  for (std::size_t field = 0; field < count; ++field) {
    const std::uint16_t code = columns[field].byte_codes[static_cast<unsigned char>(p[2 * field])];
    staging.codes[field * staging.rows + rows] = code;
    seen |= code;
  }
  if ((seen & (CsvColumn::kNoByteCode / 2 + 1)) == 0) return;
  for (std::size_t field = 0; field < count; ++field) {
    const auto byte = static_cast<unsigned char>(p[2 * field]);
    // A column no longer coded has no byte codes: its fields take the other way.
    CsvColumn& column = piece.columns[field];
    if (column.byte_codes[byte] != CsvColumn::kNoByteCode) continue;
    add_short_field(parsing, piece, field, p + 2 * field, 1);
    if (column.coded) column.byte_codes[byte] = column.staged[rows];
  }
}

// A record of at most 64 bytes from p, before end, of unquoted fields ending in a
// line feed: its fields are cut at the commas found at once, a field of one byte
// through its column's table of one-byte texts. The position after it, or null
// (nothing added) for any other record.
const char* add_short_record(const CsvParsing& parsing, CsvPiece& piece, Staging staging, const char* p,
                             const char* end) {
  std::uint64_t commas, delimiters;
  comma_and_delimiter_bits(p, &commas, &delimiters);
  const std::uint64_t others = delimiters & ~commas;
  if (others == 0) return nullptr;
  const int line_end = __builtin_ctzll(others);
  if (line_end == 0 || p[line_end] != '\n' || line_end >= end - p) return nullptr;
  std::uint64_t field_ends = commas & ((std::uint64_t{1} << line_end) - 1);
  const std::size_t count = parsing.column_count;
  if (static_cast<std::size_t>(__builtin_popcountll(field_ends)) + 1 != count) return nullptr;
  field_ends |= std::uint64_t{1} << line_end;
  // The fields of one byte the record starts with end at its odd bytes.
  constexpr std::uint64_t kOddBytes = 0xaaaaaaaaaaaaaaaaull;
  const std::uint64_t differ = field_ends ^ kOddBytes;
  const std::size_t leading = std::min<std::size_t>(count, differ == 0 ? 32 : __builtin_ctzll(differ) / 2);
  add_byte_fields(parsing, piece, staging, p, leading);
  std::size_t start = 2 * leading;
  if (leading < count) field_ends &= ~std::uint64_t{0} << start;
  for (std::size_t field = leading; field < count; ++field) {
    const auto stop = static_cast<std::size_t>(__builtin_ctzll(field_ends));
    field_ends &= field_ends - 1;
    const std::size_t length = stop - start;
    if (length <= kShortText) {
      add_short_field(parsing, piece, field, p + start, length);
    } else {
      add_field(parsing, piece, field, std::string_view(p + start, length));
    }
    start = stop + 1;
  }
  ++piece.rows;
  return p + line_end + 1;
}

// Memory for the staged codes of the pieces a thread parses, kept for the next.
std::uint16_t* staging_room(std::size_t codes) {
  thread_local std::unique_ptr<std::uint16_t[]> room;
  thread_local std::size_t room_codes = 0;
  if (codes > room_codes) {
    // With room to spare: the next pieces are about as large.
    const std::size_t wanted = codes + codes / 2;
    room.reset();
    room_codes = 0;
    room.reset(new std::uint16_t[wanted]);
    room_codes = wanted;
  }
  return room.get();
}

// The records of a piece, with the record reader's rules; empty lines are
// skipped. A record of unquoted fields ending at a line feed is cut at its commas
// as the delimiter scan finds them; any other goes through parse_record.
bool parse_piece(const char* data, const CsvParsing& parsing, CsvPiece& piece) {
  const std::size_t column_count = parsing.column_count;
  piece.columns.clear();
  piece.columns.resize(column_count);
  // Every record but the file's last takes at least one byte per field.
  const std::size_t most_rows = static_cast<std::size_t>(piece.end - piece.begin) / column_count + 1;
  const Staging staging{staging_room(most_rows * column_count), most_rows};
  for (std::size_t field = 0; field < column_count; ++field)
    piece.columns[field].staged = staging.codes + field * most_rows;
  const char* p = data;
  const char* const end = data + (piece.end - piece.begin);
  std::string unquoted;
  // The ends of the fields of a record: its commas, then its line feed.
  std::vector<const char*> stops(column_count);
  DelimiterScan scan(end);
  const OneByteShape one_byte_shape(column_count);
  // Records of one-byte fields are looked for again a while after one that is not.
  constexpr int kOtherRecordsBeforeLooking = 64;
  int before_looking = 0;
  // The delimiter scan starts again at p only when a record needs it: a record of
  // one-byte fields is recognised without it.
  bool scan_at_p = false;
  while (p < end) {
    if (before_looking == 0 && end - p >= static_cast<std::ptrdiff_t>(2 * column_count)) {
      if (one_byte_shape.matches(p) || one_byte_fields(p, column_count)) {
        add_byte_fields(parsing, piece, staging, p, column_count);
        ++piece.rows;
        p += 2 * column_count;
        scan_at_p = false;
        continue;
      }
      before_looking = kOtherRecordsBeforeLooking;
    }
    if (before_looking > 0) --before_looking;
    if (const char* after = add_short_record(parsing, piece, staging, p, end)) {
      p = after;
      scan_at_p = false;
      continue;
    }
    if (!scan_at_p) {
      scan.restart(p);
      scan_at_p = true;
    }
    // The record's commas up to its line feed, while it has no quote or carriage return.
    std::size_t found = 0;
    bool clean = false;
    for (const char* at = scan.next(); at != nullptr; at = scan.next()) {
      const char c = *at;
      if (c == ',' && found + 1 < column_count) {
        stops[found++] = at;
        continue;
      }
      if (c == '\n') {
        stops[found] = at;
        clean = found + 1 == column_count || at == p;
      }
      break;
    }
    if (clean) {
      const char* line_end = stops[found];
      if (line_end == p) {
        ++p;  // an empty line
        continue;
      }
      const char* start = p;
      for (std::size_t field = 0; field < column_count; ++field) {
        const char* stop = stops[field];
        const auto length = static_cast<std::size_t>(stop - start);
        if (length <= kShortText) {
          add_short_field(parsing, piece, field, start, length);
        } else {
          add_field(parsing, piece, field, std::string_view(start, length));
        }
        start = stop + 1;
      }
      ++piece.rows;
      p = line_end + 1;
      continue;
    }
    if (*p == '\r') {
      // An empty line ending in CRLF, or a lone carriage return.
      ++p;
      if (p < end && *p == '\n') ++p;
    } else {
      p = parse_record(p, end, parsing, piece, unquoted);
      if (p == nullptr) return false;
    }
    if (p < end) scan.restart(p);
  }
  for (CsvColumn& column : piece.columns) {
    if (!column.coded) continue;
    if (!parsing.reading)
      for (std::uint32_t code = 0; code < column.texts.size(); ++code) summarise(column, column.texts.text(code));
    const std::uint32_t largest = column.texts.size() > 0 ? static_cast<std::uint32_t>(column.texts.size() - 1) : 0;
    column.codes.assign_codes(column.staged, piece.rows, largest);
    column.staged = nullptr;
  }
  return true;
}

struct ReadJob {
  int descriptor;
  std::int64_t block_begin;
  char* data;
  std::vector<CsvPiece>* pieces;
  bool failed_read = false;
  int read_errno = 0;
  const CsvParsing* parsing;
  // The piece each task reads: the first the threads take lie far apart.
  std::vector<std::size_t> order = {};
};

// Reads one piece's bytes and counts its quotes.
void read_piece(void* argument, int index) {
  auto* job = static_cast<ReadJob*>(argument);
  CsvPiece& piece = (*job->pieces)[job->order[static_cast<std::size_t>(index)]];
  char* at = job->data + (piece.begin - job->block_begin);
  std::size_t left = static_cast<std::size_t>(piece.end - piece.begin);
  off_t offset = static_cast<off_t>(piece.begin);
  while (left > 0) {
    const ssize_t got = pread(job->descriptor, at, left, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      job->failed_read = true;
      job->read_errno = got < 0 ? errno : 0;
      return;
    }
    at += got;
    left -= static_cast<std::size_t>(got);
    offset += got;
  }
  std::size_t quotes = 0;
  const char* p = job->data + (piece.begin - job->block_begin);
  const char* const end = p + (piece.end - piece.begin);
  while ((p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)))) != nullptr) {
    ++quotes;
    ++p;
  }
  piece.quotes = quotes;
}

void parse_one(void* argument, int index) {
  auto* job = static_cast<ReadJob*>(argument);
  CsvPiece& piece = (*job->pieces)[static_cast<std::size_t>(index)];
  // Nothing may leave a task on the pool; a piece that ran out of memory is not parsed.
  try {
    piece.parsed = parse_piece(job->data + (piece.begin - job->block_begin), *job->parsing, piece);
  } catch (...) {
    piece.parsed = false;
  }
}

std::size_t count_quotes(const char* p, const char* end) {
  std::size_t quotes = 0;
  for (; p < end; ++p) quotes += *p == '"';
  return quotes;
}

// The end of the last record within data[0, size) whose quotes number `quotes`
// (the text starting outside quotes): after the last line feed outside quotes,
// or 0 when there is none.
std::size_t last_record_end(const char* data, std::size_t size, std::size_t quotes) {
  bool inside = quotes % 2 != 0;
  for (std::size_t i = size; i > 0; --i) {
    const char c = data[i - 1];
    if (c == '"') {
      inside = !inside;
    } else if (c == '\n' && !inside) {
      return i;
    }
  }
  return 0;
}

// Where each piece after the first starts: the first line feed at or after its
// nominal start that stands outside quotes, the quotes before it counted.
void place_cuts(const char* data, std::int64_t block_begin, std::vector<CsvPiece>& pieces) {
  std::size_t quotes_before = 0;
  std::int64_t previous_cut = block_begin;
  const std::int64_t end = pieces.back().end;
  std::vector<std::int64_t> cuts(pieces.size() + 1);
  cuts[0] = block_begin;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    quotes_before += pieces[k - 1].quotes;
    bool quoted = quotes_before % 2 != 0;
    std::int64_t cut = pieces[k].begin;
    while (cut < end && (quoted || data[cut - block_begin] != '\n')) {
      if (data[cut - block_begin] == '"') quoted = !quoted;
      ++cut;
    }
    if (cut < end) ++cut;  // after the line feed
    cut = std::max(cut, previous_cut);
    cuts[k] = previous_cut = cut;
  }
  cuts[pieces.size()] = end;
  const bool last = pieces.back().last;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    pieces[k].begin = cuts[k];
    pieces[k].end = cuts[k + 1];
    pieces[k].last = last && k + 1 == pieces.size();
  }
}

std::vector<CsvPiece> nominal_pieces(std::int64_t begin, std::size_t bytes) {
  const int threads = pass_threads();
  std::size_t count = static_cast<std::size_t>(std::max(threads, 1)) * kPiecesPerThread;
  count = std::max<std::size_t>(1, std::min(count, bytes / kMinimumPieceBytes));
  std::vector<CsvPiece> pieces(count);
  for (std::size_t k = 0; k < count; ++k) {
    pieces[k].begin = begin + static_cast<std::int64_t>(bytes * k / count);
    pieces[k].end = begin + static_cast<std::int64_t>(bytes * (k + 1) / count);
  }
  return pieces;
}

}  // namespace

bool BlockBuffer::reserve(std::size_t bytes) {
  const std::size_t wanted = (bytes + kBufferSlack + kPageBytes - 1) / kPageBytes * kPageBytes;
  if (wanted <= mapped_) return true;
  release();
  void* area = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return false;
  // Each block fills most of the buffer: in huge pages it costs a few faults
  // and a quick unmapping. The advice is only a hint.
  madvise(area, wanted, MADV_HUGEPAGE);
  data_ = static_cast<char*>(area);
  mapped_ = wanted;
  return true;
}

void BlockBuffer::release() {
  if (data_ != nullptr) munmap(data_, mapped_);
  data_ = nullptr;
  mapped_ = 0;
}

namespace {

// Reads data[begin, begin + taken) of the file into the buffer in pieces, each
// counting its quotes.
bool load_pieces(int descriptor, std::int64_t begin, std::size_t taken, const CsvParsing& parsing,
                 BlockBuffer* buffer, std::vector<CsvPiece>* pieces, std::string* error) {
  if (!buffer->reserve(taken)) {
    *error = "memory ran out";
    return false;
  }
  *pieces = nominal_pieces(begin, taken);
  ReadJob job{descriptor, begin, buffer->data(), pieces, false, 0, &parsing};
  // A fresh buffer's pages are filled as they are first written, huge ones by one
  // thread at a time each: the threads start on pages apart.
  const std::size_t count = pieces->size();
  const auto threads = static_cast<std::size_t>(std::max(pass_threads(), 1));
  const std::size_t stride = (count + threads - 1) / threads;
  for (std::size_t first = 0; first < stride; ++first)
    for (std::size_t k = first; k < count; k += stride) job.order.push_back(k);
  if (!run_tasks(static_cast<int>(pieces->size()), read_piece, &job)) {
    *error = "no thread could be started";
    return false;
  }
  if (job.failed_read) {
    *error = job.read_errno != 0 ? std::strerror(job.read_errno) : "the file became shorter while it was read";
    return false;
  }
  std::memset(buffer->data() + taken, 0, kBufferSlack);
  return true;
}

// Cuts the pieces of the block's bytes at record starts and parses them.
bool parse_pieces(std::int64_t begin, std::int64_t end, bool to_file_end, const CsvParsing& parsing,
                  BlockBuffer* buffer, std::vector<CsvPiece>* pieces, CsvBlock* block, std::string* error) {
  pieces->back().last = to_file_end;
  if (pieces->size() > 1) place_cuts(buffer->data(), begin, *pieces);
  ReadJob job{-1, begin, buffer->data(), pieces, false, 0, &parsing};
  if (!run_tasks(static_cast<int>(pieces->size()), parse_one, &job)) {
    *error = "no thread could be started";
    return false;
  }
  block->begin = begin;
  block->end = end;
  block->rows = 0;
  for (const CsvPiece& piece : *pieces) {
    if (!piece.parsed) return false;
    block->rows += piece.rows;
  }
  block->pieces = std::move(*pieces);
  return true;
}

}  // namespace

bool read_csv_block(int descriptor, std::int64_t file_size, std::int64_t begin, std::size_t block_bytes,
                    const CsvParsing& parsing, BlockBuffer* buffer, CsvBlock* block, std::string* error) {
  error->clear();
  block->pieces.clear();
  block->rows = 0;
  if (parsing.column_count == 0) return false;
  const std::size_t rest = static_cast<std::size_t>(std::max<std::int64_t>(file_size - begin, 0));
  // Room for the largest block of the file's usual ones, so that the buffer is not
  // mapped afresh for the last block.
  const std::size_t usual = std::max<std::size_t>(block_bytes, 1);
  if (!buffer->reserve(std::min(rest, usual + usual / 2))) {
    *error = "memory ran out";
    return false;
  }
  std::vector<CsvPiece> pieces;
  for (std::size_t bytes = std::max<std::size_t>(block_bytes, 1);; bytes *= 2) {
    // A block that would leave less than half a block behind takes the rest too.
    const bool to_end = bytes + bytes / 2 >= rest;
    const std::size_t taken = to_end ? rest : bytes;
    if (!load_pieces(descriptor, begin, taken, parsing, buffer, &pieces, error)) return false;
    if (to_end) return parse_pieces(begin, file_size, true, parsing, buffer, &pieces, block, error);
    std::size_t quotes = 0;
    for (const CsvPiece& piece : pieces) quotes += piece.quotes;
    const std::size_t used = last_record_end(buffer->data(), taken, quotes);
    // A record longer than the block: read a larger one.
    if (used == 0) continue;
    const std::int64_t end = begin + static_cast<std::int64_t>(used);
    while (pieces.size() > 1 && pieces.back().begin >= end) pieces.pop_back();
    CsvPiece& tail = pieces.back();
    tail.quotes -= count_quotes(buffer->data() + (end - begin), buffer->data() + (tail.end - begin));
    tail.end = end;
    std::memset(buffer->data() + used, 0, kBufferSlack);
    return parse_pieces(begin, end, false, parsing, buffer, &pieces, block, error);
  }
}

bool reread_csv_block(int descriptor, std::int64_t file_size, std::int64_t begin, std::int64_t end,
                      const CsvParsing& parsing, BlockBuffer* buffer, CsvBlock* block, std::string* error) {
  error->clear();
  block->pieces.clear();
  block->rows = 0;
  std::vector<CsvPiece> pieces;
  if (!load_pieces(descriptor, begin, static_cast<std::size_t>(end - begin), parsing, buffer, &pieces, error))
    return false;
  return parse_pieces(begin, end, end == file_size, parsing, buffer, &pieces, block, error);
}

}  // namespace vekhost::data
