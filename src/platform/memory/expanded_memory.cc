/*
 * Keeps expanded memory as pages of one memory file and shows one of them at a time through a
 * frame whose address stays the same. Page numbers move from the free list to a handle and back,
 * while mapped_ records what the frame shows, so that a context can be saved and restored. If the
 * page count is unusable or a system call fails during construction, the free list stays empty and
 * every allocation is refused.
 */
#include "platform/memory/expanded_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>

namespace folio {
namespace {

constexpr uint32_t kMaxPages = 65535;
constexpr size_t kMaxHandles = 255;

// The whole text must be a decimal number up to kMaxPages: "64" is taken, while "64k", "-1" and
// "70000" give nothing.
std::optional<uint32_t> ParsePages(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  uint32_t pages = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, pages);
  if (ec != std::errc() || ptr != end || pages > kMaxPages) return std::nullopt;
  return pages;
}

}  // namespace

HostExpandedMemory::HostExpandedMemory(const EnvironmentLookup& env) {
  std::optional<uint32_t> pages = ParsePages(env("EMS_PAGES"));
  if (!pages) return;
  // The memory file is sized but not touched: pages cost nothing until written.
  int fd = memfd_create("ems", MFD_CLOEXEC);
  if (fd < 0) return;
  if (ftruncate(fd, static_cast<off_t>(*pages) * kEmsPageSize) != 0) {
    close(fd);
    return;
  }
  // Reserves the address that MapFrame later maps over.
  void* frame =
      mmap(nullptr, kEmsPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (frame == MAP_FAILED) {
    close(fd);
    return;
  }
  fd_ = fd;
  frame_ = static_cast<uint8_t*>(frame);
  free_.reserve(*pages);
  for (uint32_t page = *pages; page > 0; --page) free_.push_back(page - 1);
  handles_.resize(1);
  handles_[0].open = true;  // the system's own handle, never given out
}

HostExpandedMemory::~HostExpandedMemory() {
  if (frame_ != nullptr) munmap(frame_, kEmsPageSize);
  if (fd_ >= 0) close(fd_);
}

// Refuses handle 0, so the system's handle cannot be mapped, saved or freed.
HostExpandedMemory::Handle* HostExpandedMemory::Find(uint16_t handle) {
  if (handle == 0 || handle >= handles_.size() || !handles_[handle].open) return nullptr;
  return &handles_[handle];
}

// MAP_FIXED replaces the mapping in place, so pointers into the frame stay valid. Pages are mapped
// shared so that writes reach the file and are still there when the page is mapped again.
bool HostExpandedMemory::MapFrame(uint32_t physical) {
  void* target;
  if (physical == kUnmapped) {
    target = mmap(frame_, kEmsPageSize, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  } else {
    target = mmap(frame_, kEmsPageSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_,
                  static_cast<off_t>(physical) * kEmsPageSize);
  }
  if (target == MAP_FAILED) return false;
  mapped_ = physical;
  return true;
}

std::optional<uint16_t> HostExpandedMemory::AllocatePages(int pages) {
  if (!Present() || pages <= 0 || static_cast<size_t>(pages) > free_.size()) return std::nullopt;
  size_t number = 1;
  while (number < handles_.size() && handles_[number].open) ++number;
  // Nothing has changed yet, so a refusal costs no pages.
  if (number > kMaxHandles) return std::nullopt;
  if (number == handles_.size()) handles_.emplace_back();
  Handle& handle = handles_[number];
  handle.open = true;
  handle.saved.reset();
  // Pages come off the end of the list: of four fresh pages the list is 3 2 1 0, and a request for
  // two gets 1 and 0, logical page 0 being physical page 1.
  handle.pages.assign(free_.end() - pages, free_.end());
  free_.resize(free_.size() - static_cast<size_t>(pages));
  return static_cast<uint16_t>(number);
}

bool HostExpandedMemory::MapPage(uint16_t handle, int logical) {
  Handle* entry = Find(handle);
  if (entry == nullptr || logical < 0 || static_cast<size_t>(logical) >= entry->pages.size()) {
    return false;
  }
  return MapFrame(entry->pages[static_cast<size_t>(logical)]);
}

bool HostExpandedMemory::SaveContext(uint16_t handle) {
  Handle* entry = Find(handle);
  // A handle holds one save at a time; a second must wait for a restore.
  if (entry == nullptr || entry->saved) return false;
  entry->saved = mapped_;
  return true;
}

bool HostExpandedMemory::RestoreContext(uint16_t handle) {
  Handle* entry = Find(handle);
  if (entry == nullptr || !entry->saved) return false;
  uint32_t physical = *entry->saved;
  entry->saved.reset();
  return MapFrame(physical);
}

bool HostExpandedMemory::FreePages(uint16_t handle) {
  Handle* entry = Find(handle);
  if (entry == nullptr) return false;
  for (uint32_t page : entry->pages) {
    // A freed page must not stay visible through the frame, nor keep its contents for
    // the next owner.
    if (page == mapped_) MapFrame(kUnmapped);
    // The punched page reads as zeros, and the file keeps its size so the page can be mapped
    // again.
    fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
              static_cast<off_t>(page) * kEmsPageSize, kEmsPageSize);
    free_.push_back(page);
  }
  entry->pages.clear();
  entry->saved.reset();
  // The slot stays in the list, so higher handles keep their numbers and AllocatePages can reuse
  // this one.
  entry->open = false;
  return true;
}

}  // namespace folio
