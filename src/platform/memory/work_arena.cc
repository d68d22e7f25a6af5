#include "platform/memory/work_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace folio {
namespace {

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

WorkArena::WorkArena(size_t capacity)
    : capacity_(RoundUp(capacity == 0 ? 1 : capacity, PageSize())) {
  void* region =
      mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<uint8_t*>(region);
}

WorkArena::~WorkArena() { munmap(base_, capacity_); }

void* WorkArena::Allocate(size_t size, size_t align) {
  if (align == 0 || (align & (align - 1)) != 0) throw std::bad_alloc();
  size_t start = RoundUp(used_, align);
  if (start > capacity_ || size > capacity_ - start) throw std::bad_alloc();
  used_ = start + size;
  // The arena never shrinks, so the block lies on bytes nobody has written: fresh pages of
  // an anonymous mapping, which are zero.
  return base_ + start;
}

bool WorkArena::ReleasePages() {
  size_t length = RoundUp(used_, PageSize());
  if (length == 0) return true;
  return madvise(base_, length, MADV_DONTNEED) == 0;
}

}  // namespace folio
