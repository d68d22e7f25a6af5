#include "door/door_output.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "console/console_test_support.h"
#include "console/local_console.h"
#include "door/ansi_interpreter.h"
#include "door/carrier_watch.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "door/link.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

using door_test::RecordingFossilDriver;
using door_test::RowText;

class DoorOutputTest : public ::testing::Test {
 protected:
  void OpenLink() {
    kit_.link().FossilOpen(1);
    driver_.calls.clear();
  }
  void Reset() {
    console_.set_attr(0x07);
    console_.Clear();
    driver_.port(0).sent.clear();
    driver_.calls.clear();
  }

  FakeConsoleDevice device_;
  LocalConsole console_{device_};
  RecordingFossilDriver driver_;
  DoorKit kit_{console_, driver_};
  DoorOutput& output_ = kit_.output();
};

TEST_F(DoorOutputTest, EveryPipeCodeSetsItsColour) {
  const std::string letters = "bgcrmywDBGCRMYW";
  for (size_t i = 0; i < letters.size(); ++i) {
    SCOPED_TRACE(letters[i]);
    Reset();
    output_.DoorWrite(std::string("|") + letters[i] + "x");
    EXPECT_EQ(console_.attr(), i + 1);
    EXPECT_EQ(console_.screen().at(1, 1).ch, 'x');
    EXPECT_EQ(console_.screen().at(1, 1).attr, i + 1);
    EXPECT_EQ(console_.WhereX(), 2);
  }
}

TEST_F(DoorOutputTest, EveryControlCCodeSetsItsColourInBothCases) {
  const std::string chars = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const uint8_t attrs[37] = {0x08, 0x07, 0x0B, 0x0E, 0x05, 0x1F, 0x02, 0x0C, 0x09, 0x06,
                             0x03, 0x0A, 0x0D, 0x4F, 0x4E, 0x1B, 0x1A, 0x2B, 0x6C, 0x6B,
                             0x1E, 0x19, 0x17, 0x5F, 0x30, 0x70, 0x71, 0x7F, 0x7C, 0x73,
                             0x70, 0x0F, 0x40, 0x10, 0x50, 0x2F, 0x3F};
  for (size_t i = 0; i < chars.size(); ++i) {
    for (char ch : {chars[i], static_cast<char>(std::tolower(chars[i]))}) {
      SCOPED_TRACE(ch);
      Reset();
      console_.set_attr(0x8F);  // a code must replace blink and bright too
      output_.DoorWrite(std::string("\x03") + ch + "x");
      EXPECT_EQ(console_.attr(), attrs[i]);
      EXPECT_EQ(console_.screen().at(1, 1).ch, 'x');
      EXPECT_EQ(console_.WhereX(), 2);
    }
  }
}

