// Pools as intrusive lists of zero-filled blocks, and the host's two allocators.
#include "host/kernel/pools.h"

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#include "host/messages/messages.h"

namespace vekhost {
namespace {

constexpr int kSystemCatalogue = 210;
enum { MSG_POOL_EXHAUSTED = 200, MSG_NO_POOL = 201 };

std::atomic<std::size_t> g_live_blocks{0};
std::atomic<std::size_t> g_live_pools{0};
std::atomic<std::size_t> g_live_allocator_blocks{0};
std::atomic<std::int64_t> g_allocations{0};
std::atomic<std::int64_t> g_failing_allocation{0};

// Counts the allocation; true when it is the one that must fail.
bool allocation_fails() {
  const std::int64_t ordinal = ++g_allocations;
  return ordinal == g_failing_allocation.load(std::memory_order_relaxed);
}

// Whoever asked for the memory gets a null block and goes on without it; the log
// says what ran out, whichever part of the step asked. Pools may be used from the
// threads of a pass.
void report_exhausted(const std::string &pool, std::size_t bytes) {
  static std::mutex log_mutex;
  std::lock_guard<std::mutex> lock(log_mutex);
  if (bytes == 0) log_message(kSystemCatalogue, MSG_NO_POOL, pool.c_str());
  else log_message(kSystemCatalogue, MSG_POOL_EXHAUSTED, pool.c_str(), static_cast<double>(bytes));
}

struct BlockHeader {
  BlockHeader *previous;
  BlockHeader *next;
  std::size_t mapped;  // bytes of the block's own mapping; 0 for a heap block
  std::size_t reserved;
};
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0, "blocks stay aligned");

// Blocks from this size have a mapping of their own: its pages are zero until
// touched, so a table sized for the worst case costs only the pages it uses,
// where the heap would clear it all.
constexpr std::size_t kMappedBlockBytes = std::size_t{1} << 20;

// A zero-filled block with its header, or null. A mapped block that is to be
// filled takes huge pages: a few faults instead of one per page. The advice is
// only a hint; a kernel without it keeps small pages.
BlockHeader *allocate_block(std::size_t bytes, unsigned flags) {
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  const std::size_t total = sizeof(BlockHeader) + bytes;
  if (total < kMappedBlockBytes) return static_cast<BlockHeader *>(std::calloc(1, total));
  void *area = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  if ((flags & ALLOC_FILLED) != 0) madvise(area, total, MADV_HUGEPAGE);
  auto *header = static_cast<BlockHeader *>(area);
  header->mapped = total;
  return header;
}

// A mapped block goes back at once, so that the next table's pages do not add to
// pages on their way out.
void free_block(BlockHeader *header) {
  if (header->mapped == 0) std::free(header);
  else munmap(header, header->mapped);
}

struct Pool {
  HostPool api;  // first, so the handle is the pool
  std::string name;
  BlockHeader *first = nullptr;
};

void *pool_alloc(HostPool *handle, std::size_t bytes, unsigned flags) {
  auto *pool = reinterpret_cast<Pool *>(handle);
  BlockHeader *header = allocation_fails() ? nullptr : allocate_block(bytes == 0 ? 1 : bytes, flags);
  if (header == nullptr) {
    report_exhausted(pool->name, bytes == 0 ? 1 : bytes);
    return nullptr;
  }
  header->next = pool->first;
  if (pool->first != nullptr) pool->first->previous = header;
  pool->first = header;
  ++g_live_blocks;
  return header + 1;
}

void pool_free(HostPool *handle, void *block) {
  if (block == nullptr) return;
  auto *pool = reinterpret_cast<Pool *>(handle);
  auto *header = static_cast<BlockHeader *>(block) - 1;
  if (header->previous != nullptr) header->previous->next = header->next;
  else pool->first = header->next;
  if (header->next != nullptr) header->next->previous = header->previous;
  free_block(header);
  --g_live_blocks;
}

void pool_destroy(HostPool *handle) {
  auto *pool = reinterpret_cast<Pool *>(handle);
  for (BlockHeader *header = pool->first; header != nullptr;) {
    BlockHeader *next = header->next;
    free_block(header);
    --g_live_blocks;
    header = next;
  }
  delete pool;
  --g_live_pools;
}

void *allocator_alloc(HostAllocator *, std::size_t size, int) {
  void *block = std::calloc(1, size == 0 ? 1 : size);
  if (block != nullptr) ++g_live_allocator_blocks;
  return block;
}

void allocator_free(HostAllocator *, void *block, int, int) {
  if (block == nullptr) return;
  std::free(block);
  --g_live_allocator_blocks;
}

// The parser's records (grammar, statement context) live for one step; the
// allocator keeps them so the host can release whatever the step leaves.
std::mutex g_parser_mutex;
std::unordered_set<void *> g_parser_blocks;

void *parser_alloc(HostAllocator *allocator, std::size_t size, int flags) {
  void *block = allocator_alloc(allocator, size, flags);
  if (block == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_parser_mutex);
  g_parser_blocks.insert(block);
  return block;
}

void parser_free(HostAllocator *allocator, void *block, int mode, int size) {
  if (block == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_parser_mutex);
    if (g_parser_blocks.erase(block) == 0) return;
  }
  allocator_free(allocator, block, mode, size);
}

HostAllocator g_procedure_allocator{allocator_alloc, allocator_free, nullptr};
HostAllocator g_parser_allocator{parser_alloc, parser_free, nullptr};

}  // namespace

HostPool *create_host_pool(const std::string &name) {
  auto *pool = allocation_fails() ? nullptr : new (std::nothrow) Pool;
  if (pool == nullptr) {
    report_exhausted(name, 0);
    return nullptr;
  }
  pool->api = HostPool{pool_alloc, pool_free, pool_destroy};
  pool->name = name;
  ++g_live_pools;
  return &pool->api;
}

void fail_pool_allocation(std::int64_t ordinal) {
  g_failing_allocation = ordinal;
  g_allocations = 0;
}
std::int64_t pool_allocations_counted() { return g_allocations; }

std::size_t live_pool_blocks() { return g_live_blocks; }
std::size_t live_pools() { return g_live_pools; }
HostAllocator *procedure_allocator() { return &g_procedure_allocator; }
HostAllocator *parser_allocator() { return &g_parser_allocator; }

void release_parser_blocks() {
  std::unordered_set<void *> blocks;
  {
    std::lock_guard<std::mutex> lock(g_parser_mutex);
    blocks.swap(g_parser_blocks);
  }
  for (void *block : blocks) allocator_free(&g_parser_allocator, block, -1, 4);
}
std::size_t live_allocator_blocks() { return g_live_allocator_blocks; }

}  // namespace vekhost
