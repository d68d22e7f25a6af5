/*
 * Draws shaded boxes and fading text, and builds from them the fatal-error window that ends the
 * run. DrawBox writes a frame whose edges darken from left to right, GrowBox repeats it wider and
 * wider, and FadeInText rewrites a line in ever brighter colours. FatalErrorWindow closes the link
 * if the carrier is up, plays three such boxes with their texts, and then throws ProgramEnd, so it
 * does not return.
 */
#include "door/windows.h"

#include <algorithm>
#include <string>

#include "platform/runtime/program_end.h"

namespace folio {
namespace {

// Four pipe-colour letters per scheme, brightest first.
constexpr const char* kSchemes[8] = {"WCcD", "WRrD", "WWwD", "WGgD",
                                     "CBbD", "WMmD", "WYyD", "CcmD"};

// Points lie at width * 100 / divisor: width 67 steps at 16, 33 and 55 on an edge, and at 17, 37
// and 55 on the shadow.
constexpr int kEdgeDivisors[3] = {400, 200, 120};
constexpr int kShadowDivisors[3] = {380, 180, 120};

constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kFullBlock = '\xDB';
constexpr char kUpperHalf = '\xDF';

const char* SchemeLetters(int scheme) {
  return kSchemes[(scheme >= 1 && scheme <= 8) ? scheme - 1 : 0];
}

std::string Pipe(char letter) { return std::string{'|', letter}; }

// Columns of the growing boxes: the last frame is width 67 at column 2.
constexpr int kGrowSteps = 66;
constexpr int kGrowFrameDelayMs = 9;

constexpr std::string_view kFatalTitle =
    "\xFA"
    "NB\xFA Tallyhawk Fatal Error \xFE Exit Code and Information Given";

}  // namespace

void Windows::WriteRepeated(char ch, int count) {
  for (int i = 0; i < count; ++i) output_.DoorWriteChar(static_cast<uint8_t>(ch));
}

void Windows::WriteEdgeRun(int width, const char* letters, char edge, const int (&divisors)[3]) {
  int points[3];
  for (int d = 0; d < 3; ++d) points[d] = width * 100 / divisors[d];
  int k = 0;  // gradient points passed so far on this edge
  for (int i = 1; i <= width; ++i) {
    output_.DoorWriteChar(static_cast<uint8_t>(edge));
    if (i != points[0] && i != points[1] && i != points[2]) continue;
    // With the letters WCcD the first point adds an edge character in C, one in W and one in C;
    // the run then goes on in C.
    ++k;
    // k reaches at most 3, so L(k + 1) is at most L4.
    const char brighter = letters[k - 1];
    const char dimmer = letters[k];
    std::string extra = Pipe(dimmer) + edge + Pipe(brighter) + edge + Pipe(dimmer) + edge;
    output_.DoorWrite(extra);
  }
}

void Windows::DrawBox(int x, int y, int width, int height, int scheme, bool shadow) {
  const char* letters = SchemeLetters(scheme);
  const std::string first = Pipe(letters[0]);

  console_.GotoXY(x, y);
  output_.DoorWrite(first + kTopLeft);
  WriteEdgeRun(width, letters, kHorizontal, kEdgeDivisors);
  output_.DoorWriteLn(std::string(1, kTopRight));

  for (int r = 1; r <= height; ++r) {
    console_.GotoXY(x, y + r);
    output_.DoorWrite(first + kVertical);
    // Matches the edge, where from width 4 up the three points add three characters each. Width 67
    // fills 76 cells, columns 3 to 78 of a box at column 2.
    WriteRepeated(' ', width + 9);
    std::string right = "|D";
    right += kVertical;
    if (shadow) right += kFullBlock;
    output_.DoorWrite(right);
  }

  console_.GotoXY(x, y + height + 1);
  output_.DoorWrite(first + kBottomLeft);
  WriteEdgeRun(width, letters, kHorizontal, kEdgeDivisors);
  std::string corner = "|D";
  corner += kBottomRight;
  if (shadow) corner += kFullBlock;
  output_.DoorWriteLn(corner);

  if (!shadow) return;
  // Two blanks shift the shadow right, so its last cell falls under the full block beside the
  // frame.
  console_.GotoXY(x, y + height + 2);
  output_.DoorWrite(first + "  ");
  WriteEdgeRun(width, letters, kUpperHalf, kShadowDivisors);
  output_.DoorWriteLn(std::string(1, kUpperHalf));
}

// Makes four passes over the same cells, with a delay after each: WCcD shows D, c, C, then W.
void Windows::FadeInText(int x, int y, std::string_view text, int delay, int scheme) {
  const char* letters = SchemeLetters(scheme);
  for (int level = 3; level >= 0; --level) {
    console_.GotoXY(x, y);
    std::string line = Pipe(letters[level]);
    line += text;
    output_.DoorWrite(line);
    console_.Delay(static_cast<uint16_t>(delay));
  }
}

void Windows::GrowBox(int y, int height, int scheme) {
  for (int i = 1; i <= kGrowSteps; ++i) {
    console_.Delay(kGrowFrameDelayMs);
    // Frame 1 is width 2 at column 35, frame 66 width 67 at column 2; the left side moves every
    // second frame.
    DrawBox(35 - i / 2, y, i + 1, height, scheme, true);
  }
}

void Windows::FatalErrorWindow(std::string_view line1, std::string_view line2,
                               std::string_view line3, int exit_code, int delay) {
  // Keeps the low 8 bits, for the text shown and the exit alike: 256 becomes 0.
  const uint8_t code = static_cast<uint8_t>(exit_code);
  // A carrier lost during these two lines ends the run through the carrier-loss window
  // instead; the link is closed by then, so that window runs to its end.
  output_.DoorWriteLn("|W");
  output_.DoorWriteLn("Tallyhawk has had a Fatal Error, Exitiing..");
  console_.Clear();
  if (carrier_.Present()) link_.FossilClose();
  output_.HideCursor();

  // With their shadows the three boxes take rows 2 to 5, 6 to 11 and 12 to 15, so none overwrites
  // another.
  GrowBox(2, 1, 2);
  FadeInText(11, 3, kFatalTitle, delay, 1);

  GrowBox(6, 3, 5);
  const std::string_view lines[3] = {line1, line2, line3};
  for (int row = 0; row < 3; ++row) {
    // Colour codes count too: a 10-byte line starts at column 36.
    const int length = static_cast<int>(std::min(lines[row].size(), kMaxDoorText));
    FadeInText(41 - length / 2, 7 + row, lines[row], delay, 6);
  }

  GrowBox(12, 1, 2);
  std::string code_line = "Error/Exit Code \xFE ";
  code_line += std::to_string(code);
  FadeInText(41 - static_cast<int>(code_line.size()) / 2, 13, code_line, delay, 3);

  console_.GotoXY(1, 15);
  std::string reason;
  for (std::string_view line : lines) {
    // Empty lines add no separator: "a", "" and "b" give "a / b".
    if (line.empty()) continue;
    if (!reason.empty()) reason += " / ";
    reason += line;
  }
  throw ProgramEnd(code, true, std::move(reason));
}

}  // namespace folio