TEST_F(DoorOutputTest, CodeEdgeCases) {
  struct Case {
    const char* name;
    std::string in;
    std::string shown;
    uint8_t attr;
  };
  const Case cases[] = {
      {"pipe X shows X", "|X", "X", 0x07},
      {"pipe pipe W", "||W", "", 0x0F},
      {"pipe d is not a code", "|d", "d", 0x07},
      {"pipe digit", "|1a", "1a", 0x07},
      {"control-C bang", "\x03!a", "a", 0x07},
      {"control-C last", "ab\x03", "ab", 0x07},
      {"pipe last", "ab|", "ab", 0x07},
      {"pipe then control-C code", "|\x03oa", "a", 0x70},
      {"control-C then pipe letter", "\x03|W", "W", 0x07},
      {"pipe then escape sequence", "|\x1B[31mz", "z", 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    output_.DoorWrite(c.in);
    EXPECT_EQ(RowText(console_, 1, 1, static_cast<int>(c.shown.size()) + 1), c.shown + " ");
    EXPECT_EQ(console_.attr(), c.attr);
  }
}

TEST_F(DoorOutputTest, CarriageReturnEndsTheLineOnBothSides) {
  OpenLink();
  output_.DoorWrite("AB\rCD");
  EXPECT_EQ(RowText(console_, 1, 1, 3), "AB ");
  EXPECT_EQ(RowText(console_, 2, 1, 3), "CD ");
  EXPECT_EQ(driver_.sent(0), "AB\r\nCD");
  // A run goes as one block, which tests the carrier before each of its bytes; the line
  // end goes after one carrier test.
  EXPECT_EQ(driver_.calls, "BbbSTTBbb");

  driver_.port(0).sent.clear();
  output_.DoorWrite("E\nF");
  EXPECT_EQ(driver_.sent(0), "E\nF");
  EXPECT_EQ(console_.screen().at(4, 3).ch, 'F');
}

TEST_F(DoorOutputTest, WriteLnAppendsCarriageReturnUnlessTheTextIsFull) {
  OpenLink();
  output_.DoorWriteLn("Hi");
  EXPECT_EQ(driver_.sent(0), "Hi\r\n");
  EXPECT_EQ(console_.WhereX(), 1);
  EXPECT_EQ(console_.WhereY(), 2);

  driver_.port(0).sent.clear();
  output_.DoorWriteLn(std::string(254, 'a'));
  EXPECT_EQ(driver_.sent(0), std::string(254, 'a') + "\r\n");

  driver_.port(0).sent.clear();
  output_.DoorWriteLn(std::string(255, 'b'));
  EXPECT_EQ(driver_.sent(0), std::string(255, 'b'));
}

TEST_F(DoorOutputTest, WriteLnCarriageReturnIsTheNextCharacterOfTheText) {
  // The appended CR is read like any byte of the text: a trailing control-C takes it as
  // its colour character, a trailing pipe drops itself and leaves the CR to end the line,
  // and at 255 characters there is no room for it.
  struct Case {
    const char* name;
    std::string in;
    std::string sent;
    int x, y;
  };
  const std::string a253(253, 'a');
  const std::string a254(254, 'a');
  const Case cases[] = {
      {"control-C eats the CR", "ab\x03", "ab", 3, 1},
      {"pipe leaves the CR", "ab|", "ab\r\n", 1, 2},
      {"control-C code then CR", "ab\x03o", "ab\x1B[0;30;47m\r\n", 1, 2},
      {"CR fits after 254", a253 + "|", a253 + "\r\n", 1, 5},
      {"CR lost at 255", a254 + "|", a254, 15, 4},
      {"CR eaten at 255", a253 + "\x03", a253, 14, 4},
  };
  OpenLink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    output_.DoorWriteLn(c.in);
    EXPECT_EQ(driver_.sent(0), c.sent);
    EXPECT_EQ(console_.WhereX(), c.x);
    EXPECT_EQ(console_.WhereY(), c.y);
  }
}

TEST_F(DoorOutputTest, SetColorSequences) {
  struct Case {
    uint8_t attr;
    const char* seq;
  };
  const Case cases[] = {{0x07, "\x1B[0m"},         {0x0F, "\x1B[0;1m"},
                        {0x08, "\x1B[0;30;1m"},    {0x01, "\x1B[0;34m"},
                        {0x1F, "\x1B[0;44;1m"},    {0x70, "\x1B[0;30;47m"},
                        {0x4E, "\x1B[0;33;41;1m"}, {0x00, "\x1B[0;30m"},
                        {0xF4, "\x1B[0;31;47;5m"}, {0xE3, "\x1B[0;36;43;5m"}};
  OpenLink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    EXPECT_EQ(MakeSgrSequence(c.attr).view(), c.seq);
    driver_.port(0).sent.clear();
    output_.DoorSetColor(c.attr);
    EXPECT_EQ(driver_.sent(0), c.seq);
    EXPECT_EQ(console_.attr(), c.attr);
  }
}

TEST_F(DoorOutputTest, EverySgrSequenceReproducesItsAttribute) {
  for (int attr = 0; attr < 256; ++attr) {
    SCOPED_TRACE(attr);
    output_.DoorSetColor(static_cast<uint8_t>(attr));
    EXPECT_EQ(console_.attr(), attr);
    // Through the interpreter alone, starting from a different attribute.
    console_.set_attr(static_cast<uint8_t>(~attr));
    const SgrSequence seq = MakeSgrSequence(static_cast<uint8_t>(attr));
    for (char b : seq.view()) kit_.door_ansi().AnsiFeed(static_cast<uint8_t>(b));
    EXPECT_EQ(console_.attr(), attr);
  }
}

