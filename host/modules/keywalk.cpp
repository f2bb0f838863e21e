/* Host module keywalk: iterators over a keymap table. They visit the stored
   records in insertion order, so what the engine builds from them does not depend
   on hashing; records inserted during a walk are visited too. */
#include <new>

#include "host/modules/engine_modules.h"
#include "host/modules/keyed_store.h"

namespace vekhost {
namespace {

struct KeyWalker {
  KeyedTableIterator record{};
  KeyedStore *store = nullptr;
  std::size_t next = 0;
};

KeyWalker *walker_of(KeyedTableIterator *iterator) { return static_cast<KeyWalker *>(iterator->walker); }

void *iter_next(KeyedTableIterator *iterator) {
  if (!iterator) return nullptr;
  KeyWalker *w = walker_of(iterator);
  if (w->next >= w->store->size()) return nullptr;
  return w->store->record_at(w->next++);
}

void *iter_first(KeyedTableIterator *iterator) {
  if (!iterator) return nullptr;
  walker_of(iterator)->next = 0;
  return iter_next(iterator);
}

int iter_close(KeyedTableIterator *iterator) {
  if (!iterator) return KEYMAP_BAD_ARGUMENT;
  delete walker_of(iterator);
  return KEYMAP_OK;
}

KeyedTableIterator *create_iterator(KeywalkModule *, const KeyedIteratorSource *source, intptr_t, intptr_t) {
  if (!source || source->source_kind != 0 || !source->table) return nullptr;
  auto *w = new (std::nothrow) KeyWalker;
  if (!w) return nullptr;
  w->store = KeyedStore::of(source->table);
  w->record.iter_first = iter_first;
  w->record.iter_next = iter_next;
  w->record.iter_close = iter_close;
  w->record.walker = w;
  return &w->record;
}

}  // namespace

ExtModule *create_keywalk_module(HostKernel *) {
  auto *module = new (std::nothrow) KeywalkModule{};
  if (!module) return nullptr;
  module->create_iterator = create_iterator;
  return reinterpret_cast<ExtModule *>(module);
}

void destroy_keywalk_module(ExtModule *module) { delete reinterpret_cast<KeywalkModule *>(module); }

}  // namespace vekhost
