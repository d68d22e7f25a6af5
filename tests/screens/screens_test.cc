// The progress screen as the sysop and the caller see it: the same picture on both sides,
// and a caller who hangs up in the middle of the scan.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"
#include "loopback.h"
#include "scan_picture.h"

namespace folio::e2e {
namespace {

bool RowBlank(const Screen& screen, int y) { return screen.RowUtf8(y).empty(); }

// Waits until rows 1 to 24 of both screens agree once `view` is applied to them; a
// failure shows where they differ.
::testing::AssertionResult PicturesAgree(Session& run, Screen (*view)(Screen)) {
  std::string differences;
  ::testing::AssertionResult agreed = run.WaitUntil([&] {
    differences = ScreenDifferences(view(run.LocalScreen()), view(run.CallerScreen()), 1, 24);
    return differences.empty();
  });
  if (!agreed) agreed << "the pictures differ:\n" << differences;
  return agreed;
}

Screen AsIs(Screen screen) { return screen; }

class SamePicture : public ::testing::TestWithParam<const char*> {};

TEST_P(SamePicture, OnBothSidesDuringAndAfterTheScan) {
  HostDir host = HostDir::FromSampleHost(LongScanHost());
  SessionOptions options = DoorOptions(host, {"/U:1", "/P:1"}, CallerLine::kHandedListener);
  options.fossil_suffix = GetParam();
  options.line_buffer_bytes = kHoldableLineBytes;
  Session run(options);
  ASSERT_TRUE(run.ConnectCaller());

  // In the middle of the scan, held still: both sides catch up, and everything but the
  // moving counters must look the same.
  ASSERT_TRUE(HoldStillMidScan(run));
  ASSERT_TRUE(PicturesAgree(run, WithoutMovingFields)) << run.Dump();
  {
    const Screen local = run.LocalScreen();
    const Screen caller = run.CallerScreen();
    for (const Screen* s : {&local, &caller}) {
      EXPECT_TRUE(s->Contains("Total DataBase(s)")) << run.Dump();
      EXPECT_TRUE(MidScan(*s)) << run.Dump();
      EXPECT_NE(s->RowText(5).find("The Nimbrook Crew"), std::string::npos);
    }
    EXPECT_TRUE(RowBlank(caller, 25)) << run.Dump();
    EXPECT_FALSE(RowBlank(local, 25)) << run.Dump();
  }
  run.door().Signal(SIGCONT);

  // The end of the scan: the completion screen waits for a key, nothing moves any more.
  ASSERT_TRUE(run.WaitForCallerText("Download"));
  ASSERT_TRUE(PicturesAgree(run, AsIs)) << run.Dump();
  const Screen local = run.LocalScreen();
  const Screen caller = run.CallerScreen();
  EXPECT_EQ(local.RowText(18).substr(67, 4), "100%") << run.Dump();
  EXPECT_TRUE(RowBlank(caller, 25)) << run.Dump();
  EXPECT_FALSE(RowBlank(local, 25)) << run.Dump();
  EXPECT_EQ(caller.RowText(25), std::string(80, ' '));
}

INSTANTIATE_TEST_SUITE_P(Lines, SamePicture, ::testing::Values("", ",telnet"),
                         [](const auto& info) {
                           return std::string(info.param[0] == '\0' ? "Plain" : "Telnet");
                         });

// The call comes on a listening socket the host hands over, or on the port the door itself
// listens on (listen: with a port the system chooses, which the door reports).
TEST(CarrierWatch, CallerWhoHangsUpMidScanEndsTheRun) {
  struct Case {
    Caller::Drop how;
    CallerLine line;
  };
  for (Case c : {Case{Caller::Drop::kClose, CallerLine::kHandedListener},
                 Case{Caller::Drop::kReset, CallerLine::kProgramListens}}) {
    const Caller::Drop how = c.how;
    SCOPED_TRACE(how == Caller::Drop::kClose ? "close, fd:" : "reset, listen:");
    HostDir host = HostDir::FromSampleHost(LongScanHost());
    SessionOptions options = DoorOptions(host, {"/U:1", "/P:1"}, c.line);
    options.line_buffer_bytes = kHoldableLineBytes;  // on the door's end only when it is ours
    Session run(options);
    // On the listen: line the door's send buffer is the system's to size (megabytes), so
    // the caller looks at its screen after every chunk it reads, as a real caller would.
    run.caller().DropWhen(MidScan, how);
    ASSERT_TRUE(run.ConnectCaller());
    ASSERT_TRUE(run.WaitUntil([&] { return run.caller().Dropped(); }));
    const size_t received = run.caller().Received().size();
    const ExitStatus status = run.WaitForExit();
    EXPECT_EQ(status.code, 5) << status.ToString() << "\n" << run.Dump();
    EXPECT_TRUE(run.LocalScreen().Contains("User Dropped Carrier")) << run.Dump();
    EXPECT_TRUE(run.LocalScreen().Contains("Returning to VirtualBBS")) << run.Dump();
    EXPECT_EQ(run.caller().Received().size(), received);
    EXPECT_FALSE(host.Exists("CLBATCHT.1"));
  }
}

// A caller whose terminal stops sending but keeps listening (a half-closed line): the door
// takes it as a lost carrier, and the window about it is never sent down the line.
class HalfClosedCaller : public PumpSource {
 public:
  /// One attempt; false when nothing listens on `port`.
  bool Connect(int port) {
    if (fd_ >= 0) close(fd_);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    LimitBuffer(fd_, SO_RCVBUF, kHoldableLineBytes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~HalfClosedCaller() override {
    if (fd_ >= 0) close(fd_);
  }
  void StopSending() { shutdown(fd_, SHUT_WR); }
  int PollFd() const override { return ended_ ? -1 : fd_; }
  void Pump() override {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        received_.append(buffer, static_cast<size_t>(n));
        terminal_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      } else {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) ended_ = true;
        return;
      }
    }
  }
  bool ended() const { return ended_; }
  const std::string& received() const { return received_; }
  Screen screen() const { return terminal_.Snapshot(); }

 private:
  int fd_ = -1;
  bool ended_ = false;
  std::string received_;
  Terminal terminal_{Terminal::Input::kCp437Ansi};
};

TEST(CarrierWatch, HalfClosedLineGetsNothingOfTheWindow) {
  HostDir host = HostDir::FromSampleHost(LongScanHost());
  // The session's own caller stays silent: this one calls on the port in its place.
  SessionOptions options = DoorOptions(host, {"/U:1", "/P:1"}, CallerLine::kHandedListener);
  options.line_buffer_bytes = kHoldableLineBytes;
  Session run(options);
  HalfClosedCaller caller;
  ASSERT_TRUE(caller.Connect(run.Port()));
  ASSERT_TRUE(WaitUntil(
      {&run.door(), &caller}, [&] { return MidScan(caller.screen()); }, kWaitLimit));
  caller.StopSending();
  const ExitStatus status = run.door().WaitForExit(kExitLimit, {&caller});
  EXPECT_EQ(status.code, 5) << status.ToString() << "\n" << run.Dump();
  EXPECT_TRUE(run.LocalScreen().Contains("User Dropped Carrier")) << run.Dump();
  ASSERT_TRUE(WaitUntil(
      {&caller}, [&] { return caller.ended(); }, kWaitLimit));
  EXPECT_EQ(caller.received().find("Dropped"), std::string::npos);
  EXPECT_EQ(caller.received().find("Returning"), std::string::npos);
  EXPECT_TRUE(MidScan(caller.screen())) << caller.screen().Dump();
}

}  // namespace
}  // namespace folio::e2e
