#include "platform/runtime/idle_gate.h"

#include <gtest/gtest.h>

namespace folio {
namespace {

TEST(IdleGateTest, OnlyAPollWithNothingSinceThePreviousOneIsIdle) {
  IdleGate gate;
  gate.IdlePoll();
  EXPECT_TRUE(gate.IdlePoll());
  gate.Touch();
  EXPECT_FALSE(gate.IdlePoll());
  EXPECT_TRUE(gate.IdlePoll());
}

TEST(IdleGateTest, WaitsCountIdlePollsAndRecordedWaitsOnly) {
  IdleGate gate;
  gate.IdlePoll();
  uint64_t before = gate.waits();
  gate.Touch();
  EXPECT_FALSE(gate.IdlePoll());
  EXPECT_EQ(gate.waits(), before);  // a busy poll gives no time away
  EXPECT_TRUE(gate.IdlePoll());
  EXPECT_EQ(gate.waits(), before + 1);
  gate.RecordWait();
  EXPECT_EQ(gate.waits(), before + 2);
  EXPECT_FALSE(gate.IdlePoll());  // the delay was the time given away
}

}  // namespace
}  // namespace folio
