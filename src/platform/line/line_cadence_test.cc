#include "platform/line/line_cadence.h"

#include <gtest/gtest.h>

#include "platform/line/fake_line_clock.h"

namespace folio {
namespace {

TEST(LineCadenceTest, EveryPeriodthCallReadsTheClockAndAWaitActsAtOnce) {
  IdleGate gate;
  StillClock clock;
  LineCadence cadence(gate, &clock);
  // The first call reads the clock; the count starts again from each reading.
  EXPECT_EQ(cadence.Call(), LineCadence::Step::kReading);
  cadence.Read();
  for (int i = 1; i < LineCadence::kCallsPerReading; ++i) {
    ASSERT_EQ(cadence.Call(), LineCadence::Step::kNothing) << i;
  }
  EXPECT_EQ(cadence.Call(), LineCadence::Step::kReading);
  cadence.Read();
  gate.RecordWait();
  EXPECT_TRUE(cadence.GaveTimeAway());
  EXPECT_EQ(cadence.Call(), LineCadence::Step::kAfterWait);
  cadence.ReadAfterWait();
  EXPECT_FALSE(cadence.GaveTimeAway());
  EXPECT_EQ(cadence.Call(), LineCadence::Step::kNothing);
}

TEST(LineCadenceTest, AReadingWritesOrLooksOnlyWhenTheLastIsOldEnough) {
  IdleGate gate;
  StillClock clock;
  LineCadence cadence(gate, &clock);
  EXPECT_FALSE(cadence.Due(clock.Now(), true));
  clock.Advance(LineCadence::kInterval);
  cadence.Looked(clock.Now());
  // The last write is old: due only with output queued.
  EXPECT_TRUE(cadence.Due(clock.Now(), true));
  EXPECT_FALSE(cadence.Due(clock.Now(), false));
  cadence.Wrote(clock.Now());
  EXPECT_FALSE(cadence.Due(clock.Now(), true));
  clock.Advance(LineCadence::kInterval);
  EXPECT_TRUE(cadence.Due(clock.Now(), false));
}

// Two calls a byte (a carrier test, then the transmit): the due call falls on the test of
// a byte when an odd count is left, on the transmit of one when an even count is.
TEST(LineCadenceTest, AReadingInABlockFallsOnTheCallItWouldBeMadeAt) {
  struct Case {
    int calls_left;
    size_t first;
    int calls_after;
    bool on_transmit;
  };
  for (const Case c : {Case{1, 0, 7, false}, Case{2, 1, 6, true}, Case{3, 1, 5, false},
                       Case{6, 3, 2, true}, Case{8, 4, 0, true}}) {
    SCOPED_TRACE(c.calls_left);
    IdleGate gate;
    StillClock clock;
    LineCadence cadence(gate, &clock);
    cadence.Read();
    cadence.Count(LineCadence::kCallsPerReading - c.calls_left);
    const LineCadence::BlockReading reading = cadence.ReadingInBlock(4);
    EXPECT_EQ(reading.first, c.first);
    EXPECT_EQ(reading.calls_after, c.calls_after);
    EXPECT_EQ(reading.on_transmit, c.on_transmit);
  }
}

}  // namespace
}  // namespace folio
