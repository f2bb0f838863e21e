/* The OUT= writer: DATA='s variable definitions copied, one numeric column per
   factor bound to a score buffer that lives as long as the writer, rows written
   one per DATA= observation, and the notes that count the rows whose scores were
   not computed. */
#include "output/datasets/scores_writer.h"

#include <cmath>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/host_calls/return_codes.h"
#include "front/statements/option_codes.h"
#include "include/missing_values.h"

namespace {

constexpr int kWriterFlags = 33;
constexpr double kExtremeScore = 99.0;

/* Factor f's name, trimmed; null when the run has no factor structure. */
const char *factor_name(const ProcState *state, int f, int *length) {
  const FactorStructure *structure = state->structure.factor_structure;
  if (structure == nullptr || structure->factors == nullptr || f >= structure->factor_count) return nullptr;
  const NameEntry &entry = structure->factors[f];
  *length = wzstrip_(entry.text, entry.length);
  return entry.text;
}

bool define_score_columns(ProcState *state, HostWriter *writer, double *scores, int factors) {
  for (int f = 0; f < factors; ++f) {
    int length = 0;
    const char *name = factor_name(state, f, &length);
    if (name == nullptr || length <= 0 || length > NAME_FIELD_BYTES) return false;
    HostVarDesc desc;
    host_init_variable_desc(&desc);
    std::memcpy(desc.name, name, static_cast<size_t>(length));
    desc.name_length = length;
    desc.type = HOST_VAR_NUMERIC;
    desc.length = 8;
    if (host_define_variable(writer, &desc, 0, &scores[f], 0, 0, 0) != 0) return false;
  }
  return true;
}

bool create_writer(ProcState *state) {
  OptionBlock &options = state->options;
  const int factors = state->model_block.factor_count;
  if (factors <= 0) return false;
  // The buffer first: score columns are bound to it, and a writer without them
  // must never be written through.
  auto *scores = static_cast<double *>(
      state->main_pool->pool_alloc(state->main_pool, sizeof(double) * static_cast<size_t>(factors), ALLOC_ZEROED));
  if (scores == nullptr) return false;
  HostDataSetInfo info{};
  if (host_ds_attribute(options.data, DS_ATTR_INFO, &info) != 0) return false;
  const int n = info.variable_count;
  if (host_create_writer(options.out, n + factors, kWriterFlags, &options.out_writer) != 0 ||
      options.out_writer == nullptr)
    return false;
  if (host_copy_variable_defs(options.out_writer, options.data, nullptr, n, 0) != 0 ||
      !define_score_columns(state, options.out_writer, scores, factors) ||
      host_end_variable_defs(options.out_writer) != 0)
    return false;
  options.out_scores = scores;
  return true;
}

}  // namespace

bool open_scores_writer(ProcState *state) {
  OptionBlock &options = state->options;
  if (options.out_scores != nullptr) return true;
  // The host makes one writer per data set: after a failure no later group can
  // set OUT= up again, and the first failure has said so.
  if (options.out_refused != 0) return false;
  if (create_writer(state)) return true;
  options.out_refused = 1;
  host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORES_WRITER_FAILED);
  raise_return_code(state, RC_ERROR);
  return false;
}

bool write_score_row(ProcState *state, ScoreRowCounts *counts) {
  OptionBlock &options = state->options;
  const int factors = state->model_block.factor_count;
  bool missing = false, extreme = false;
  int missing_count = 0;
  for (int f = 0; f < factors; ++f) {
    // An infinite score is a computation that failed, never a score.
    if (std::isinf(options.out_scores[f])) options.out_scores[f] = MISSING_STANDARD;
    const double s = options.out_scores[f];
    if (std::isnan(s)) {
      missing = true;
      ++missing_count;
    }
    if (std::fabs(s) == kExtremeScore) extreme = true;
  }
  counts->rows += 1;
  counts->missing += missing ? 1 : 0;
  counts->scoreless += missing_count == factors ? 1 : 0;
  counts->extreme += extreme && state->model_block.scoring_method == SCORE_ML ? 1 : 0;
  const int written = host_write_observation(options.out_writer, 0);
  if (written != 0 || options.out->status != 0) {
    HostReadFrame frame{options.out, nullptr};
    host_io_status(&frame, options.out->status != 0 ? options.out->status : written, HOST_IO_WRITE);
    return false;
  }
  return true;
}

void report_score_counts(ProcState *state, const ScoreRowCounts &counts) {
  if (counts.rows > 0 && counts.scoreless == counts.rows) {
    // Nothing of what was asked for came out of the group.
    host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORES_ALL_MISSING, static_cast<int>(counts.rows));
    raise_return_code(state, RC_WARNING);
  } else if (counts.missing > 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORES_MISSING_COUNT, static_cast<int>(counts.missing));
  }
  if (counts.extreme > 0)
    host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORES_EXTREME_COUNT, static_cast<int>(counts.extreme));
}

void report_group_not_scored(ProcState *state) {
  host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORES_GROUP_FAILED);
  raise_return_code(state, RC_ERROR);
}
