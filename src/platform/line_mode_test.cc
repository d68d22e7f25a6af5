#include "platform/line_mode.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace folio {
namespace {

class LineModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &cooked_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  tcflag_t LocalModes() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_lflag;
  }

  int master_ = -1;
  int slave_ = -1;
  termios cooked_{};
};

TEST_F(LineModeTest, RawForTheRunAndGivenBackAfter) {
  {
    LineMode mode(slave_, true, false, true);
    EXPECT_EQ(LocalModes() & (ICANON | ECHO), 0u);
  }
  EXPECT_EQ(LocalModes(), cooked_.c_lflag);
}

// The port gives the mode back before it closes its line; the end of the LineMode after
// that must not set the old mode once more, on a descriptor that may be another file by then.
TEST_F(LineModeTest, GivenBackOnlyOnce) {
  {
    LineMode mode(slave_, true, false, true);
    mode.Restore();
    termios changed = cooked_;
    changed.c_lflag &= ~ECHO;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &changed), 0);
  }
  EXPECT_EQ(LocalModes(), cooked_.c_lflag & ~ECHO);
}

}  // namespace
}  // namespace folio
