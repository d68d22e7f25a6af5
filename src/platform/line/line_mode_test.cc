#include "platform/line/line_mode.h"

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
  tcflag_t ControlModes() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_cflag;
  }

  int master_ = -1;
  int slave_ = -1;
  termios cooked_{};
};

constexpr LineMode::Options kTerminal = {.device = LineMode::Device::kTerminal,
                                         .hangup = LineMode::Hangup::kWhenControlling};

TEST_F(LineModeTest, RawForTheRunAndGivenBackAfter) {
  {
    LineMode mode(slave_, kTerminal);
    EXPECT_EQ(LocalModes() & (ICANON | ECHO), 0u);
  }
  EXPECT_EQ(LocalModes(), cooked_.c_lflag);
}

// The port gives the mode back before it closes its line; the end of the LineMode after
// that must not set the old mode once more, on a descriptor that may be another file by then.
TEST_F(LineModeTest, GivenBackOnlyOnce) {
  {
    LineMode mode(slave_, kTerminal);
    mode.Restore();
    termios changed = cooked_;
    changed.c_lflag &= ~ECHO;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &changed), 0);
  }
  EXPECT_EQ(LocalModes(), cooked_.c_lflag & ~ECHO);
}

// DTR stays raised for the host after the door: hang-up on close is off while the door runs
// and after it, on a serial device only; a device whose mode is kept is left as it is.
TEST_F(LineModeTest, OnlyASerialDeviceLosesHangUpOnClose) {
  termios with_hupcl = cooked_;
  with_hupcl.c_cflag |= HUPCL;
  struct Case {
    LineMode::Device device;
    tcflag_t hupcl_during;
    tcflag_t hupcl_after;
    tcflag_t raw_during;  // ICANON left on, or not
  };
  for (const Case& c : {Case{LineMode::Device::kKept, HUPCL, HUPCL, ICANON},
                        Case{LineMode::Device::kTerminal, HUPCL, HUPCL, 0},
                        Case{LineMode::Device::kSerial, 0, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.device));
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &with_hupcl), 0);
    {
      LineMode mode(slave_, {.device = c.device});
      EXPECT_EQ(ControlModes() & HUPCL, c.hupcl_during);
      EXPECT_EQ(LocalModes() & ICANON, c.raw_during & cooked_.c_lflag);
    }
    EXPECT_EQ(ControlModes() & HUPCL, c.hupcl_after);
    EXPECT_EQ(LocalModes(), cooked_.c_lflag);
  }
}

}  // namespace
}  // namespace folio
