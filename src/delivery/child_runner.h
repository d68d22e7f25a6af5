#ifndef FOLIO_DELIVERY_CHILD_RUNNER_H_
#define FOLIO_DELIVERY_CHILD_RUNNER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes/program_runner.h"
#include "platform/processes/swap_file.h"
#include "platform/runtime/environment.h"

namespace folio {

class DiskSpace;
class DosPaths;
class ExitHooks;
class ExpandedMemory;
class LocalConsole;
class ProgramRunner;
class WorkArena;

/// What the child runner holds between SwapInit and SwapRelease. At most one of the two
/// in-use flags is set.
struct SwapState {
  bool swap_ems_allowed = true;  // EMS may be tried
  int32_t swap_size = 0;         // bytes in the swap image
  bool ems_in_use = false;       // EMS pages are allocated and will be used
  bool disk_in_use = false;      // the swap file is created, open and will be used
  uint16_t ems_handle = 0;
  uint8_t* ems_frame = nullptr;  // physical page 0 of the page frame
  std::string swap_file_name;    // as given to SwapInit, at most 79 characters
};

/// The platform services the child runner works with.
struct ChildRunnerServices {
  WorkArena& arena;  // the memory image that is swapped out
  ExpandedMemory& ems;
  ProgramRunner& programs;
  DiskSpace& disk;
  const DosPaths& paths;
  EnvironmentLookup env;  // where COMSPEC is looked up
  LocalConsole& console;
};

/// Runs a child program with the door's memory image swapped out: saved to EMS pages or
/// to the file "SWAP.$$$", its pages given back to the system while the child runs, and
/// read back afterwards. Nothing of the door runs while the child runs.
///
/// Several doors may run in one main directory at once. The swap file is created
/// exclusively: when "SWAP.$$$" is taken (another node's door is running its archiver, or
/// a door that was killed left it behind), the file is "SWAP<pid>.$$$", named with this
/// process's id. The file starts with a header that names its owner (the process and the
/// file) and holds the image's size and checksum, so that an image that is not this
/// door's own is never taken for it.
///
/// When the image cannot be brought back the program ends at once with ProgramEnd and no
/// exit hooks (so the swap file or the EMS pages stay behind): 254 when the swap file
/// cannot be positioned or read in full, or holds an image that is not this door's own
/// (with kSwapFileLostMessage on the local console), 253 when an EMS page cannot be
/// mapped. The third abnormal end of DOS, 255 for a memory block that cannot be regrown,
/// has no counterpart here: released pages come back on first touch. After such an end
/// image_lost() is true: the data in the arena must not be used any more.
///
/// A request of the host to end (SIGTERM, SIGHUP) while the child runs is passed on to
/// the child, which is killed if it has not ended after a short grace; the image is then
/// brought back and the run ends through the exit hooks with 128 + the signal.
class ChildRunner {
 public:
  static constexpr char kSwapFileName[] = "SWAP.$$$";
  static constexpr char kNoSwapSpaceMessage[] = " Cannot Locate the Allocate Swap Space?!";
  static constexpr char kSwapFileLostMessage[] =
      "Swap file lost: the door's memory cannot be brought back";
  /// What ended a run whose EMS pages could not be mapped back, for the host's log.
  static constexpr char kEmsPageLostMessage[] =
      "EMS page lost: the door's memory cannot be brought back";
  /// Bytes before the image in the swap file: a mark, the owner, the size, the checksum.
  static constexpr size_t kSwapHeaderSize = 32;
  static constexpr size_t kFilePieceSize = 32768;
  static constexpr size_t kMaxTailLength = 126;
  static constexpr size_t kMaxSwapNameLength = 79;
  static constexpr int kBlockNotRegrown = 255;
  static constexpr int kSwapFileLost = 254;
  static constexpr int kEmsPageLost = 253;
  /// SwapExec's result when nothing was run.
  static constexpr uint16_t kNothingRun = 1;

  explicit ChildRunner(const ChildRunnerServices& services);
  ChildRunner(const ChildRunner&) = delete;
  ChildRunner& operator=(const ChildRunner&) = delete;

  /// Puts the runner's hook, which calls SwapRelease, at the head of the exit-hook chain.
  /// The runner must outlive the chain's run.
  void InstallExitHook(ExitHooks& hooks);

  /// Readies swap space for the image [0, top) of the arena: EMS pages when allowed and
  /// enough are free, else the file `name` when its drive has more free space than the
  /// image. False when neither is possible, when top is 0 or beyond the arena, or when
  /// swap space is already held.
  bool SwapInit(size_t top, std::string_view name);

  /// Saves the image, releases its pages, runs `path` with the command tail (cut to 126
  /// characters), and reads the image back. 0 when the program ran; its DOS error code
  /// when it could not be started; 1 when nothing was run (no swap space, or the image
  /// could not be saved). Throws ProgramEnd(254 or 253, no hooks) when the image is lost.
  uint16_t SwapExec(const std::string& path, std::string_view command_line);

  /// Frees the EMS pages, or closes and deletes the swap file. Nothing when nothing is held.
  /// A swap file that could not be deleted is noted (swap_left_error()).
  void SwapRelease();
  /// The error that left the last swap file released in place (see SwapFile::Remove), or 0.
  int swap_left_error() const { return swap_left_error_; }

  /// Runs `command_line` through the interpreter named by COMSPEC with the door swapped
  /// out, the cursor hidden and the signal dispositions exchanged. Without swap space,
  /// writes the no-space message on the local console, waits for one local key and runs
  /// nothing (result 1). Otherwise SwapExec's result. A swap file that cannot be deleted
  /// afterwards ends the run with a run-time error naming it: a run that ends well leaves
  /// nothing behind.
  uint16_t RunShellCommand(std::string_view command_line);

  /// How the child of the last RunShellCommand ended; nullopt when it ran nothing (or
  /// the end could not be learnt).
  std::optional<ChildEnd> child_end() const { return child_end_; }

  const SwapState& state() const { return state_; }
  /// The name of the swap file this process takes when "SWAP.$$$" is taken.
  static std::string OwnSwapFileName();
  /// True once the image could not be brought back (the program is ending with 253/254).
  bool image_lost() const { return image_lost_; }

 private:
  enum class Method { kDisk, kEms };

  bool TryEms();
  int64_t FreeSpaceFor(std::string_view name, const std::optional<std::string>& host_path);
  bool SaveImage(size_t size);
  bool SaveToDisk(size_t size);
  bool SaveToEms(size_t size);
  void LoadImage(size_t size);
  void LoadFromDisk(size_t size);
  void LoadFromEms(size_t size);
  [[noreturn]] void LoseImage(int code);
  void ShowLostImage();

  ChildRunnerServices services_;
  SwapState state_;
  SwapFile swap_file_;
  Method method_ = Method::kDisk;
  bool image_lost_ = false;
  std::optional<ChildEnd> child_end_;
  int swap_left_error_ = 0;
};

}  // namespace folio

#endif  // FOLIO_DELIVERY_CHILD_RUNNER_H_
