#ifndef FOLIO_PLATFORM_MEMORY_EXPANDED_MEMORY_H_
#define FOLIO_PLATFORM_MEMORY_EXPANDED_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/environment.h"

namespace folio {

inline constexpr size_t kEmsPageSize = 16384;

/// The expanded-memory driver: pages of 16 KiB allocated under a handle and seen one at a
/// time through physical page 0 of the page frame.
class ExpandedMemory {
 public:
  virtual ~ExpandedMemory() = default;

  /// True when a driver is loaded.
  virtual bool Present() = 0;
  /// Allocates `pages` logical pages; the handle, or nullopt when there are not that many
  /// free pages (or `pages` is not positive, or no handle is left).
  virtual std::optional<uint16_t> AllocatePages(int pages) = 0;
  /// Physical page 0 of the page frame (kEmsPageSize bytes), or nullptr when not obtained.
  virtual uint8_t* PageFrame() = 0;
  /// Maps logical page `logical` of `handle` into physical page 0. False for an unknown
  /// handle or a page outside its allocation.
  virtual bool MapPage(uint16_t handle, int logical) = 0;
  /// Saves the frame's mapping under `handle`; false when one is already saved there.
  virtual bool SaveContext(uint16_t handle) = 0;
  /// Brings back the mapping saved under `handle`; false when none is saved.
  virtual bool RestoreContext(uint16_t handle) = 0;
  /// Gives the handle's pages back; false for an unknown handle.
  virtual bool FreePages(uint16_t handle) = 0;
};

/// The host's stand-in: present with N free pages when EMS_PAGES=N (0 to 65535) is set,
/// absent otherwise. The pages live in a memory file and the frame is a real shared
/// mapping of one page of it, so data written through the frame stays in the page.
class HostExpandedMemory : public ExpandedMemory {
 public:
  explicit HostExpandedMemory(const EnvironmentLookup& env);
  ~HostExpandedMemory() override;
  HostExpandedMemory(const HostExpandedMemory&) = delete;
  HostExpandedMemory& operator=(const HostExpandedMemory&) = delete;

  bool Present() override { return fd_ >= 0; }
  std::optional<uint16_t> AllocatePages(int pages) override;
  uint8_t* PageFrame() override { return frame_; }
  bool MapPage(uint16_t handle, int logical) override;
  bool SaveContext(uint16_t handle) override;
  bool RestoreContext(uint16_t handle) override;
  bool FreePages(uint16_t handle) override;

  /// Pages not allocated to any handle.
  size_t free_pages() const { return free_.size(); }

 private:
  static constexpr uint32_t kUnmapped = UINT32_MAX;

  struct Handle {
    bool open = false;
    std::vector<uint32_t> pages;    // physical page of each logical page
    std::optional<uint32_t> saved;  // the frame's mapping when the context was saved
  };

  Handle* Find(uint16_t handle);
  bool MapFrame(uint32_t physical);

  int fd_ = -1;
  uint8_t* frame_ = nullptr;
  uint32_t mapped_ = kUnmapped;  // physical page now in the frame
  std::vector<uint32_t> free_;
  std::vector<Handle> handles_;  // index = handle number; handle 0 belongs to the system
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_MEMORY_EXPANDED_MEMORY_H_