TEST_F(DoorOutputTest, GotoXYMovesBothSides) {
  OpenLink();
  output_.DoorGotoXY(8, 9);
  EXPECT_EQ(driver_.sent(0), "\x1B[9;8H");
  EXPECT_EQ(console_.WhereX(), 8);
  EXPECT_EQ(console_.WhereY(), 9);
}

TEST_F(DoorOutputTest, CursorSequencesFollowEveryChangeOfPosition) {
  // The caller's sequence is kept from one move to the next: each must still be its own.
  struct Case {
    int x, y;
    const char* sent;
  };
  const Case cases[] = {
      {26, 13, "\x1B[13;26H"}, {26, 13, "\x1B[13;26H"},     {26, 14, "\x1B[14;26H"},
      {27, 14, "\x1B[14;27H"}, {14, 27, "\x1B[27;14H"},     {0, 0, "\x1B[0;0H"},
      {1, 1, "\x1B[1;1H"},     {32767, 9, "\x1B[9;32767H"}, {-1, 2, "\x1B[2;-1H"},
      {1, 1, "\x1B[1;1H"},
  };
  OpenLink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent + 1);
    driver_.port(0).sent.clear();
    output_.DoorGotoXY(c.x, c.y);
    EXPECT_EQ(driver_.sent(0), c.sent);
  }
  // Inside a sequence the bytes go through the interpreter; the kept one is unchanged.
  output_.DoorWrite("\x1B[");
  output_.DoorGotoXY(5, 6);
  output_.DoorWrite("m");
  driver_.port(0).sent.clear();
  output_.DoorGotoXY(1, 1);
  EXPECT_EQ(driver_.sent(0), "\x1B[1;1H");
}

TEST_F(DoorOutputTest, WithALineOpenATextTestsForCtrlBreakAtItsFirstWrite) {
  OpenLink();
  device_.InjectBreak();
  output_.DoorSetColor(0x0F);  // a colour alone writes nothing locally and tests nothing
  driver_.port(0).sent.clear();
  EXPECT_THROW(output_.DoorWrite("|Wab|wcd"), ProgramEnd);
  // The colour went to both sides before the first write found the break.
  EXPECT_EQ(driver_.sent(0), "\x1B[0;1m");
  EXPECT_EQ(RowText(console_, 1, 1, 3), "^C ");

  // A line end that is the first write of its text tests too.
  Reset();
  device_.InjectBreak();
  EXPECT_THROW(output_.DoorWrite("|W\rx"), ProgramEnd);
  EXPECT_EQ(driver_.sent(0), "\x1B[0;1m");

  // Every write of a text is published on its own, in the order of its pieces.
  Reset();
  const int changes = device_.changed_count();
  output_.DoorWriteLn("|W12 |wof |W1999");
  EXPECT_EQ(device_.changed_count(), changes + 4);
  EXPECT_EQ(RowText(console_, 1, 1, 12), "12 of 1999  ");
  EXPECT_EQ(driver_.sent(0), "\x1B[0;1m12 \x1B[0mof \x1B[0;1m1999\r\n");
}

TEST_F(DoorOutputTest, LocalOnlyRunSendsNothing) {
  output_.DoorWrite(
      "|Wab\r\x03"
      "4cd\x1B[2J");
  output_.DoorWriteLn("x");
  output_.DoorSetColor(0x1E);
  output_.DoorGotoXY(3, 3);
  EXPECT_EQ(driver_.calls, "");
  EXPECT_EQ(console_.WhereX(), 3);
}

TEST_F(DoorOutputTest, ALocalOnlyTextTestsForCtrlBreakAtItsFirstWriteInItsColour) {
  device_.InjectBreak();
  kit_.output().DoorWrite("|R");  // a colour alone writes nothing and tests nothing
  EXPECT_THROW(kit_.output().DoorWrite("|Wab|wcd"), ProgramEnd);
  EXPECT_EQ(RowText(console_, 1, 1, 3), "^C ");
  EXPECT_EQ(console_.screen().at(1, 1).attr, 0x0F);

  // Shown as one change of the screen.
  Reset();
  const int changes = device_.changed_count();
  kit_.output().DoorWriteLn("|W12 |wof |W1999");
  EXPECT_EQ(device_.changed_count(), changes + 1);
  EXPECT_EQ(RowText(console_, 1, 1, 12), "12 of 1999  ");
}

