// Entry point: builds the platform objects from the environment, runs the door and turns
// the end of the program into its exit status.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/local_console.h"
#include "delivery/child_runner.h"
#include "door/door_kit.h"
#include "listing/listing_state.h"
#include "platform/console_devices/console_factory.h"
#include "platform/host_files/disk_space.h"
#include "platform/host_files/dos_path.h"
#include "platform/host_files/host_log.h"
#include "platform/line/fossil_drivers.h"
#include "platform/memory/expanded_memory.h"
#include "platform/memory/work_arena.h"
#include "platform/processes/program_runner.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/descriptors.h"
#include "platform/runtime/environment.h"
#include "platform/runtime/idle_gate.h"
#include "platform/runtime/program_end.h"
#include "platform/runtime/standard_descriptors.h"
#include "run/command_line.h"
#include "run/run_sequence.h"
#include "run/run_state.h"
#include "run/usage.h"

namespace folio {
namespace {

// The run's data lives in the working arena: it is the image that is swapped out while
// the archiver runs.
struct DoorData {
  RunState run;
  ListingState listing;
};

constexpr int kStandardError = 2;

constexpr int kStandardOutput = 1;

// Whether the host's log is the very terminal that the console draws on (standard output),
// where its lines would land on the sysop's picture. A log kept apart (2>>node1.log, a
// journal) hears every line, whatever shows the console.
bool LogOnPicture(const ConsoleDevice& device) {
  return device.Shown() && SameOpenFile(kStandardError, kStandardOutput);
}

// A line for the host's log, unless the log is the sysop's picture.
void ReportToHost(const HostLog& log, const ConsoleDevice& device, std::string_view line) {
  if (!LogOnPicture(device)) log.Line(line);
}

// One line for the host's log: what ended the run.
void ReportEnd(const HostLog& log, const ConsoleDevice& device, int code,
               const std::string& reason) {
  if (code == 0 || LogOnPicture(device)) return;
  std::string line = "folioscope: exit code " + std::to_string(code);
  if (!reason.empty()) line += ": " + reason;
  log.Line(line);
}

// The host's log goes to standard error, unless that is the caller's line: the caller's
// line on the door's own standard descriptors is the caller's alone.
int HostLogDescriptor(const std::vector<int>& caller_fds) {
  const bool error_is_callers =
      std::find(caller_fds.begin(), caller_fds.end(), kStandardError) != caller_fds.end();
  return error_is_callers ? -1 : kStandardError;
}

// The platform objects of one run, built from the environment. Each member uses only the
// ones above it, and they go away in the reverse order.
struct DoorPlatform {
  explicit DoorPlatform(ClosedStandardDescriptors closed_std)
      : env(ProcessEnvironment()),
        paths(DosPaths::FromEnvironment(&gate)),
        caller_fds(CallerStandardDescriptors(env, closed_std)),
        log(HostLogDescriptor(caller_fds)),
        device(MakeConsoleDevice(gate, env, caller_fds)),
        console(*device),
        driver(env, gate, &log),
        kit(console, driver),
        ems(env),
        child({arena, ems, programs, disk, paths, env, console}) {
    driver.set_closed_standard_descriptors(closed_std);
    // The archiver's and the interpreter's messages join the archiver's output in NULL,
    // instead of landing on the local console's picture (or on the caller's line).
    programs.set_error_output(paths.Resolve("NULL").value_or("NULL"));
    programs.set_caller_descriptors(caller_fds);
    programs.set_child_keys(device->KeysWhileLent());
    child.InstallExitHook(hooks);
  }

  // The archiver runs with the door swapped out: what is written so far goes out first.
  ShellRun RunShellCommand(std::string_view command_line) {
    driver.Flush();
    console.Flush();
    const int result = child.RunShellCommand(command_line);
    return {result, child.child_end()};
  }

  // First: records the signal dispositions in force at program start, for the child programs.
  HostProgramRunner programs;
  // Idle waits sleep until something happens: a door left at a prompt costs nothing.
  IdleGate gate{IdleGate::kUntilSomethingHappens};
  EnvironmentLookup env;
  DosPaths paths;
  std::vector<int> caller_fds;
  HostLog log;
  std::unique_ptr<ConsoleDevice> device;
  LocalConsole console;
  EnvironmentFossilDriver driver;
  DoorKit kit;
  WorkArena arena;
  HostExpandedMemory ems;
  HostDiskSpace disk;
  ChildRunner child;
  ExitHooks hooks;
  SystemClock clock;
};

// The exit code, and what ended the run for the host's log.
struct RunEnd {
  int code = 0;
  std::string reason;
};

// Memory set aside at the start and given back when memory runs out, so that the end of
// the run (its message, the exit hooks, the host's log) still finds the little it needs.
// Taken with malloc: even a nothrow new throws inside, and with no memory left for the
// exception itself that ends in std::terminate.
class MemoryReserve {
 public:
  bool held() const { return block_ != nullptr; }
  void Release() { block_.reset(); }

