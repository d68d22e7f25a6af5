#include "door/door_output.h"

#include <algorithm>
#include <string>

namespace folio {
namespace {

constexpr uint8_t kControlC = 0x03;
constexpr uint8_t kPipe = '|';
constexpr uint8_t kCarriageReturn = 0x0D;

// Console colour (0-7) to ANSI colour number.
constexpr uint8_t kConsoleToAnsi[8] = {30, 34, 32, 36, 31, 35, 33, 37};

uint8_t FoldUpper(uint8_t ch) { return (ch >= 'a' && ch <= 'z') ? ch - ('a' - 'A') : ch; }

void AppendNumber(SgrSequence& seq, int n) {
  seq.bytes[seq.size++] = ';';
  if (n >= 10) seq.bytes[seq.size++] = static_cast<char>('0' + n / 10);
  seq.bytes[seq.size++] = static_cast<char>('0' + n % 10);
}

}  // namespace

int PipeColor(uint8_t letter) {
  // The letters in attribute order: b is 01h, ..., W is 0Fh; the background is black.
  static constexpr std::string_view kLetters = "bgcrmywDBGCRMYW";
  const size_t index = kLetters.find(static_cast<char>(letter));
  return index == std::string_view::npos ? -1 : static_cast<int>(index) + 1;
}

int ControlCColor(uint8_t ch) {
  static constexpr uint8_t kDigits[10] = {0x07, 0x0B, 0x0E, 0x05, 0x1F,
                                          0x02, 0x0C, 0x09, 0x06, 0x03};
  static constexpr uint8_t kLetters[26] = {0x0A, 0x0D, 0x4F, 0x4E, 0x1B, 0x1A, 0x2B, 0x6C, 0x6B,
                                           0x1E, 0x19, 0x17, 0x5F, 0x30, 0x70, 0x71, 0x7F, 0x7C,
                                           0x73, 0x70, 0x0F, 0x40, 0x10, 0x50, 0x2F, 0x3F};
  ch = FoldUpper(ch);
  if (ch == '-') return 0x08;
  if (ch >= '0' && ch <= '9') return kDigits[ch - '0'];
  if (ch >= 'A' && ch <= 'Z') return kLetters[ch - 'A'];
  return -1;
}

int StatusLineColor(uint8_t ch) {
  ch = FoldUpper(ch);
  const bool in_table =
      ch == '-' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || ch == 'O' || ch == 'U';
  return in_table ? ControlCColor(ch) : -1;
}

SgrSequence MakeSgrSequence(uint8_t attr) {
  SgrSequence seq;
  seq.bytes[seq.size++] = '\x1B';
  seq.bytes[seq.size++] = '[';
  seq.bytes[seq.size++] = '0';
  const int fore = attr & 7;
  if (fore != 7) AppendNumber(seq, kConsoleToAnsi[fore]);
  const int back = (attr >> 4) & 7;
  if (back != 0) AppendNumber(seq, kConsoleToAnsi[back] + 10);
  if (attr & 0x08) AppendNumber(seq, 1);
  if (attr & 0x80) AppendNumber(seq, 5);
  seq.bytes[seq.size++] = 'm';
  return seq;
}

void DoorOutput::DoorWrite(std::string_view text) { WriteCoded(text, false); }

void DoorOutput::WriteCoded(std::string_view text, bool append_cr) {
  if (text.size() > kMaxDoorText) text = text.substr(0, kMaxDoorText);
  // The CR follows the text as one more character, inside the length limit, so a code
  // prefix at the end of the text sees it as its code character.
  const size_t length = std::min(text.size() + (append_cr ? 1 : 0), kMaxDoorText);
  const auto at = [text](size_t i) {
    return i < text.size() ? static_cast<uint8_t>(text[i]) : kCarriageReturn;
  };
  size_t pos = 0;
  while (pos < length) {
    const uint8_t c = at(pos++);
    if (c == kControlC) {
      if (pos == length) break;
      const int attr = ControlCColor(at(pos++));
      if (attr >= 0) DoorSetColor(static_cast<uint8_t>(attr));
    } else if (c == kPipe) {
      // An unknown letter drops only the pipe; the letter is taken as the next byte.
      if (pos == length) break;
      const int attr = PipeColor(at(pos));
      if (attr >= 0) {
        ++pos;
        DoorSetColor(static_cast<uint8_t>(attr));
      }
    } else if (c == kCarriageReturn) {
      EndLine();
    } else {
      DoorWriteChar(c);
    }
  }
}

void DoorOutput::EndLine() {
  console_.WriteLine("");
  if (carrier_.Present()) link_.FossilPutString("\r\n");
}

void DoorOutput::DoorWriteLn(std::string_view text) { WriteCoded(text, true); }

void DoorOutput::DoorWriteChar(uint8_t ch) {
  door_ansi_.AnsiFeed(ch);
  if (carrier_.Present()) link_.FossilPutChar(ch);
}

void DoorOutput::DoorSetColor(uint8_t attr) {
  console_.set_attr(attr);
  DoorWrite(MakeSgrSequence(attr).view());
}

void DoorOutput::DoorGotoXY(int x, int y) {
  std::string seq = "\x1B[";
  seq += std::to_string(static_cast<int16_t>(y));
  seq += ';';
  seq += std::to_string(static_cast<int16_t>(x));
  seq += 'H';
  DoorWrite(seq);
}

void DoorOutput::HideCursor() { console_.HideCursor(); }

void DoorOutput::LocalWrite(std::string_view text) {
  if (text.size() > kMaxDoorText) text = text.substr(0, kMaxDoorText);
  size_t pos = 0;
  while (pos < text.size()) {
    const uint8_t c = static_cast<uint8_t>(text[pos++]);
    if (c == kControlC || c == kPipe) {
      // An unknown character drops only the prefix and is taken as the next byte.
      if (pos == text.size()) break;
      const int attr = StatusLineColor(static_cast<uint8_t>(text[pos]));
      if (attr >= 0) {
        ++pos;
        LocalSetColor(static_cast<uint8_t>(attr));
      }
    } else if (c == kCarriageReturn) {
      console_.WriteLine("");
    } else {
      local_ansi_.AnsiFeed(c);
    }
  }
}

void DoorOutput::LocalSetColor(uint8_t attr) {
  console_.set_attr(attr);
  const SgrSequence seq = MakeSgrSequence(attr);
  for (char b : seq.view()) local_ansi_.AnsiFeed(static_cast<uint8_t>(b));
}

}  // namespace folio
