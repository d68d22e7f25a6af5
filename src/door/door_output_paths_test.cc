// The engine's own loops for a local-only run and for a list of pieces, each against the
// general path that they must match publish by publish.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "console/console_test_support.h"
#include "console/local_console.h"
#include "door/ansi_interpreter.h"
#include "door/carrier_watch.h"
#include "door/door_kit.h"
#include "door/door_output.h"
#include "door/door_test_support.h"
#include "door/link.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

using door_test::RecordingFossilDriver;

// With no line open the engine shows runs of plain text and colours in one batch; the local
// screen must come out exactly as with a caller, where every piece is shown on its own.
TEST(DoorOutputLocalOnlyTest, TheLocalScreenIsTheSameWithAndWithoutALine) {
  struct Side {
    FakeConsoleDevice device;
    LocalConsole console{device};
    RecordingFossilDriver driver;
    DoorKit kit{console, driver};
  };
  const std::string long_text = "|W" + std::string(300, 'q') + "|Y" + "tail";
  const std::vector<std::vector<std::string>> scripts = {
      {"|W12 |wof |W1999"},
      {"|Wab\rcd|r", "x"},
      {"|Y" + std::string(150, 'w') + "|B" + std::string(100, 'z')},  // wraps at column 80
      {"a\x03oX\x03!|Qp|", "|Bq\x03"},
      {"|Wab\x1B[7mcd|rE\x1B[", "31mF|Gg"},  // sequences inside and across texts
      {"\x07x\x0Cy|Dz\x08w"},
      {long_text},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.front());
    Side local_only;
    Side with_caller;
    with_caller.kit.link().FossilOpen(1);
    for (Side* side : {&local_only, &with_caller}) {
      side->kit.output().DoorGotoXY(1, 24);  // near the bottom, so that line ends scroll
      for (size_t i = 0; i < script.size(); ++i) {
        if (i % 2 == 0) {
          side->kit.output().DoorWriteLn(script[i]);
        } else {
          side->kit.output().DoorWrite(script[i]);
        }
      }
    }
    EXPECT_TRUE(local_only.console.screen().cells() == with_caller.console.screen().cells());
    EXPECT_EQ(local_only.console.WhereX(), with_caller.console.WhereX());
    EXPECT_EQ(local_only.console.WhereY(), with_caller.console.WhereY());
    EXPECT_EQ(local_only.console.attr(), with_caller.console.attr());
    EXPECT_EQ(local_only.kit.door_ansi().bold(), with_caller.kit.door_ansi().bold());
    EXPECT_EQ(local_only.kit.door_ansi().reverse(), with_caller.kit.door_ansi().reverse());
    EXPECT_EQ(local_only.driver.calls, "");
  }
}

// Two doors side by side, their consoles recorded at every publish.
struct RecordedSide {
  console_test::RecordingConsoleDevice device;
  LocalConsole console{device};
  RecordingFossilDriver driver;
  DoorKit kit{console, driver};
};

// Whether `write` ended the run (a Ctrl-Break).
template <typename Write>
bool Ends(Write write) {
  try {
    write();
  } catch (const ProgramEnd&) {
    return true;
  }
  return false;
}

// With no line open a list of pieces is shown in a loop of its own; it must show what the
// coded text of those pieces shows, publish by publish, with the same Ctrl-Break tests.
// Lists of pieces and the coded texts they stand for, for the loops that write a list: the
// entry counter, empty and lone pieces, wrapping, the controls that end a loop, Ctrl-Break.
struct PieceCase {
  std::vector<CodedPiece> pieces;
  std::string text;
  bool ctrl_break = false;
};

const std::vector<CodedPiece>& CounterPieces() {
  static const std::vector<CodedPiece> counter = {CodedPiece::Color(0x0F), CodedPiece::Plain("12 "),
                                                  CodedPiece::Color(0x07), CodedPiece::Plain("of "),
                                                  CodedPiece::Color(0x0F), CodedPiece::Plain("19"),
                                                  CodedPiece::LineEnd()};
  return counter;
}
constexpr std::string_view kCounterText = "|W12 |wof |W19\r";

