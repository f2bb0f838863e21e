/* Collapsing observations into response patterns on the pass threads: each
   observation becomes a record with a compact key (its items' level indexes, its
   group and its used flag), and the records go, by their key's hash, to one of
   one of several tables, each filled by one worker in observation order; every
   pattern is thus summed in reading order, and the patterns come out in the order
   of their first observation, whatever the thread count. */
#ifndef VEK_ENGINE_PATTERN_COLLAPSE_H
#define VEK_ENGINE_PATTERN_COLLAPSE_H

#include <stdint.h>

#include "engine/engine_state.h"

/* One observation as the collapse keeps it; the key follows, key_bytes long, and
   holds the group and the item codes the raw score comes from. A stored pattern
   record keeps its first observation's, with (for a used pattern) the frequency
   and weight x frequency summed over its observations. */
struct ObservationRecord {
  int64_t observation; /* 0-based, in reading order */
  double frequency;
  double weight;
  double weighted;     /* weight x frequency */
  uint32_t hash;       /* of the key */
  uint8_t used;
  uint8_t response;
  uint8_t incomplete;
  uint8_t reserved;
};
static_assert(sizeof(ObservationRecord) == 40, "the key starts at byte 40");

/* The level indexes and values of a run of observations, as the levels module's
   block read gives them (or the walk of its view fills them). */
struct ObservationBlock {
  int32_t count;
  int32_t *item_levels; /* count x item count */
  int32_t *group_levels;
  double *freq_values;
  double *weight_values;
  int32_t *status;
};

/* How a model's observations are keyed. */
struct PatternKeying {
  int item_count;
  int code_bytes;  /* per item: 1, 2 or 4 */
  int key_bytes;   /* items, group (4 bytes with a GROUP variable), used flag, padded to 8 */
  int record_bytes;
  int block_shift; /* a block of a part's table holds 2^block_shift records */
};

/* The keys of a model whose items have at most `most_levels` levels (or as many
   as its item records say, when more). */
void pattern_keying(const ModelBlock &model, int most_levels, PatternKeying *keying);

/* The records of entries from .. from + count - 1 of the block, observations
   first_observation on, `stride` bytes apart from `records`, but for their hashes;
   adds them to the counts (counts[0] overall, counts[1 + g] for group g of a
   multi-group model with group_count groups). */
void observation_records(const ModelBlock &model, const PatternKeying &keying, const ObservationBlock &block, int from,
                         int count, int64_t first_observation, unsigned char *records, size_t stride,
                         ObservationCounts *counts, int group_count);

/* The hash of a record's key, once the key is written: apart from the writing, so
   that the loads of a key just written a byte at a time do not wait on its
   stores. */
void hash_record(const PatternKeying &keying, unsigned char *record);

/* The work row of a record (rows of `layout`), items from its key: as read, or as
   a pattern row, whose weight column holds the summed weight x frequency. */
/* A zeroed block of `bytes` from the pool that starts on a cache line, so that
   records of 64 bytes keep to one line each; null when memory ran out. Given back
   with free_line_aligned. `filled` when it will be written nearly whole. */
unsigned char *alloc_line_aligned(HostPool *pool, size_t bytes, bool filled);
void free_line_aligned(HostPool *pool, unsigned char *block);

/* The group of a record (0 without a GROUP variable). */
int record_group(const ModelBlock &model, const PatternKeying &keying, const unsigned char *record);

void record_row(const ModelBlock &model, const PatternKeying &keying, const RowLayout &layout,
                const unsigned char *record, bool pattern, double *row);

/* One part's table of pattern records: the records in blocks that never move, in
   the order of their first observation, and an open-addressing index of
   (hash << 32 | position + 1) words, 0 for an empty slot. */
struct PatternPart {
  unsigned char **blocks;
  int64_t block_count;
  int64_t block_room; /* entries of blocks */
  int64_t size;
  uint64_t *slots;
  int64_t slot_count; /* a power of two */
  uint8_t rebuild;    /* the index is new: the worker fills it from the records */
};

/* The indexes of the pattern tables given back, once every record is collapsed:
   placing the patterns needs only their records. */
void drop_pattern_indexes(EngineState *state);

/* The pattern tables of the state, `parts` of them. 0, or 1 when memory ran out. */
int open_pattern_parts(EngineState *state, int parts);

/* Room in every part for its records so far and members[p] more; on the calling
   thread, since the pool serves one thread. 0, or 1 when memory ran out. */
int reserve_pattern_parts(EngineState *state, const PatternKeying &keying, const int64_t *members);

/* The part whose records a record's hash sends it to. */
int pattern_part_of(uint32_t hash, int parts);

/* Adds those of the records[0 .. count - 1] (record_bytes apart) whose part
   (record_parts) is `part` to its table, in order, within the room reserved;
   record_hashes holds their hashes again, apart from the records. */
void collapse_records(EngineState *state, const PatternKeying &keying, int part, const unsigned char *records,
                      const uint16_t *record_parts, const uint32_t *record_hashes, int64_t count);

/* The first observation of a part's stored pattern `position`. */
int64_t pattern_observation(const PatternPart &part, const PatternKeying &keying, int64_t position);

/* How many stored patterns, over all parts, were first observed before
   `observation`. */
int64_t patterns_before(const EngineState *state, const PatternKeying &keying, int64_t observation);

/* The stored patterns whose first observations lie in [first, end), first a
   multiple of 64, each handed to `take` with its position in the order of first
   observations over all parts; `bits` and `ranks` are scratch of (end - first +
   63) / 64 words each. Stops at the first nonzero result and returns it. */
int place_patterns(const EngineState *state, const PatternKeying &keying, int64_t first, int64_t end, uint64_t *bits,
                   uint32_t *ranks, int (*take)(void *context, const unsigned char *record, int64_t position),
                   void *context);

/* Frees the pattern tables. */
void close_pattern_parts(EngineState *state);

#endif
