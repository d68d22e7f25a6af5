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

namespace folio::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A host whose scan runs long enough to be caught in the middle.
SampleHostOptions BigHost() {
  SampleHostOptions options;
  options.seed = 7;
  options.areas = 12;
  options.entries = 40000;
  return options;
}

// The fields the scan keeps rewriting: area title, counters, bar and percentage.
struct Field {
  int y, from, to;
};
constexpr Field kMovingFields[] = {
    {10, 26, 77}, {12, 26, 45}, {13, 26, 45}, {16, 32, 45}, {18, 40, 66}, {18, 68, 71},
};

Screen WithoutMovingFields(Screen screen) {
  for (const Field& f : kMovingFields) {
    for (int x = f.from; x <= f.to; ++x) screen.CellAt(x, f.y) = Cell{};
  }
  return screen;
}

bool RowBlank(const Screen& screen, int y) { return screen.RowUtf8(y).empty(); }

// Pumps both sides until neither has produced anything for a while (the door is stopped or
// waiting for a key).
::testing::AssertionResult Settle(Session& run) {
  size_t local = 0, remote = 0;
  auto quiet_since = steady_clock::now();
  return run.WaitUntil([&] {
    const size_t l = run.door().Output().size();
    const size_t r = run.HasCaller() ? run.caller().Received().size() : 0;
    if (l != local || r != remote) {
      local = l;
      remote = r;
      quiet_since = steady_clock::now();
    }
    return steady_clock::now() - quiet_since > milliseconds(400);
  });
}

bool MidScan(const Screen& screen) {
  return screen.RowText(13).find(" of ") != std::string::npos && screen.Contains("Current File");
}

class SamePicture : public ::testing::TestWithParam<const char*> {};

TEST_P(SamePicture, OnBothSidesDuringAndAfterTheScan) {
  HostDir host = HostDir::FromSampleHost(BigHost());
  SessionOptions options = DoorOptions(host, {"/U:1", "/P:1"}, true);
  options.fossil_suffix = GetParam();
  Session run(options);
  ASSERT_TRUE(run.ConnectCaller());

  // In the middle of the scan: the door is held still, both sides catch up, and everything
  // but the moving counters must look the same. (The local console draws a frame every few
  // milliseconds, so it is held only once both sides show the scan.)
  ASSERT_TRUE(
      run.WaitUntil([&] { return MidScan(run.CallerScreen()) && MidScan(run.LocalScreen()); }));
  run.door().Signal(SIGSTOP);
  ASSERT_TRUE(Settle(run));
  {
    const Screen local = run.LocalScreen();
    const Screen caller = run.CallerScreen();
    EXPECT_EQ(ScreenDifferences(WithoutMovingFields(local), WithoutMovingFields(caller), 1, 24), "")
        << run.Dump();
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
  ASSERT_TRUE(Settle(run));
  const Screen local = run.LocalScreen();
  const Screen caller = run.CallerScreen();
  EXPECT_EQ(ScreenDifferences(local, caller, 1, 24), "") << run.Dump();
  EXPECT_EQ(local.RowText(18).substr(67, 4), "100%") << run.Dump();
  EXPECT_TRUE(RowBlank(caller, 25)) << run.Dump();
  EXPECT_FALSE(RowBlank(local, 25)) << run.Dump();
  EXPECT_EQ(caller.RowText(25), std::string(80, ' '));
}

INSTANTIATE_TEST_SUITE_P(Lines, SamePicture, ::testing::Values("", ",telnet"),
                         [](const auto& info) {
                           return std::string(info.param[0] == '\0' ? "Plain" : "Telnet");
                         });

TEST(CarrierWatch, CallerWhoHangsUpMidScanEndsTheRun) {
  for (Caller::Drop how : {Caller::Drop::kClose, Caller::Drop::kReset}) {
    SCOPED_TRACE(how == Caller::Drop::kClose ? "close" : "reset");
    HostDir host = HostDir::FromSampleHost(BigHost());
    Session run(DoorOptions(host, {"/U:1", "/P:1"}, true));
    ASSERT_TRUE(run.ConnectCaller());
    ASSERT_TRUE(run.WaitUntil([&] { return MidScan(run.CallerScreen()); }));
    run.caller().DropNow(how);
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
  /// One attempt; false while the door is not listening yet.
  bool Connect(int port) {
    if (fd_ >= 0) close(fd_);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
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
  HostDir host = HostDir::FromSampleHost(BigHost());
  SessionOptions options = DoorOptions(host, {"/U:1", "/P:1"}, false);
  const int port = Caller::PickFreePort();
  options.env.push_back("FOSSIL_COM1=" + Caller::ListenSetting(port));
  Session run(options);
  HalfClosedCaller caller;
  const auto deadline = steady_clock::now() + kWaitLimit;
  while (!caller.Connect(port)) {
    ASSERT_LT(steady_clock::now(), deadline) << "the door never listened";
    WaitUntil(
        {&run.door()}, [] { return false; }, milliseconds(20));
  }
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