std::vector<PieceCase> PieceCases() {
  using Piece = CodedPiece;
  constexpr Piece kEsc{Piece::Kind::kControl, 0x1B, {}};
  constexpr Piece kBell{Piece::Kind::kControl, 0x07, {}};
  // Plain pieces only look at their text: it must outlive the cases.
  static const std::string long_run(100, 'x');
  return {
      {CounterPieces(), std::string(kCounterText)},
      {{}, ""},
      {{Piece::Color(0x0E)}, "|Y"},  // a colour alone writes nothing
      {{Piece::Plain("a\bb\n"), Piece::LineEnd(), Piece::LineEnd()}, "a\bb\n\r\r"},
      {{Piece::Color(0x0C), Piece::Plain(long_run)}, "|R" + long_run},  // wraps
      {{Piece::Color(0x0C), Piece::Plain("ab"), kEsc, Piece::Plain("[7mcd"), Piece::Color(0x09),
        Piece::Plain("e")},
       "|Rab\x1B[7mcd|Be"},
      {{Piece::Plain("a"), kBell, Piece::Plain("b"), Piece::LineEnd()}, "a\ab\r"},
      {{kEsc, Piece::Plain("[2J"), Piece::Color(0x0A), Piece::Plain("c")}, "\x1B[2J|Gc"},
      {{Piece::Color(0x0D), Piece::Plain("ab"), Piece::LineEnd()}, "|Mab\r", true},
      {{Piece::LineEnd(), Piece::Plain("ab")}, "\rab", true},
      {{Piece::Color(0x0D), kBell, Piece::Plain("ab")}, "|M\aab", true},
  };
}

TEST(DoorOutputLocalOnlyTest, APieceListIsItsCodedTextAtEveryPublish) {
  const std::vector<PieceCase> cases = PieceCases();
  for (bool inside_sequence : {false, true}) {
    for (const PieceCase& c : cases) {
      SCOPED_TRACE(c.text + (inside_sequence ? " inside a sequence" : ""));
      RecordedSide list;
      RecordedSide text;
      for (RecordedSide* side : {&list, &text}) {
        side->kit.output().DoorGotoXY(70, 24);  // near the end, so that lines wrap and scroll
        if (inside_sequence) side->kit.output().DoorWrite("\x1B[");
        if (c.ctrl_break) side->device.InjectBreak();
        side->device.events.clear();
      }
      EXPECT_EQ(Ends([&] { list.kit.output().DoorWritePieces(c.pieces); }), c.ctrl_break);
      EXPECT_EQ(Ends([&] { text.kit.output().DoorWrite(c.text); }), c.ctrl_break);
      EXPECT_EQ(console_test::FirstDifference(list.device.events, text.device.events), -1);
      EXPECT_EQ(list.console.attr(), text.console.attr());
      EXPECT_EQ(list.kit.door_ansi().bold(), text.kit.door_ansi().bold());
      EXPECT_EQ(list.kit.door_ansi().reverse(), text.kit.door_ansi().reverse());
      EXPECT_EQ(list.kit.door_ansi().InText(), text.kit.door_ansi().InText());
    }
  }
}

// With no line open a cursor move goes straight to the console when the interpreter would
// make nothing else of it; the local screen must come out as with a caller, where the
// interpreter takes every move.
TEST(DoorOutputLocalOnlyTest, ACursorMoveIsTheInterpretersAtEveryPublish) {
  const int places[][2] = {{1, 1},  {80, 25}, {26, 13}, {0, 0},     {0, 7},     {9, 0},    {81, 3},
                           {3, 26}, {-2, 4},  {4, -1},  {32767, 1}, {1, 32767}, {40000, 2}};
  for (const char* before : {"", "\x1B[", "\x1B[3"}) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::to_string(place[0]) + "," + std::to_string(place[1]) + " after \"" +
                   (before + (*before != '\0')) + "\"");
      RecordedSide local_only;
      RecordedSide with_caller;
      with_caller.kit.link().FossilOpen(1);
      for (RecordedSide* side : {&local_only, &with_caller}) {
        side->kit.output().DoorGotoXY(5, 6);
        side->kit.output().DoorWrite(before);
        side->device.events.clear();
        side->kit.output().DoorGotoXY(place[0], place[1]);
        side->kit.output().DoorWrite("z");
      }
      EXPECT_EQ(console_test::FirstDifference(local_only.device.events, with_caller.device.events),
                -1);
      EXPECT_EQ(local_only.kit.door_ansi().InText(), with_caller.kit.door_ansi().InText());
      EXPECT_EQ(local_only.driver.calls, "");
    }
  }
}

// A driver that marks each of its calls in the console's record, between the publishes and
// the Ctrl-Break tests, so that the order of the two sides is compared too.
class MarkingDriver : public RecordingFossilDriver {
 public:
  explicit MarkingDriver(console_test::RecordingConsoleDevice& device) : device_(device) {}
  void Transmit(uint8_t port, uint8_t byte) override {
    if (!in_block_) Mark('T', byte);  // a block's bytes are in the calls and the bytes sent
    RecordingFossilDriver::Transmit(port, byte);
  }
  size_t TransmitBlock(uint8_t port, std::span<const uint8_t> bytes) override {
    Mark('B', bytes.size());
    in_block_ = true;
    const size_t taken = RecordingFossilDriver::TransmitBlock(port, bytes);
    in_block_ = false;
    return taken;
  }
  uint16_t Status(uint8_t port) override {
    Mark('S', 0);
    return RecordingFossilDriver::Status(port);
  }

