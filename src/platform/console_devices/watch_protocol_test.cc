/*
 * Checks PictureReader against streams built with the same functions the door sends with. Each
 * test gives a fresh reader a version message and then frames, a notice or bad bytes, and looks at
 * what the reader reports. The streams differ in how they are cut, where they stop and which byte
 * is wrong.
 */
#include "platform/console_devices/watch_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace folio::watch {
namespace {

// Marks the first and last cells, so that rows lost or shifted at either end show up when the
// cells are compared.
TerminalFrame Frame(uint8_t ch, uint8_t attr, int cursor_x, int cursor_y) {
  TerminalFrame frame = BlankFrame();
  frame.cells[0] = Cell{ch, attr};
  frame.cells[kScreenColumns * kScreenRows - 1] = Cell{ch, attr};
  frame.cursor_x = cursor_x;
  frame.cursor_y = cursor_y;
  return frame;
}

// Whatever the pieces the bytes arrive in, the reader ends with the last whole frame.
TEST(PictureReaderTest, FramesArriveInPiecesOfAnySize) {
  const TerminalFrame first = Frame(0x1B, 0x8F, 80, 25);  // ESC is a glyph in a cell
  TerminalFrame second = first;
  // Index 80 is the first cell of row 2, so the second frame's messages carry that row and the
  // cursor, and row 1 must survive from the first frame.
  second.cells[kScreenColumns] = Cell{'x', 0x07};
  second.cursor_hidden = true;
  const std::string stream =
      VersionMessage() + WholeFrameMessages(first) + FrameMessages(first, second) + BeepMessage();
  EXPECT_EQ(FrameMessages(second, second), "");
  // A row message is 162 bytes (type, y, 160 of cells), so pieces of 161 end at a different place
  // in each successive row.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{161}, stream.size()}) {
    SCOPED_TRACE(piece);
    PictureReader reader;
    for (size_t at = 0; at < stream.size(); at += piece) reader.Feed(stream.substr(at, piece));
    EXPECT_FALSE(reader.broken());
    // Two frames went in but one is reported: the first call clears the mark, and only the later
    // picture is left.
    EXPECT_TRUE(reader.TakeFrame());
    EXPECT_FALSE(reader.TakeFrame());
    EXPECT_EQ(reader.frame().cells, second.cells);
    EXPECT_EQ(reader.frame().cursor_x, 80);
    EXPECT_EQ(reader.frame().cursor_y, 25);
    EXPECT_TRUE(reader.frame().cursor_hidden);
    EXPECT_TRUE(reader.TakeBeep());
  }
}

TEST(PictureReaderTest, ARowWithoutItsCursorIsNoFrameYet) {
  PictureReader reader;
  std::string frame = WholeFrameMessages(Frame('A', 0x07, 1, 1));
  // The cursor message is the last 4 bytes (type, x, y, hidden); without it all 25 rows are in,
  // yet no frame is complete.
  reader.Feed(VersionMessage() + frame.substr(0, frame.size() - 4));
  EXPECT_FALSE(reader.TakeFrame());
  reader.Feed(frame.substr(frame.size() - 4));
  EXPECT_TRUE(reader.TakeFrame());
  EXPECT_EQ(reader.frame().cells[0].ch, 'A');
}

TEST(PictureReaderTest, NoticesEndTheStream) {
  for (Notice notice : {Notice::kTakenOver, Notice::kEnded}) {
    PictureReader reader;
    // The trailing text is no valid message, so the reader stays unbroken only if it stops reading
    // at the notice.
    reader.Feed(VersionMessage() + NoticeMessage(notice) + "anything after");
    EXPECT_EQ(reader.notice(), notice);
    EXPECT_FALSE(reader.broken());
  }
}

// Anything but the door's messages breaks the stream: terminal bytes, places off the
// screen, another version.
TEST(PictureReaderTest, WhatIsNotThePictureBreaksTheStream) {
  // Skips the type and y of the first row message, leaving its 160 bytes of cells to go behind a
  // bad row number.
  const std::string row = WholeFrameMessages(BlankFrame()).substr(2, 160);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"terminal bytes", "\x1b]52;c;cHduZWQ=\x07"},
      {"terminal bytes after the version", VersionMessage() + "\x1b[?1049h"},
      {"no version", std::string("C\x01\x01\x00", 4)},
      {"another version", std::string("V\x02", 2)},
      {"a second version", VersionMessage() + VersionMessage()},
      {"row 0", VersionMessage() + "R" + std::string(1, '\0') + row},
      {"row 26", VersionMessage() + "R\x1a" + row},
      {"column 81", VersionMessage() + std::string("C\x51\x01\x00", 4)},
      {"row 26 cursor", VersionMessage() + std::string("C\x01\x1a\x00", 4)},
      {"cursor hidden 2", VersionMessage() + std::string("C\x01\x01\x02", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureReader reader;
    reader.Feed(c.bytes);
    EXPECT_TRUE(reader.broken());
    EXPECT_FALSE(reader.TakeFrame());
  }
}

}  // namespace
}  // namespace folio::watch
