#ifndef FOLIO_PLATFORM_MEMORY_WORK_ARENA_H_
#define FOLIO_PLATFORM_MEMORY_WORK_ARENA_H_

#include <cstddef>
#include <cstdint>

namespace folio {

/// The door's memory image: one page-aligned region of fixed capacity that holds the run's
/// working data (the run state, the record buffers). It is what the child runner swaps
/// out: bytes [0, used()) are saved, their pages given back to the system while a child
/// runs, and read back afterwards. Free space above used() is neither saved nor kept.
class WorkArena {
 public:
  static constexpr size_t kDefaultCapacity = 256 * 1024;

  /// Maps `capacity` bytes (rounded up to whole pages); throws std::bad_alloc when the
  /// system refuses the mapping.
  explicit WorkArena(size_t capacity = kDefaultCapacity);
  ~WorkArena();
  WorkArena(const WorkArena&) = delete;
  WorkArena& operator=(const WorkArena&) = delete;

  /// Bump allocation of `size` bytes aligned to `align` (a power of two), zero-filled.
  /// Throws std::bad_alloc when the arena is full: its capacity is sized for the run.
  void* Allocate(size_t size, size_t align = alignof(std::max_align_t));

  uint8_t* data() { return base_; }
  const uint8_t* data() const { return base_; }
  /// The top of the used heap: bytes from data() up to the allocation pointer.
  size_t used() const { return used_; }
  size_t capacity() const { return capacity_; }

  /// Gives the pages of the used range back to the system. Until they are written again
  /// they read as zeros. False when the system refused.
  bool ReleasePages();

 private:
  uint8_t* base_;
  size_t capacity_;
  size_t used_ = 0;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_MEMORY_WORK_ARENA_H_
