// Entry point: builds the platform objects from the environment, runs the door and turns
// the end of the program into its exit status.
#include <algorithm>
#include <cstdio>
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
#include "platform/clock.h"
#include "platform/console_factory.h"
#include "platform/disk_space.h"
#include "platform/dos_path.h"
#include "platform/environment.h"
#include "platform/expanded_memory.h"
#include "platform/fossil_drivers.h"
#include "platform/host_log.h"
#include "platform/idle_gate.h"
#include "platform/program_end.h"
#include "platform/program_runner.h"
#include "platform/work_arena.h"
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

// One line for the host's log when nobody watches the console: what ended the run.
void ReportEnd(const HostLog& log, const ConsoleDevice& device, int code,
               const std::string& reason) {
  if (code == 0 || device.Shown()) return;
  std::string line = "folioscope: exit code " + std::to_string(code);
  if (!reason.empty()) line += ": " + reason;
  log.Line(line);
}

int RunDoor(int argc, char** argv) {
  // Records the signal dispositions in force at program start, for the child programs.
  HostProgramRunner programs;
  // Idle waits sleep until something happens: a door left at a prompt costs nothing.
  IdleGate gate(IdleGate::kUntilSomethingHappens);
  EnvironmentLookup env = ProcessEnvironment();
  DosPaths paths = DosPaths::FromEnvironment(&gate);
  // The caller's line on the door's own standard descriptors is the caller's alone.
  const std::vector<int> caller_fds = CallerStandardDescriptors(env);
  const bool error_is_callers =
      std::find(caller_fds.begin(), caller_fds.end(), kStandardError) != caller_fds.end();
  HostLog log(error_is_callers ? -1 : kStandardError);
  // The archiver's and the interpreter's messages join the archiver's output in NULL,
  // instead of landing on the local console's picture (or on the caller's line).
  programs.set_error_output(paths.Resolve("NULL").value_or("NULL"));
  programs.set_caller_descriptors(caller_fds);
  std::unique_ptr<ConsoleDevice> device = MakeConsoleDevice(gate, env, caller_fds);
  LocalConsole console(*device);
  EnvironmentFossilDriver driver(env, gate, &log);
  DoorKit kit(console, driver);
  WorkArena arena;
  HostExpandedMemory ems(env);
  HostDiskSpace disk;
  ChildRunner child({arena, ems, programs, disk, paths, env, console});
  ExitHooks hooks;
  child.InstallExitHook(hooks);
  SystemClock clock;

  auto* data = new (arena.Allocate(sizeof(DoorData), alignof(DoorData))) DoorData();
  RunSequence sequence(kit, paths, clock, data->run, data->listing,
                       [&](std::string_view command_line) {
                         driver.Flush();
                         console.Flush();
                         return child.RunShellCommand(command_line);
                       });
  int code = 0;
  std::string reason;
  try {
    sequence.Run(SplitParameters(argc, argv));
  } catch (const RunTimeError& error) {
    code = error.code();
    reason = error.message();
    try {
      console.WriteLine(error.message());
    } catch (const ProgramEnd&) {
      // A Ctrl-Break while the message is written changes nothing: the run is over.
    }
    hooks.Run();
  } catch (const ProgramEnd& end) {
    code = end.code();
    reason = end.reason();
    if (end.run_hooks()) hooks.Run();
  }
  // An image that could not be brought back is not the door's data any more.
  if (!child.image_lost()) data->~DoorData();
  // A run that failed or was broken off is over: what is left for a caller who stopped
  // reading is not waited for (the signal that ended the run has been taken by now).
  if (code != 0) gate.SetBreakCheck([] { return true; });
  driver.Flush();
  ReportEnd(log, *device, code, reason);
  return code;
}

}  // namespace
}  // namespace folio

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(folio::UsageText().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("folioscope %s\n", folio::VersionText());
    return 0;
  }
  return folio::RunDoor(argc, argv);
}