 private:
  void Mark(char call, size_t detail) {
    device_.events.push_back({false, {}, -call, static_cast<int>(detail)});
  }
  console_test::RecordingConsoleDevice& device_;
  bool in_block_ = false;
};

// A door with a caller, its console and its driver recorded in one list.
struct LinedSide {
  LinedSide() {
    kit.link().FossilOpen(1);
    kit.output().DoorGotoXY(70, 24);  // near the end, so that lines wrap and scroll
  }
  console_test::RecordingConsoleDevice device;
  LocalConsole console{device};
  MarkingDriver driver{device};
  DoorKit kit{console, driver};
};

// With a line open a list of pieces is written in a loop of its own; it must do what the
// coded text of those pieces does: the same publishes, Ctrl-Break tests, carrier tests and
// bytes to the caller, in the same order, also when the carrier goes.
TEST(DoorOutputLinedTest, APieceListIsItsCodedTextStepByStep) {
  enum class Loss { kNone, kEnds, kReturns, kReturnsInsideASequence };
  struct Case {
    std::vector<CodedPiece> pieces;
    std::string text;
    bool ctrl_break = false;
    Loss loss = Loss::kNone;
    size_t bytes_before_loss = 0;
  };
  std::vector<Case> cases;
  for (const PieceCase& c : PieceCases()) cases.push_back({c.pieces, c.text, c.ctrl_break});
  // The carrier goes at the first byte of a colour, inside a run, at the line end.
  const std::string counter_text(kCounterText);
  for (const auto& [loss, after] :
       std::vector<std::pair<Loss, size_t>>{{Loss::kEnds, 0},
                                            {Loss::kEnds, 7},
                                            {Loss::kEnds, 24},
                                            {Loss::kReturns, 7},
                                            {Loss::kReturnsInsideASequence, 0},
                                            {Loss::kReturnsInsideASequence, 8}}) {
    cases.push_back({CounterPieces(), counter_text, false, loss, after});
  }
  for (bool inside_sequence : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text + " loss " + std::to_string(static_cast<int>(c.loss)) + " after " +
                   std::to_string(c.bytes_before_loss) +
                   (inside_sequence ? " inside a sequence" : ""));
      LinedSide list;
      LinedSide text;
      for (LinedSide* side : {&list, &text}) {
        if (inside_sequence) side->kit.output().DoorWrite("\x1B[");
        if (c.ctrl_break) side->device.InjectBreak();
        if (c.loss != Loss::kNone) side->driver.DropCarrierAfter(0, c.bytes_before_loss);
        // The kit's own handler shows its window and ends the run: here, a shorter one.
        const char* left = c.loss == Loss::kReturnsInsideASequence ? "gone\x1B[" : "|Rgone";
        const bool returns = c.loss != Loss::kEnds;
        side->kit.carrier().set_loss_handler([side, left, returns] {
          side->kit.output().DoorWrite(left);
          if (!returns) throw ProgramEnd(1, true, "carrier lost");
        });
        side->driver.port(0).sent.clear();
        side->device.events.clear();
      }
      const bool ends = c.ctrl_break || c.loss == Loss::kEnds;
      EXPECT_EQ(Ends([&] { list.kit.output().DoorWritePieces(c.pieces); }), ends);
      EXPECT_EQ(Ends([&] { text.kit.output().DoorWrite(c.text); }), ends);
      EXPECT_EQ(console_test::FirstDifference(list.device.events, text.device.events), -1);
      EXPECT_EQ(list.driver.sent(0), text.driver.sent(0));
      EXPECT_EQ(list.driver.calls, text.driver.calls);
      EXPECT_EQ(list.console.attr(), text.console.attr());
      EXPECT_EQ(list.kit.door_ansi().bold(), text.kit.door_ansi().bold());
      EXPECT_EQ(list.kit.door_ansi().reverse(), text.kit.door_ansi().reverse());
      EXPECT_EQ(list.kit.door_ansi().InText(), text.kit.door_ansi().InText());
      EXPECT_EQ(list.kit.link().is_open(), text.kit.link().is_open());
    }
  }
}

}  // namespace
}  // namespace folio
