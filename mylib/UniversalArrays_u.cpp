#include "UniversalArrays_u.h"

#include <sys/mman.h>

namespace {

constexpr size_t CHugePage = size_t(2) << 20;
// Below this size the C allocator's zeroed blocks are cheap enough.
constexpr size_t CMappedFrom = size_t(4) << 20;

size_t MappedLength(size_t bytes) { return (bytes + CHugePage - 1) / CHugePage * CHugePage; }

}  // namespace

void* AllocZeroedBlock(size_t bytes) {
  if (bytes < CMappedFrom) {
    void* block = std::calloc(bytes ? bytes : 1, 1);
    if (!block) throw std::bad_alloc();
    return block;
  }
  // Map one huge page more than needed and trim both ends, so that the block
  // starts on a huge-page boundary.
  const size_t length = MappedLength(bytes);
  void* raw = mmap(nullptr, length + CHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + CHugePage - 1) / CHugePage * CHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  const size_t tail = (start + length + CHugePage) - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeZeroedBlock(void* block, size_t bytes) {
  if (!block) return;
  if (bytes < CMappedFrom) {
    std::free(block);
    return;
  }
  munmap(block, MappedLength(bytes));
}
