#include "platform/line/line_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/line/caller_charset.h"

namespace folio {
namespace {

const uint8_t* Data(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

std::string Wire(const WireForms* forms, std::string_view door) {
  if (forms == nullptr) return std::string(door);
  std::string wire(door.size() * kMostWireBytesPerByte, '\0');
  uint8_t* out = reinterpret_cast<uint8_t*>(wire.data());
  wire.resize(static_cast<size_t>(forms->Translate(Data(door), door.size(), out) - out));
  return wire;
}

// What a caller's terminal shows after the wire bytes `seen`.
CallerScreen Shows(bool utf8, bool telnet, std::string_view seen) {
  WireReader reader(utf8, telnet);
  std::string door(seen.size(), '\0');
  auto* out = reinterpret_cast<uint8_t*>(door.data());
  door.resize(reader.Read(Data(seen), seen.size(), out));
  CallerScreen screen;
  screen.Feed(Data(door), door.size());
  return screen;
}

std::string Counter(int entry) {
  return "\x1b[13;26H\x1b[0;1m" + std::to_string(entry) + "\x1b[0m of \x1b[0;1m999\r\n";
}

// The progress screen's start goes out as it is; the line stops taking bytes in the middle
// of a counter's cursor sequence (and, on a UTF-8 line, in a glyph); a thousand counters
// later one update brings the caller's terminal to the picture as it stands.
TEST(LineSyncTest, AnUpdateBringsTheCallerToThePictureAsItStands) {
  const std::string start = "\x1b[2J\x1b[0;1;36m\xDA\xC4\xBF Title \xFF\x01\x1b[0m\r\n";
  for (const bool utf8 : {false, true}) {
    for (const bool telnet : {false, true}) {
      SCOPED_TRACE(std::string(utf8 ? "utf8" : "cp437") + (telnet ? " telnet" : ""));
      const WireForms* forms = WireFormsFor(utf8, telnet);
      LineSync sync(utf8, telnet, forms);
      const std::string queued = Wire(forms, start + Counter(0) + "\xFE" + Counter(1));
      // The line took up to the middle of the second counter's sequence, or, with glyphs,
      // up to the middle of the FEh square's.
      const size_t split = utf8 ? queued.find("\xE2\x96\xA0") + 1 : queued.rfind("\x1b[13") + 3;
      const std::string taken = queued.substr(0, split);
      sync.Sent(Data(taken), taken.size());
      sync.FallBehind({Data(queued) + split, queued.size() - split});
      ASSERT_TRUE(sync.behind());
      std::string seen = taken;
      const std::span<const uint8_t> rest = sync.pending();
      seen.append(reinterpret_cast<const char*>(rest.data()), rest.size());
      // Only what finishes the sequence or glyph begun is kept for the line.
      EXPECT_LE(rest.size(), 6u);
      EXPECT_TRUE(Shows(utf8, telnet, seen).InGround());
      sync.Written(rest.size());

      std::string door = start + Counter(0) + "\xFE" + Counter(1);
      for (int entry = 2; entry < 1000; ++entry) {
        sync.Take(Data(Counter(entry)), Counter(entry).size());
        door += Counter(entry);
      }
      ASSERT_TRUE(sync.UpdateDue());
      sync.Update();
      const std::span<const uint8_t> update = sync.pending();
      seen.append(reinterpret_cast<const char*>(update.data()), update.size());
      sync.Written(update.size());

      CallerScreen every_byte;
      every_byte.Feed(Data(door), door.size());
      EXPECT_TRUE(Shows(utf8, telnet, seen).SameAs(every_byte));
      EXPECT_TRUE(sync.target().SameAs(every_byte));
      EXPECT_LT(update.size(), 64u);  // the counter's digits and where the cursor goes
      EXPECT_TRUE(sync.InStep());
    }
  }
}

// The pen and the saved cursor the door's next bytes expect are the target's after an
// update, whatever the cells drawn left.
TEST(LineSyncTest, AnUpdateLeavesTheTargetsPenAndSavedCursor) {
  LineSync sync(false, false, nullptr);
  sync.FallBehind({});
  const std::string door = "\x1b[3;3H\x1b[0;31;44mred\x1b[5;5H\x1b[s\x1b[1;1H\x1b[0;32m";
  sync.Take(Data(door), door.size());
  sync.Update();
  const std::span<const uint8_t> update = sync.pending();
  const std::string seen(reinterpret_cast<const char*>(update.data()), update.size());
  CallerScreen expected;
  expected.Feed(Data(door), door.size());
  const CallerScreen shown = Shows(false, false, seen);
  EXPECT_TRUE(shown.SameAs(expected)) << seen;
  // Text that follows is drawn in the target's pen.
  CallerScreen after = shown;
  after.Feed(Data("g\x1b[u!"), 5);
  expected.Feed(Data("g\x1b[u!"), 5);
  EXPECT_TRUE(after.SameAs(expected));
}

TEST(LineSyncTest, NothingTakenLeavesNothingToSend) {
  LineSync sync(false, false, nullptr);
  sync.FallBehind({Data("ab"), 2});
  EXPECT_TRUE(sync.UpdateDue());  // the rest changed the target
  sync.Update();
  EXPECT_TRUE(sync.has_pending());
  sync.Written(sync.pending().size());
  EXPECT_TRUE(sync.InStep());
  sync.Take(Data("\x1b[1"), 3);
  EXPECT_FALSE(sync.UpdateDue());  // in the middle of a sequence
  sync.Take(Data(";5H"), 3);
  EXPECT_TRUE(sync.UpdateDue());
  sync.Update();
  const std::span<const uint8_t> update = sync.pending();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(update.data()), update.size()), "\x1b[1;5H");
  sync.CatchUp();
  EXPECT_FALSE(sync.behind());
}

}  // namespace
}  // namespace folio
