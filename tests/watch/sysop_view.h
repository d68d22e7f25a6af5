#ifndef FOLIO_TESTS_WATCH_SYSOP_VIEW_H_
#define FOLIO_TESTS_WATCH_SYSOP_VIEW_H_

// The sysop's view, run as a host runs a door with no terminal of its own: standard input,
// output and error are not a terminal, CONSOLE_SOCKET names the node's socket, the caller
// is on loopback TCP, and folioscope-watch runs on a pseudo-terminal whose screen an
// independent terminal emulator renders.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace folio::e2e {

inline constexpr char kDetachKey[] = "\x1d";  // Ctrl-]

inline SampleHostOptions HostOptions() {
  return SampleHostOptions::With(/*seed=*/5, /*areas=*/3, /*entries=*/12);
}

/// folioscope-watch attached to `socket`, on a terminal of its own.
inline std::unique_ptr<DoorProcess> StartWatcher(const std::string& socket) {
  LaunchOptions launch;
  launch.program = BinPath("folioscope-watch").string();
  launch.args = {socket};
  return std::make_unique<DoorProcess>(launch);
}

class SysopViewTest : public testing::Test {
 protected:
  SysopViewTest()
      : host_(HostDir::FromSampleHost(HostOptions())), socket_(scratch_.Path() / "node1.sock") {}

  /// The door with its standard input and output off any terminal (as a service or a
  /// superserver starts it) and its local console on the node's socket. Standard error
  /// stays on the harness's terminal, as a host's log, so that anything written there is
  /// seen. `env` is added to the door's environment (an entry replaces one of its name).
  SessionOptions HeadlessOptions(CallerLine caller_line, const std::vector<std::string>& env = {}) {
    SessionOptions options = DoorOptions(host_, {"/U:1", "/P:1"}, caller_line);
    options.args = {"-c", "exec \"$0\" \"$@\" </dev/null >\"$DOOR_LOG\"", options.program, "/U:1",
                    "/P:1"};
    options.program = "/bin/sh";
    options.env.push_back("CONSOLE_SOCKET=" + socket_.string());
    options.env.push_back("DOOR_LOG=" + (scratch_.Path() / "door.log").string());
    for (const std::string& entry : env) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(options.env, [&](const std::string& e) { return e.starts_with(name); });
      options.env.push_back(entry);
    }
    return options;
  }

  std::unique_ptr<Session> StartHeadlessDoor(const std::vector<std::string>& env = {}) {
    auto run = std::make_unique<Session>(HeadlessOptions(CallerLine::kHandedListener, env));
    EXPECT_TRUE(run->ConnectCaller());
    EXPECT_TRUE(run->WaitUntil([&] { return std::filesystem::exists(socket_); }));
    return run;
  }

  std::unique_ptr<DoorProcess> Attach() { return StartWatcher(socket_.string()); }

  /// Pumps the door, its caller and the watcher until `done()`.
  ::testing::AssertionResult WaitUntil(Session& run, DoorProcess& watcher,
                                       const std::function<bool()>& done) {
    if (e2e::WaitUntil({&run.door(), &run.caller(), &watcher}, done, kWaitLimit)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the watcher shows:\n"
                                         << watcher.LocalScreen().Dump() << run.Dump();
  }

  ::testing::AssertionResult WaitForWatcherText(Session& run, DoorProcess& watcher,
                                                std::string_view text) {
    return WaitUntil(run, watcher, [&] { return watcher.LocalScreen().Contains(text); });
  }

  HostDir scratch_;
  HostDir host_;
  std::filesystem::path socket_;
};

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_WATCH_SYSOP_VIEW_H_
