#include "platform/line/line_backlog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/line/fake_line_clock.h"

namespace folio {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Verdict = LineBacklog::Verdict;

// A connection as its sender sees it: what is sent is acknowledged at once, and waits in
// the caller's receive buffer, narrowing its window, until the caller reads it (the test
// holds the reader still and lets it go).
class FakeConnection {
 public:
  explicit FakeConnection(size_t window) : window_(window) {}
  void Send(size_t bytes) {
    acked_ += bytes;
    unread_ += bytes;
  }
  void Read(size_t bytes) { unread_ -= bytes; }
  void Widen(size_t by) { window_ += by; }
  LineBacklog::Reading Reading() const { return {acked_, queued_, window_ - unread_}; }
  void Queue(size_t bytes) { queued_ = bytes; }

 private:
  size_t window_;
  uint64_t acked_ = 0;
  size_t unread_ = 0;
  size_t queued_ = 0;
};

class LineBacklogTest : public ::testing::Test {
 protected:
  // The line is looked at as it starts, before the door sends anything.
  void SetUp() override { backlog_.Look(connection_.Reading(), clock_.Now()); }

  Verdict LookAndJudge() {
    backlog_.Look(connection_.Reading(), clock_.Now());
    return backlog_.Judge(clock_.Now());
  }

  StillClock clock_;
  FakeConnection connection_{65536};
  LineBacklog backlog_;
};

TEST_F(LineBacklogTest, CountsUnreadAndUnsentBytes) {
  connection_.Send(5000);
  connection_.Queue(700);
  EXPECT_EQ(backlog_.Look(connection_.Reading(), clock_.Now()), 5700u);
  connection_.Read(5000);
  connection_.Queue(0);
  EXPECT_EQ(backlog_.Look(connection_.Reading(), clock_.Now()), 0u);
  // A window that widens is room the caller made, not bytes it read.
  connection_.Widen(32768);
  EXPECT_EQ(backlog_.Look(connection_.Reading(), clock_.Now()), 0u);
  connection_.Send(1000);
  EXPECT_EQ(backlog_.Look(connection_.Reading(), clock_.Now()), 1000u);
}

// A caller that keeps up leaves a backlog under the floor: the door goes on.
TEST_F(LineBacklogTest, ReaderThatKeepsUpIsNeverBehind) {
  for (int i = 0; i < 100; ++i) {
    connection_.Send(1500);
    EXPECT_EQ(LookAndJudge(), Verdict::kKeepsUp);
    connection_.Read(1500);
    clock_.Advance(microseconds(300));
  }
}

// A reader held still: the backlog over the floor is held for kHold, then the line is behind.
TEST_F(LineBacklogTest, ReaderHeldStillIsBehindAfterTheHold) {
  connection_.Send(LineBacklog::kFloor + 1);
  for (auto held = milliseconds(0); held < LineBacklog::kHold; held += milliseconds(1)) {
    EXPECT_EQ(LookAndJudge(), Verdict::kLookAgain) << held.count();
    clock_.Advance(milliseconds(1));
  }
  EXPECT_EQ(LookAndJudge(), Verdict::kBehind);
  EXPECT_EQ(backlog_.rate(), 0);
}

// A fast reader's moment of lag: it reads during the hold, which measures its rate; a
// larger lag later is then well under kBound of that rate and needs no hold. However fast
// the pace, no more than kCeiling waits: a caller's receive buffer that grows while it fills
// widens the window as reading would, so a pace measured meanwhile can be far above the
// caller's own.
TEST_F(LineBacklogTest, FastReaderLetGoDuringTheHoldKeepsItsPace) {
  connection_.Send(16384);
  EXPECT_EQ(LookAndJudge(), Verdict::kLookAgain);
  clock_.Advance(milliseconds(2));
  connection_.Read(16384);  // 8 MB/s: 800 KB in kBound
  EXPECT_EQ(LookAndJudge(), Verdict::kKeepsUp);
  EXPECT_GT(backlog_.rate(), 4e6);
  clock_.Advance(milliseconds(10));
  connection_.Send(LineBacklog::kCeiling - 1);
  EXPECT_EQ(LookAndJudge(), Verdict::kKeepsUp);
  connection_.Send(2);
  EXPECT_EQ(LookAndJudge(), Verdict::kBehind);
  // A second of nothing measured forgets the rate.
  clock_.Advance(LineBacklog::kRateMemory);
  EXPECT_EQ(LookAndJudge(), Verdict::kLookAgain);
  EXPECT_EQ(backlog_.rate(), 0);
}

// A reader whose pace is known to be slow is behind, without a hold, once its backlog is
// more than kBound of that pace.
TEST_F(LineBacklogTest, SlowReaderIsBehindByItsPace) {
  connection_.Send(30000);
  for (int ms = 0; ms < 100; ++ms) {
    LookAndJudge();
    clock_.Advance(milliseconds(1));
    connection_.Read(250);  // 250 KB/s: 25,000 bytes in kBound
  }
  EXPECT_NEAR(backlog_.rate(), 250e3, 5e3);
  EXPECT_EQ(LookAndJudge(), Verdict::kKeepsUp);  // 5,000 bytes
  connection_.Send(25000);
  EXPECT_EQ(LookAndJudge(), Verdict::kBehind);
}

}  // namespace
}  // namespace folio
