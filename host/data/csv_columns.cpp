// Parallel parsing of CSV records into coded columns. The text is cut into chunks
// at line breaks outside quoted fields (found from the parity of the quotes before
// each cut), each chunk is parsed on the pool into its own texts and codes, and the
// chunks' texts are merged per column in chunk order, so that codes number the
// texts by first appearance in the file whatever the chunking.
#include "host/data/csv_columns.h"

#include <algorithm>
#include <cstring>

#include "host/data/numeric_text.h"
#include "host/modules/thread_pool.h"

namespace vekhost::data {
namespace {

// Chunks are at least this large: smaller ones cost more to merge than they save.
constexpr std::size_t kMinimumChunkBytes = std::size_t{1} << 20;
constexpr int kChunksPerThread = 4;

}  // namespace

namespace {

struct Chunk {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool last = false;  // ends at the end of the file
  std::size_t quotes = 0;
  std::size_t rows = 0;
  bool parsed = false;
  bool coded = true;
  std::vector<CsvColumn> columns;
};

struct ParseJob {
  const char* data;
  std::size_t size;
  std::size_t column_count;
  std::size_t distinct_limit;
  std::vector<Chunk>* chunks;
};

std::size_t trimmed_size(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

void summarise(CsvColumn& column, std::string_view text) {
  if (column.all_numeric && !parse_numeric_field(text)) column.all_numeric = false;
  column.longest = std::max(column.longest, trimmed_size(text));
}

// A text beyond the kept ones: from there on the chunk keeps no texts or codes,
// only the summaries, which take in the texts kept so far.
void drop_codes(Chunk& chunk) {
  chunk.coded = false;
  for (CsvColumn& column : chunk.columns) {
    for (std::uint32_t code = 0; code < column.texts.size(); ++code) summarise(column, column.texts.text(code));
    column.texts = TextTable{};
    column.codes.release();
  }
}

void add_field(Chunk& chunk, CsvColumn& column, std::string_view text, std::size_t distinct_limit) {
  if (!chunk.coded) {
    summarise(column, text);
    return;
  }
  const std::uint32_t code = column.texts.code_of(text, distinct_limit);
  if (code != TextTable::kFull) {
    column.codes.push(code);
    return;
  }
  drop_codes(chunk);
  summarise(column, text);
}

// One record after another, with the reader's rules: empty lines are skipped, a
// field is quoted (doubled quotes inside, any bytes) or unquoted (no quote inside),
// and a record ends at LF, CRLF or the end of the file.
bool parse_chunk(const char* data, Chunk& chunk, std::size_t column_count, std::size_t distinct_limit) {
  chunk.columns.assign(column_count, CsvColumn{});
  const std::size_t expected_rows = (chunk.end - chunk.begin) / (2 * column_count + 1);
  for (CsvColumn& column : chunk.columns) column.codes.reserve(expected_rows);
  const char* p = data + chunk.begin;
  const char* const end = data + chunk.end;
  std::string unquoted;
  while (p < end) {
    if (*p == '\n') {
      ++p;
      continue;
    }
    if (*p == '\r') {
      ++p;
      if (p < end && *p == '\n') ++p;
      continue;
    }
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
          if (found == nullptr) return false;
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
        if (p < end && next != ',' && next != '\n' && next != '\r') return false;
      } else {
        const char* q = p;
        while (q < end && *q != ',' && *q != '\n' && *q != '\r') {
          if (*q == '"') return false;
          ++q;
        }
        text = std::string_view(p, static_cast<std::size_t>(q - p));
        p = q;
        next = p < end ? *p : '\0';
      }
      if (field == column_count) return false;
      add_field(chunk, chunk.columns[field++], text, distinct_limit);
      if (p < end && next == ',') {
        ++p;
        if (p == end) {
          // A comma at the end of the text leaves one more, empty field.
          if (field == column_count) return false;
          add_field(chunk, chunk.columns[field++], {}, distinct_limit);
          break;
        }
        continue;
      }
      break;
    }
    if (field != column_count) return false;
    ++chunk.rows;
    if (p == end) {
      // Only the file's last record may end without a line break.
      if (!chunk.last) return false;
      break;
    }
    if (*p == '\r') {
      ++p;
      if (p < end && *p == '\n') {
        ++p;
      } else if (p < end || !chunk.last) {
        return false;
      }
    } else {
      ++p;  // the line feed
    }
  }
  for (CsvColumn& column : chunk.columns)
    for (std::uint32_t code = 0; code < column.texts.size(); ++code) summarise(column, column.texts.text(code));
  return true;
}

void count_quotes(void* argument, int index) {
  auto* job = static_cast<ParseJob*>(argument);
  Chunk& chunk = (*job->chunks)[static_cast<std::size_t>(index)];
  std::size_t quotes = 0;
  for (const char* p = job->data + chunk.begin; p < job->data + chunk.end; ++p) quotes += *p == '"';
  chunk.quotes = quotes;
}

void parse_one(void* argument, int index) {
  auto* job = static_cast<ParseJob*>(argument);
  Chunk& chunk = (*job->chunks)[static_cast<std::size_t>(index)];
  chunk.parsed = parse_chunk(job->data, chunk, job->column_count, job->distinct_limit);
}

struct MergeJob {
  std::vector<Chunk>* chunks;
  CsvColumns* out;
};

// Column by column: the chunks' texts in chunk order give the column's codes.
void merge_column(void* argument, int index) {
  auto* job = static_cast<MergeJob*>(argument);
  const auto c = static_cast<std::size_t>(index);
  CsvColumn& merged = job->out->columns[c];
  for (const Chunk& chunk : *job->chunks) {
    merged.all_numeric = merged.all_numeric && chunk.columns[c].all_numeric;
    merged.longest = std::max(merged.longest, chunk.columns[c].longest);
  }
  if (!job->out->coded) {
    for (Chunk& chunk : *job->chunks) chunk.columns[c].texts = TextTable{};
    return;
  }
  std::vector<std::vector<std::uint32_t>> maps;
  for (Chunk& chunk : *job->chunks) {
    const TextTable& local = chunk.columns[c].texts;
    std::vector<std::uint32_t> map(local.size());
    for (std::uint32_t code = 0; code < local.size(); ++code) map[code] = merged.texts.code_of(local.text(code));
    maps.push_back(std::move(map));
  }
  merged.codes.assign(job->out->rows, merged.texts.size() > 0 ? static_cast<std::uint32_t>(merged.texts.size() - 1) : 0);
  std::size_t row = 0;
  for (std::size_t k = 0; k < job->chunks->size(); ++k) {
    CodeColumn& local = (*job->chunks)[k].columns[c].codes;
    const std::vector<std::uint32_t>& map = maps[k];
    for (std::size_t r = 0; r < local.size(); ++r) merged.codes.set(row++, map[local.at(r)]);
    local.release();
  }
}

// Where each chunk after the first starts: the first line feed at or after its
// nominal start that stands outside quotes, the quotes before it counted.
void place_cuts(const char* data, std::size_t begin, std::vector<Chunk>& chunks) {
  std::size_t quotes_before = 0;
  std::size_t previous_cut = begin;
  std::vector<std::size_t> cuts(chunks.size() + 1);
  cuts[0] = begin;
  for (std::size_t k = 1; k < chunks.size(); ++k) {
    quotes_before += chunks[k - 1].quotes;
    bool quoted = quotes_before % 2 != 0;
    std::size_t cut = chunks[k].begin;
    const std::size_t end = chunks.back().end;
    while (cut < end && (quoted || data[cut] != '\n')) {
      if (data[cut] == '"') quoted = !quoted;
      ++cut;
    }
    if (cut < end) ++cut;  // after the line feed
    cut = std::max(cut, previous_cut);
    cuts[k] = previous_cut = cut;
  }
  cuts[chunks.size()] = chunks.back().end;
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    chunks[k].begin = cuts[k];
    chunks[k].end = cuts[k + 1];
  }
}

}  // namespace

