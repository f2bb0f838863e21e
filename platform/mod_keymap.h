/* Host modules keymap (a keyed table of fixed-size records) and keywalk (its
   iterator), as the engine loads them by name. Keys are declared fields of the
   record compared bit for bit; stored records keep their address until the table
   is closed, and iteration visits them in insertion order. */
#ifndef VEK_MOD_KEYMAP_H
#define VEK_MOD_KEYMAP_H

#include "platform/host_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KeyedTable KeyedTable;
typedef struct KeyedTableIterator KeyedTableIterator;

/* Status results of the keyed-table operations (0 = success). */
enum {
  KEYMAP_OK = 0,
  KEYMAP_NO_MEMORY = 1,
  KEYMAP_BAD_ARGUMENT = 2,   /* null record, field outside the record, sizes unset */
  KEYMAP_DUPLICATE_KEY = 3,  /* insert of a key already stored; nothing is stored */
  KEYMAP_LAYOUT_FIXED = 4    /* key fields and sizes cannot change after the first insert */
};

enum { KEY_FIELD_DOUBLE = 1 };

/* Attributes given to create_keyed_table. The engine passes zeros except for the
   three sizing hints; a zero hint takes the module's default. */
typedef struct KeyedTableAttributes {
  int32_t reserved[4];
  int32_t initial_slots;      /* 256: hash slots to start with */
  int32_t growth_factor;      /* 2: the slot array grows by this factor */
  int32_t records_per_block;  /* 16: records per storage block at first */
} KeyedTableAttributes;
static_assert(sizeof(KeyedTableAttributes) == 28, "seven 32-bit words");

/* One key field: {8, 1, byte offset} for a double. */
typedef struct KeyFieldDesc {
  int32_t width;   /* bytes */
  int32_t kind;    /* KEY_FIELD_DOUBLE; compared as raw bytes whatever the kind */
  int32_t offset;  /* byte offset in the record */
} KeyFieldDesc;
static_assert(sizeof(KeyFieldDesc) == 12, "three 32-bit words");

struct KeyedTable {
  /* Frees the table and every stored record. */
  int (*close_keyed_table)(KeyedTable *table);
  /* Stores a copy of record_bytes of value, keyed by the fields of key (the engine
     passes the same record twice). A null value stores a record whose 8-byte slots
     all hold the default value, with the key fields copied from key. */
  int (*insert_record)(KeyedTable *table, const void *key, const void *value, intptr_t reserved);
  /* *found = the stored record whose key fields equal the probe's, or null. The
     address may be written through until the table is closed. */
  int (*find_record)(KeyedTable *table, const void *probe, intptr_t reserved, void **found);
  int (*add_key_field)(KeyedTable *table, const KeyFieldDesc *field);
  /* probe_bytes: size of a key or probe record; record_bytes: size of a stored copy. */
  int (*set_record_size)(KeyedTable *table, int32_t probe_bytes, int32_t record_bytes);
  int (*set_default_value)(KeyedTable *table, double value);
  void *store; /* the module's own */
};

typedef struct KeymapModule {
  ExtModuleHead head;
  /* Returns the table or null when memory ran out. */
  KeyedTable *(*create_keyed_table)(struct KeymapModule *module, const KeyedTableAttributes *attributes,
                                    intptr_t reserved1, intptr_t reserved2);
} KeymapModule;

/* What create_iterator walks: {0, table}. */
typedef struct KeyedIteratorSource {
  intptr_t source_kind; /* 0: a keyed table */
  KeyedTable *table;
} KeyedIteratorSource;

struct KeyedTableIterator {
  /* Each returns the address of the next stored record (the first for iter_first),
     or null after the last; records come in insertion order. */
  void *(*iter_first)(KeyedTableIterator *iterator);
  void *(*iter_next)(KeyedTableIterator *iterator);
  /* Frees the iterator; the table stays. */
  int (*iter_close)(KeyedTableIterator *iterator);
  void *walker; /* the module's own */
};

typedef struct KeywalkModule {
  ExtModuleHead head;
  /* Returns the iterator, or null for an unknown source or when memory ran out. It
     must be closed before its table. */
  KeyedTableIterator *(*create_iterator)(struct KeywalkModule *module, const KeyedIteratorSource *source,
                                         intptr_t reserved1, intptr_t reserved2);
} KeywalkModule;

#ifdef __cplusplus
}
#endif
#endif
