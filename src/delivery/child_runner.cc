#include "delivery/child_runner.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "console/local_console.h"
#include "platform/host_files/disk_space.h"
#include "platform/host_files/dos_path.h"
#include "platform/memory/expanded_memory.h"
#include "platform/memory/work_arena.h"
#include "platform/processes/program_runner.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

std::string ParentDirectory(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr char kSwapMark[8] = {'F', 'O', 'L', 'I', 'O', 'S', 'W', 'P'};
constexpr int kEndBySignalBase = 128;

using SwapHeader = std::array<uint8_t, ChildRunner::kSwapHeaderSize>;

uint32_t Checksum(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib counts in uInt; an image is far below 4 GiB, but stay exact for any size.
  for (size_t done = 0; done < size;) {
    size_t piece = std::min<size_t>(size - done, 1u << 30);
    crc = crc32(crc, data + done, static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<uint32_t>(crc);
}

// The mark, the owner, the image's size and its checksum, in the machine's byte order:
// the file is read back by the process that wrote it, or not at all.
SwapHeader MakeHeader(const SwapFile::OwnerMark& owner, uint32_t size, uint32_t checksum) {
  SwapHeader header{};
  std::memcpy(header.data(), kSwapMark, sizeof kSwapMark);
  std::memcpy(header.data() + 8, owner.data(), owner.size());
  std::memcpy(header.data() + 24, &size, sizeof size);
  std::memcpy(header.data() + 28, &checksum, sizeof checksum);
  return header;
}

uint32_t HeaderChecksum(const SwapHeader& header) {
  uint32_t checksum;
  std::memcpy(&checksum, header.data() + 28, sizeof checksum);
  return checksum;
}

/// Exchanges the signal dispositions for a child's run and back again, also when the
/// image is lost and the run ends by exception.
class SignalExchange {
 public:
  explicit SignalExchange(ProgramRunner& programs) : programs_(programs) {
    programs_.ExchangeSignals();
  }
  ~SignalExchange() { programs_.ExchangeSignals(); }
  SignalExchange(const SignalExchange&) = delete;
  SignalExchange& operator=(const SignalExchange&) = delete;

 private:
  ProgramRunner& programs_;
};

}  // namespace

ChildRunner::ChildRunner(const ChildRunnerServices& services) : services_(services) {}

void ChildRunner::InstallExitHook(ExitHooks& hooks) {
  hooks.PushFront([this] { SwapRelease(); });
}

bool ChildRunner::SwapInit(size_t top, std::string_view name) {
  if (state_.ems_in_use || state_.disk_in_use) return false;
  if (top == 0 || top > services_.arena.capacity() || top > INT32_MAX) return false;
  state_.swap_size = static_cast<int32_t>(top);
  if (TryEms()) return true;
  if (name.empty()) return false;
  state_.swap_file_name = std::string(name.substr(0, kMaxSwapNameLength));
  std::optional<std::string> host_path = services_.paths.Resolve(state_.swap_file_name);
  int64_t free_space = FreeSpaceFor(state_.swap_file_name, host_path);
  // Equal is not enough: the drive must keep room beyond the image.
  if (free_space > state_.swap_size && swap_file_.Create(*host_path)) {
    state_.disk_in_use = true;
    return true;
  }
  return false;
}

bool ChildRunner::TryEms() {
  ExpandedMemory& ems = services_.ems;
  if (!state_.swap_ems_allowed || !ems.Present()) return false;
  int pages = static_cast<int>((state_.swap_size + kEmsPageSize - 1) / kEmsPageSize);
  std::optional<uint16_t> handle = ems.AllocatePages(pages);
  if (!handle) return false;
  uint8_t* frame = ems.PageFrame();
  if (frame == nullptr) {
    ems.FreePages(*handle);
    return false;
  }
  state_.ems_handle = *handle;
  state_.ems_frame = frame;
  state_.ems_in_use = true;
  return true;
}

// The free space of the drive the file goes to; -1 for an invalid drive. On the host a
// "drive" is a directory tree that may span file systems, so the space counted is that of
// the file system of the directory that will hold the file.
int64_t ChildRunner::FreeSpaceFor(std::string_view name,
                                  const std::optional<std::string>& host_path) {
  char drive = name.find(':') == 1 ? UpperCase(name[0]) : services_.paths.CurrentDrive();
  if (!services_.paths.DriveRoot(drive) || !host_path) return -1;
  return services_.disk.FreeBytes(ParentDirectory(*host_path));
}

uint16_t ChildRunner::SwapExec(const std::string& path, std::string_view command_line) {
  if (!state_.ems_in_use && !state_.disk_in_use) return kNothingRun;
  size_t size = static_cast<size_t>(state_.swap_size);
  if (!SaveImage(size)) return kNothingRun;
  std::string tail(command_line.substr(0, kMaxTailLength));
  uint16_t result = kNothingRun;
  size_t to_copy_back = 0;  // nothing when the pages were never released
  if (services_.arena.ReleasePages()) {
    to_copy_back = size;
    result = static_cast<uint16_t>(services_.programs.Run(path, tail));
  }
  LoadImage(to_copy_back);
  return result;
}

bool ChildRunner::SaveImage(size_t size) {
  if (state_.ems_in_use) {
    method_ = Method::kEms;
    return SaveToEms(size);
  }
  method_ = Method::kDisk;
  return SaveToDisk(size);
}

bool ChildRunner::SaveToDisk(size_t size) {
  if (!swap_file_.Rewind()) return false;
  const uint8_t* image = services_.arena.data();
  SwapHeader header =
      MakeHeader(swap_file_.owner_mark(), static_cast<uint32_t>(size), Checksum(image, size));
  if (swap_file_.Write(header.data(), header.size()) != static_cast<int64_t>(header.size())) {
    return false;
  }
  for (size_t done = 0; done < size;) {
    size_t piece = std::min(kFilePieceSize, size - done);
    if (swap_file_.Write(image + done, piece) != static_cast<int64_t>(piece)) return false;
    done += piece;
  }
  return swap_file_.Commit();
}

bool ChildRunner::SaveToEms(size_t size) {
  ExpandedMemory& ems = services_.ems;
  if (!ems.SaveContext(state_.ems_handle)) return false;
  const uint8_t* image = services_.arena.data();
  int logical = 0;
  for (size_t done = 0; done < size; ++logical) {
    if (!ems.MapPage(state_.ems_handle, logical)) {
      ems.RestoreContext(state_.ems_handle);
      return false;
    }
    size_t piece = std::min(kEmsPageSize, size - done);
    std::memcpy(state_.ems_frame, image + done, piece);
    done += piece;
  }
  ems.RestoreContext(state_.ems_handle);
  return true;
}

void ChildRunner::LoadImage(size_t size) {
  if (size == 0) return;
  if (method_ == Method::kDisk) {
    LoadFromDisk(size);
  } else {
    LoadFromEms(size);
  }
}

void ChildRunner::LoadFromDisk(size_t size) {
  if (!swap_file_.Rewind()) LoseImage(kSwapFileLost);
  SwapHeader header{};
  if (swap_file_.Read(header.data(), header.size()) != static_cast<int64_t>(header.size())) {
    LoseImage(kSwapFileLost);
  }
  // Another process's image, or one of another size, is never copied in: the door's own
  // memory stays as it is (released) and the run ends.
  uint32_t checksum = HeaderChecksum(header);
  if (header != MakeHeader(swap_file_.owner_mark(), static_cast<uint32_t>(size), checksum)) {
    LoseImage(kSwapFileLost);
  }
  uint8_t* image = services_.arena.data();
  for (size_t done = 0; done < size;) {
    size_t piece = std::min(kFilePieceSize, size - done);
    if (swap_file_.Read(image + done, piece) != static_cast<int64_t>(piece)) {
      LoseImage(kSwapFileLost);
    }
    done += piece;
  }
  if (Checksum(image, size) != checksum) LoseImage(kSwapFileLost);
}

void ChildRunner::LoadFromEms(size_t size) {
  uint8_t* image = services_.arena.data();
  ExpandedMemory& ems = services_.ems;
  ems.SaveContext(state_.ems_handle);
  int logical = 0;
  for (size_t done = 0; done < size; ++logical) {
    if (!ems.MapPage(state_.ems_handle, logical)) LoseImage(kEmsPageLost);
    size_t piece = std::min(kEmsPageSize, size - done);
    std::memcpy(image + done, state_.ems_frame, piece);
    done += piece;
  }
  ems.RestoreContext(state_.ems_handle);
}

void ChildRunner::LoseImage(int code) {
  image_lost_ = true;
  // The run ends past the exit hooks, but a swap file it cannot read back is of no use to
  // anyone: it goes now (only while its name still stands for the file this door made).
  if (method_ == Method::kDisk) {
    swap_file_.Remove();
    state_.disk_in_use = false;
  }
  throw ProgramEnd(code, /*run_hooks=*/false,
                   code == kSwapFileLost ? kSwapFileLostMessage : kEmsPageLostMessage);
}

void ChildRunner::SwapRelease() {
  if (state_.ems_in_use) {
    services_.ems.FreePages(state_.ems_handle);
    state_.ems_in_use = false;
  } else if (state_.disk_in_use) {
    swap_left_error_ = swap_file_.Remove();
    state_.disk_in_use = false;
  }
}

namespace {

// The child has the terminal in its modes from before the door started, for as long as
// it runs, however SwapExec leaves.
class TerminalLoan {
 public:
  explicit TerminalLoan(LocalConsole& console) : console_(console) { console_.LendTerminal(true); }
  ~TerminalLoan() { console_.LendTerminal(false); }
  TerminalLoan(const TerminalLoan&) = delete;
  TerminalLoan& operator=(const TerminalLoan&) = delete;

 private:
  LocalConsole& console_;
};

}  // namespace

std::string ChildRunner::OwnSwapFileName() {
  return "SWAP" + std::to_string(SwapFile::ProcessId()) + ".$$$";
}

uint16_t ChildRunner::RunShellCommand(std::string_view command_line) {
  LocalConsole& console = services_.console;
  console.HideCursor();
  child_end_.reset();
  state_.swap_ems_allowed = true;
  // Another door in this directory may hold the usual name; this process's own comes next.
  bool ready = SwapInit(services_.arena.used(), kSwapFileName) ||
               (swap_file_.name_taken() && SwapInit(services_.arena.used(), OwnSwapFileName()));
  if (!ready) {
    console.WriteLine(kNoSwapSpaceMessage);
    console.ReadKey();
    return kNothingRun;
  }
  uint16_t result;
  try {
    SignalExchange exchange(services_.programs);
    console.HideCursor();
    console.Flush();  // the child takes the terminal over; it sees the picture as it is
    std::string interpreter = services_.env("COMSPEC").value_or("");
    TerminalLoan loan(console);
    result = SwapExec(interpreter, command_line);
    if (result == 0) child_end_ = services_.programs.last_end();
  } catch (const ProgramEnd& end) {
    if (image_lost_ && end.code() == kSwapFileLost) ShowLostImage();
    throw;
  }
  SwapRelease();
  if (swap_left_error_ != 0) ThrowIoError(swap_left_error_, true, state_.swap_file_name);
  // The host asked the door to end while the child ran: the child has been ended, the
  // image is back, and the run ends through its hooks.
  if (int sig = services_.programs.end_request(); sig != 0) {
    throw ProgramEnd(kEndBySignalBase + sig, true, EndBySignalReason(sig));
  }
  console.HideCursor();
  return result;
}

void ChildRunner::ShowLostImage() {
  try {
    services_.console.WriteLine(kSwapFileLostMessage);
    services_.console.Flush();
  } catch (const ProgramEnd&) {
    // A break or a request to end while the line is written changes nothing: the run is over.
  }
}

}  // namespace folio