TEST_F(DoorOutputTest, HideCursorIsLocalOnly) {
  OpenLink();
  output_.HideCursor();
  EXPECT_TRUE(device_.cursor_hidden());
  EXPECT_EQ(driver_.calls, "");
}

TEST_F(DoorOutputTest, LocalWriteUsesTheShortTable) {
  struct Case {
    const char* name;
    std::string in;
    std::string shown;
    uint8_t attr;
  };
  const Case cases[] = {
      {"control-C O", "\x03Oabc", "abc", 0x70},
      {"pipe o folds", "|oabc", "abc", 0x70},
      {"pipe W not a code", "|Wabc", "Wabc", 0x07},
      {"G not in the short table", "\x03Gx", "Gx", 0x07},
      {"minus and digits",
       "\x03-a\x03"
       "9b",
       "ab", 0x03},
      {"pipe U", "|ua", "a", 0x0F},
      {"trailing prefix", "ab\x03", "ab", 0x07},
      {"escape sequence", "\x1B[0;44mq", "q", 0x17},
      {"position request not answered to the caller", "\x1B[6nq", "q", 0x07},
  };
  OpenLink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    output_.LocalWrite(c.in);
    EXPECT_EQ(RowText(console_, 1, 1, static_cast<int>(c.shown.size()) + 1), c.shown + " ");
    EXPECT_EQ(console_.attr(), c.attr);
    EXPECT_EQ(driver_.calls, "");
  }
}

// A line whose carrier comes back by the time it is tested again (DCD that dropped for an
// instant).
class FlickeringDriver : public RecordingFossilDriver {
 public:
  uint16_t Status(uint8_t port) override {
    if (!this->port(port).carrier) SetCarrier(port, true);
    return RecordingFossilDriver::Status(port);
  }
};

// The engine on its own, with a loss handler that returns: the kit's ends the run.
template <typename Driver>
struct LooseEngine {
  LooseEngine() {
    carrier.set_loss_handler([this] { ++losses; });
    door_ansi.AnsiReset();
    link.FossilOpen(1);
    driver.calls.clear();
  }
  FakeConsoleDevice device;
  LocalConsole console{device};
  Driver driver;
  Link link{driver, console};
  CarrierWatch carrier{link};
  AnsiInterpreter door_ansi{console, &link};
  AnsiInterpreter local_ansi{console, nullptr};
  DoorOutput output{console, link, door_ansi, local_ansi, carrier};
  int losses = 0;
};

TEST(DoorOutputBlockTest, ALossInsideARunIsReportedAtTheByteThatFoundItAndNothingFollows) {
  LooseEngine<RecordingFossilDriver> engine;
  engine.driver.DropCarrierAfter(0, 3);
  engine.output.DoorWrite("abcdef|Wgh");
  EXPECT_EQ(engine.driver.sent(0), "abc");
  EXPECT_EQ(engine.losses, 1);
  EXPECT_EQ(engine.driver.calls, "BbbbSX");
  EXPECT_EQ(RowText(engine.console, 1, 1, 9), "abcdefgh ");  // the local side shows it all
}

TEST(DoorOutputBlockTest, ACarrierBackWhenTestedAgainGetsTheRestOfTheRun) {
  LooseEngine<FlickeringDriver> engine;
  engine.driver.DropCarrierAfter(0, 3);
  engine.output.DoorWrite("abcdef");
  EXPECT_EQ(engine.driver.sent(0), "abcdef");
  EXPECT_EQ(engine.losses, 0);
  EXPECT_TRUE(engine.link.is_open());
  // The byte that found the carrier gone goes alone after its test; the rest as a block.
  EXPECT_EQ(engine.driver.calls, "BbbbSTBbb");
}

TEST_F(DoorOutputTest, LocalWriteHasItsOwnInterpreterState) {
  output_.DoorWrite("\x1B[");  // the door's interpreter is inside a sequence
  output_.LocalWrite("X\rY");
  output_.DoorWrite("31mZ");
  EXPECT_EQ(RowText(console_, 1, 1, 2), "X ");
  EXPECT_EQ(RowText(console_, 2, 1, 3), "YZ ");
  EXPECT_EQ(console_.screen().at(2, 2).attr, 0x04);
}

}  // namespace
}  // namespace folio
