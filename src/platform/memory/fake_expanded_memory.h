#ifndef FOLIO_PLATFORM_MEMORY_FAKE_EXPANDED_MEMORY_H_
#define FOLIO_PLATFORM_MEMORY_FAKE_EXPANDED_MEMORY_H_

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/memory/expanded_memory.h"

namespace folio {

/// Expanded memory for tests: pages in ordinary memory, "mapped" by copying a page into
/// the frame and back out when another is mapped. Failures can be injected.
class FakeExpandedMemory : public ExpandedMemory {
 public:
  explicit FakeExpandedMemory(int free_pages, bool present = true)
      : free_pages_(free_pages), present_(present) {}

  /// From now on, mapping this logical page (of any handle) fails.
  void FailMappingAt(int logical) { fail_at_ = logical; }
  void set_frame_available(bool available) { frame_available_ = available; }

  int free_pages() const { return free_pages_; }
  int allocations() const { return allocations_; }
  size_t open_handles() const { return handles_.size(); }

  bool Present() override { return present_; }

  std::optional<uint16_t> AllocatePages(int pages) override {
    if (!present_ || pages <= 0 || pages > free_pages_) return std::nullopt;
    free_pages_ -= pages;
    ++allocations_;
    uint16_t handle = next_handle_++;
    handles_[handle].pages.assign(static_cast<size_t>(pages), {});
    return handle;
  }

  uint8_t* PageFrame() override { return frame_available_ ? frame_.data() : nullptr; }

  bool MapPage(uint16_t handle, int logical) override {
    auto it = handles_.find(handle);
    if (it == handles_.end() || logical < 0 ||
        static_cast<size_t>(logical) >= it->second.pages.size() || fail_at_ == logical) {
      return false;
    }
    Unmap();
    std::memcpy(frame_.data(), it->second.pages[static_cast<size_t>(logical)].data(), kEmsPageSize);
    mapped_ = {handle, logical};
    return true;
  }

  bool SaveContext(uint16_t handle) override {
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.saved) return false;
    it->second.saved = mapped_;
    return true;
  }

  bool RestoreContext(uint16_t handle) override {
    auto it = handles_.find(handle);
    if (it == handles_.end() || !it->second.saved) return false;
    Mapping saved = *it->second.saved;
    it->second.saved.reset();
    if (saved.logical >= 0) return MapPage(saved.handle, saved.logical);
    Unmap();
    return true;
  }

  bool FreePages(uint16_t handle) override {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    if (mapped_.handle == handle) mapped_ = {};
    free_pages_ += static_cast<int>(it->second.pages.size());
    handles_.erase(it);
    return true;
  }

 private:
  using Page = std::array<uint8_t, kEmsPageSize>;
  struct Mapping {
    uint16_t handle = 0;
    int logical = -1;
  };
  struct Handle {
    std::vector<Page> pages;
    std::optional<Mapping> saved;
  };

  void Unmap() {
    if (mapped_.logical >= 0) {
      std::memcpy(handles_[mapped_.handle].pages[static_cast<size_t>(mapped_.logical)].data(),
                  frame_.data(), kEmsPageSize);
    }
    mapped_ = {};
  }

  int free_pages_;
  bool present_;
  bool frame_available_ = true;
  std::optional<int> fail_at_;
  int allocations_ = 0;
  uint16_t next_handle_ = 1;
  std::map<uint16_t, Handle> handles_;
  Mapping mapped_;
  Page frame_{};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_MEMORY_FAKE_EXPANDED_MEMORY_H_