bool parse_csv_columns(const char* data, std::size_t size, std::size_t begin, std::size_t column_count,
                       int threads, std::size_t distinct_limit, CsvColumns* out) {
  out->columns.clear();
  out->rows = 0;
  if (column_count == 0) return false;
  const std::size_t bytes = size > begin ? size - begin : 0;
  std::size_t chunk_count = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(threads, 1)) * kChunksPerThread);
  chunk_count = std::min(chunk_count, std::max<std::size_t>(1, bytes / kMinimumChunkBytes));
  if (threads <= 1) chunk_count = 1;
  std::vector<Chunk> chunks(chunk_count);
  for (std::size_t k = 0; k < chunk_count; ++k) {
    chunks[k].begin = begin + bytes * k / chunk_count;
    chunks[k].end = begin + bytes * (k + 1) / chunk_count;
  }
  chunks.back().last = true;
  ParseJob job{data, size, column_count, distinct_limit, &chunks};
  const int count = static_cast<int>(chunk_count);
  if (chunk_count > 1) {
    if (!run_on_pool(count, count_quotes, &job)) return false;
    place_cuts(data, begin, chunks);
  }
  if (!run_on_pool(count, parse_one, &job)) return false;
  for (const Chunk& chunk : chunks) {
    if (!chunk.parsed) return false;
    out->rows += chunk.rows;
    out->coded = out->coded && chunk.coded;
  }
  if (chunk_count == 1) {
    out->columns = std::move(chunks[0].columns);
    if (!out->coded)
      for (CsvColumn& column : out->columns) column.texts = TextTable{};
    return true;
  }
  out->columns.resize(column_count);
  MergeJob merge{&chunks, out};
  return run_on_pool(static_cast<int>(column_count), merge_column, &merge);
}

}  // namespace vekhost::data