 private:
  static constexpr size_t kSize = 64 * 1024;
  std::unique_ptr<void, decltype(&std::free)> block_{std::malloc(kSize), &std::free};
};

RunTimeError OutOfMemory() {
  return RunTimeError(ENOMEM,
                      "Run-time error " + std::to_string(ENOMEM) + ": " + std::strerror(ENOMEM));
}

// A run-time error's end: its line on the local console, then the exit hooks.
RunEnd EndWithRunTimeError(DoorPlatform& platform, const RunTimeError& error) {
  try {
    platform.console.WriteLine(error.message());
  } catch (const ProgramEnd&) {
    // A Ctrl-Break while the message is written changes nothing: the run is over.
  }
  platform.hooks.Run();
  return {error.code(), error.message()};
}

// Runs the door to its end, with the exit hooks run where the end asks for them.
RunEnd RunToEnd(RunSequence& sequence, DoorPlatform& platform, MemoryReserve& reserve, int argc,
                char** argv) {
  try {
    sequence.Run(SplitParameters(argc, argv));
  } catch (const std::bad_alloc&) {
    reserve.Release();
    return EndWithRunTimeError(platform, OutOfMemory());
  } catch (const RunTimeError& error) {
    return EndWithRunTimeError(platform, error);
  } catch (const ProgramEnd& end) {
    if (end.run_hooks()) platform.hooks.Run();
    return {end.code(), end.reason()};
  }
}

// After the end: the door's data goes, what is left for the caller goes out, and the host's
// log hears why the run ended.
void FinishRun(DoorPlatform& platform, DoorData* data, const RunEnd& end) {
  // An image that could not be brought back is not the door's data any more.
  if (!platform.child.image_lost()) data->~DoorData();
  // A run that failed or was broken off is over: what is left for a caller who stopped
  // reading is not waited for (the signal that ended the run has been taken by now).
  if (end.code != 0) platform.gate.SetBreakCheck([] { return true; });
  platform.driver.Flush();
  ReportEnd(platform.log, *platform.device, end.code, end.reason);
}

// Memory ran out where no console stands: before the door's platform was up, or once it
// was taken down. Only the host's log can hear of it.
int EndOutOfMemoryUnseen(ClosedStandardDescriptors closed_std) {
  try {
    const RunTimeError error = OutOfMemory();
    const HostLog log(
        HostLogDescriptor(CallerStandardDescriptors(ProcessEnvironment(), closed_std)));
    log.Line("folioscope: exit code " + std::to_string(error.code()) + ": " + error.message());
  } catch (const std::bad_alloc&) {
    // Not even a line's worth: the exit code alone tells.
  }
  return ENOMEM;
}

int RunDoor(int argc, char** argv, ClosedStandardDescriptors closed_std) {
  try {
    MemoryReserve reserve;
    // Without even this much there is no room to learn where the host's log goes.
    if (!reserve.held()) return ENOMEM;
    DoorPlatform platform(closed_std);
    auto* data = new (platform.arena.Allocate(sizeof(DoorData), alignof(DoorData))) DoorData();
    RunSequence sequence(
        platform.kit, platform.paths, platform.clock, data->run, data->listing,
        [&platform](std::string_view command_line) {
          return platform.RunShellCommand(command_line);
        },
        [&platform](std::string_view line) { ReportToHost(platform.log, *platform.device, line); });
    const RunEnd end = RunToEnd(sequence, platform, reserve, argc, argv);
    FinishRun(platform, data, end);
    return end.code;
  } catch (const std::bad_alloc&) {
    // The reserve has gone with everything else by now.
    return EndOutOfMemoryUnseen(closed_std);
  }
}

}  // namespace
}  // namespace folio

int main(int argc, char** argv) {
  // First of all: none of the door's own files may take a standard descriptor's number.
  const folio::ClosedStandardDescriptors closed_std = folio::OccupyClosedStandardDescriptors();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(folio::UsageText().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("folioscope %s\n", folio::VersionText());
    return 0;
  }
  return folio::RunDoor(argc, argv, closed_std);
}
