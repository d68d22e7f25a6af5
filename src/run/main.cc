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

// A line for the host's log, written when no terminal shows the console (the log's
// standard error would otherwise land on the sysop's picture).
void ReportToHost(const HostLog& log, const ConsoleDevice& device, std::string_view line) {
  if (!device.Shown()) log.Line(line);
}

// One line for the host's log when nobody watches the console: what ended the run.
void ReportEnd(const HostLog& log, const ConsoleDevice& device, int code,
               const std::string& reason) {
  if (code == 0 || device.Shown()) return;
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
  DoorPlatform()
      : env(ProcessEnvironment()),
        paths(DosPaths::FromEnvironment(&gate)),
        caller_fds(CallerStandardDescriptors(env)),
        log(HostLogDescriptor(caller_fds)),
        device(MakeConsoleDevice(gate, env, caller_fds)),
        console(*device),
        driver(env, gate, &log),
        kit(console, driver),
        ems(env),
        child({arena, ems, programs, disk, paths, env, console}) {
    // The archiver's and the interpreter's messages join the archiver's output in NULL,
    // instead of landing on the local console's picture (or on the caller's line).
    programs.set_error_output(paths.Resolve("NULL").value_or("NULL"));
    programs.set_caller_descriptors(caller_fds);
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

// Runs the door to its end, with the exit hooks run where the end asks for them.
RunEnd RunToEnd(RunSequence& sequence, DoorPlatform& platform, int argc, char** argv) {
  try {
    sequence.Run(SplitParameters(argc, argv));
  } catch (const RunTimeError& error) {
    try {
      platform.console.WriteLine(error.message());
    } catch (const ProgramEnd&) {
      // A Ctrl-Break while the message is written changes nothing: the run is over.
    }
    platform.hooks.Run();
    return {error.code(), error.message()};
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

int RunDoor(int argc, char** argv) {
  DoorPlatform platform;
  auto* data = new (platform.arena.Allocate(sizeof(DoorData), alignof(DoorData))) DoorData();
  RunSequence sequence(
      platform.kit, platform.paths, platform.clock, data->run, data->listing,
      [&platform](std::string_view command_line) { return platform.RunShellCommand(command_line); },
      [&platform](std::string_view line) { ReportToHost(platform.log, *platform.device, line); });
  const RunEnd end = RunToEnd(sequence, platform, argc, argv);
  FinishRun(platform, data, end);
  return end.code;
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
