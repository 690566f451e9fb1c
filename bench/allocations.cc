/*
 * Replaces the global `operator new` with one that counts calls per thread and allocates with
 * malloc, which is why both deletes use free.
 */
#include "allocations.h"

#include <cstdlib>
#include <new>

namespace {

constinit thread_local size_t allocation_count = 0;

}  // namespace

size_t norq::bench::AllocationCount() { return allocation_count; }

void* operator new(size_t size) {
  ++allocation_count;
  // malloc(0) may return null, which would pass for exhausted memory here.
  if (void* const block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, size_t /*size*/) noexcept { std::free(block); }
