#ifndef FOLIO_TESTS_E2E_STDIO_DOOR_H_
#define FOLIO_TESTS_E2E_STDIO_DOOR_H_

// The door started as inetd, a systemd socket unit, socat or a shell pipeline start it:
// the caller's line is the door's standard input and output (or, as a host passes an
// inherited socket, another descriptor), and no terminal is the door's own. The test
// holds the caller's end of the line, rendered like a caller's ANSI terminal, and what the
// door writes to its standard error.
//
//   folio::e2e::StdioDoor door(folio::e2e::StdioDoor::Options{launch, StdioLine::kSocket});
//   ASSERT_TRUE(door.WaitUntil([&] { return door.caller().CallerScreen().Contains("Download"); }));
//   door.caller().SendBytes("\r");
//   EXPECT_EQ(door.WaitForExit().code, 0);

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "door_process.h"
#include "pump.h"
#include "screen.h"
#include "terminal.h"

namespace folio::e2e {

/// What carries the caller's line.
enum class StdioLine {
  kSocket,    ///< a connected loopback TCP socket, as inetd or socat hands it over
  kPipePair,  ///< a pipe each way: standard input read, standard output written
  kTerminal,  ///< a pseudo-terminal, the door's controlling terminal (a getty, ssh)
  /// a listening loopback socket with the caller's call waiting on it, as a host that
  /// listens itself hands it over (on a descriptor other than 0)
  kListener,
};

/// How the caller's end stands when the door starts.
enum class CallerAtStart {
  kOnTheLine,
  kHungUp,  ///< closed before the door started (FIN on a socket, the pipes' ends closed)
  kReset,   ///< a socket closed with a reset (RST) before the door started
};

std::string LineName(StdioLine line);

/// The caller's end of a line handed to the door.
class LineCaller : public PumpSource {
 public:
  /// Takes both descriptors (the same one for a socket or a terminal).
  LineCaller(int read_fd, int write_fd);
  ~LineCaller() override;
  LineCaller(const LineCaller&) = delete;
  LineCaller& operator=(const LineCaller&) = delete;

  bool SendBytes(std::string_view bytes);
  /// Hangs up: closes the caller's end (for a terminal, the door's terminal hangs up).
  void Hangup();
  /// Stops reading (a caller whose terminal stalled): the line fills and stays full.
  void StopReading() { reading_ = false; }
  /// The bytes that wait for the caller to read them (what its side of the line holds).
  size_t Unread() const;

  bool Connected() const { return read_fd_ >= 0; }
  /// Bytes from the door wait to be read (looked at without reading them).
  bool HasInput() const;
  /// The door's side has gone (end of stream, a reset, or the terminal's last holder).
  bool PeerClosed() const { return peer_closed_; }
  Screen CallerScreen() const { return terminal_.Snapshot(); }
  const std::string& Received() const { return received_; }

  int PollFd() const override { return reading_ ? read_fd_ : -1; }
  void Pump() override;

 private:
  void Close();

  int read_fd_;
  int write_fd_;
  bool reading_ = true;
  bool peer_closed_ = false;
  Terminal terminal_{Terminal::Input::kCp437Ansi};
  std::string received_;
};

/// The door run with the caller on its standard descriptors.
class StdioDoor : public PumpSource {
 public:
  struct Options {
    LaunchOptions launch;  ///< program, arguments, environment (FOSSIL_COM1 is set here)
    StdioLine line = StdioLine::kSocket;
    /// The line's descriptor in the door: 0 puts it on standard input and output (for a
    /// pipe pair, the only choice); another number leaves standard input and output on
    /// /dev/null and passes the line there, as a host passes an inherited socket.
    int line_fd = 0;
    /// FOSSIL_COM1's value; empty: "stdio", or "fd:N" for another descriptor.
    std::string setting;
    /// Standard error on the line too (inetd's way); else a pipe the test reads.
    bool error_on_line = false;
    /// Keeps the door's own end of the line open in the test as well, to look at how full
    /// it is (LineFull); the caller then never sees the door's side close.
    bool watch_door_end = false;
    /// A caller who gave up before the door took the line (not on a terminal).
    CallerAtStart caller_at_start = CallerAtStart::kOnTheLine;
  };

  /// Starts the door (throws when it cannot be started).
  explicit StdioDoor(const Options& options);
  ~StdioDoor() override;
  StdioDoor(const StdioDoor&) = delete;
  StdioDoor& operator=(const StdioDoor&) = delete;

  LineCaller& caller() { return *caller_; }
  pid_t Pid() const { return child_.pid(); }
  void Signal(int signal_number);
  bool Running() const { return !child_.ended(); }
  /// What the door wrote to standard error (nothing when that is the line).
  const std::string& ErrorOutput() const { return errors_; }
  /// With `watch_door_end`: the caller has stopped reading (LineCaller::StopReading)
  /// and the line stops draining. A
  /// terminal is also stopped by flow control, as a terminal whose reader stalls ends up
  /// (its own buffer is larger than all the door writes).
  void StallLine();
  /// With `watch_door_end`: the door's end of the line cannot take another byte.
  bool LineFull() const;

  /// Pumps the caller and standard error until `done()`; false after `limit`.
  bool WaitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
  /// Waits for the end, pumping the caller; killed and a test failure after `limit`.
  ExitStatus WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(60));

  int PollFd() const override { return error_fd_; }
  void Pump() override;

 private:
  ChildProcess child_;
  int error_fd_ = -1;
  int door_end_ = -1;  // with watch_door_end
  StdioLine line_;
  std::string errors_;
  std::unique_ptr<LineCaller> caller_;
};

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_STDIO_DOOR_H_
