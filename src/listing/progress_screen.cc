/*
 * Draws the listing's progress at fixed places on rows 10 to 18, through the door output. The
 * labels are drawn first, and later calls overwrite just the value fields beside them.
 * ShowCurrentArea blanks and refills the fields of an area, ShowCurrentEntry then counts through
 * its entries, and UpdateProgress follows once the area is written. The entry counter is kept as a
 * tail that changes with the area's entry count and a head that changes with the index.
 */
#include "listing/progress_screen.h"

#include <array>
#include <cstdint>

#include "base/text_format.h"

namespace folio {
namespace {

// Thresholds rise from left to right and a cell needs a percentage above its own: 25 passes 0, 3,
// 8, 14, 19 and 23 but not 28, so six cells show. The cell at column 64 has no colour code and
// takes the yellow left by column 63, so the order of drawing matters.
constexpr std::array<BarCell, kBarCells> kBar = {{
    {40, 0, "|D\xDB"},
    {41, 3, "|D\xDB"},
    {42, 8, "\x1B[0;1;30;41m\xB2"},
    {43, 14, "\x1B[0;1;30;41m\xB2"},
    {44, 19, "\x1B[0;1;30;41m\xB1"},
    {45, 23, "\x1B[0;1;30;41m\xB1"},
    {46, 28, "\x1B[0;1;30;41m\xB0"},
    {47, 32, "\x1B[0;1;30;41m\xB0"},
    {48, 36, "|r\xDB"},
    {49, 39, "|r\xDB"},
    {50, 42, "\x1B[0;1;31;41m\xB0"},
    {51, 48, "\x1B[0;1;31;41m\xB0"},
    {52, 50, "\x1B[0;1;31;41m\xB1"},
    {53, 53, "\x1B[0;1;31;41m\xB1"},
    {54, 57, "\x1B[0;1;31;41m\xB2"},
    {55, 61, "\x1B[0;1;31;41m\xB2"},
    {56, 65, "|R\xDB"},
    {57, 69, "|R\xDB"},
    {58, 73, "\x1B[0;1;33;41m\xB1"},
    {59, 78, "\x1B[0;1;33;41m\xB1"},
    {60, 81, "\x1B[0;1;33;41m\xB2"},
    {61, 85, "\x1B[0;1;33;41m\xB2"},
    {62, 89, "\x1B[0;1;33;41m\xB2"},
    {63, 92, "|Y\xDB"},
    {64, 95, "\xDB"},
    {65, 98, "|W\xDB"},
    {66, 99, "|W\xDB"},
}};

constexpr std::array<std::string_view, 5> kLabels = {
    "|WC|Mu|mr|Brent |WA|Mr|me|Ba |D\xFE ",
    "|WT|Mo|mt|Bal |WF|Mi|ml|Bes  |D\xFE ",
    "|WC|Mu|mr|Brent |WF|Mi|ml|Be |D\xFE ",
    "|WT|Mo|mt|Bal |WD|Ma|mt|BaBase|b(|Bs|b)   |D\xFE ",
    "|WC|Mu|mr|Brent |WD|Ma|mt|BaBase|b(|Bs|b) |D\xFE ",
};
constexpr std::array<int, 5> kLabelRows = {10, 12, 13, 15, 16};
// Where the entry counter stands.
constexpr int kCounterColumn = 26;
constexpr int kCounterRow = 13;
// Its colours: the numbers in |W, "of" in |w.
constexpr uint8_t kCounterColor = 0x0F;
constexpr uint8_t kCounterLabelColor = 0x07;

}  // namespace

const BarCell& BarCellAt(int index) { return kBar[index]; }

ProgressScreen::ProgressScreen(DoorKit& kit) : kit_(kit), counter_(kCounterColumn, kCounterRow) {}

void ProgressScreen::WriteAt(int x, int y, std::string_view text) {
  kit_.output().DoorGotoXY(x, y);
  kit_.output().DoorWriteLn(text);
}

void ProgressScreen::DrawProgressLabels() {
  for (size_t i = 0; i < kLabels.size(); ++i) WriteAt(10, kLabelRows[i], kLabels[i]);
}

void ProgressScreen::ShowAreaTotal(int32_t area_total) {
  line_.assign("|W");
  line_ += NumberText(area_total);
  WriteAt(32, 15, line_);
}

void ProgressScreen::ShowWaitingMessage() {
  WriteAt(26, 10, "|WP|wl|Dease |Ww|wa|Dit|B.|b.|D. |WG|wa|Dthering |WI|wn|Dformation");
}

void ProgressScreen::ShowCurrentArea(std::string_view title_field, int32_t entry_count) {
  // Shorter values would leave the end of the old ones standing, so all three fields are blanked
  // first, the title's over columns 26 to 77.
  WriteAt(26, 10, std::string(52, ' '));
  WriteAt(26, 12, std::string(14, ' '));
  WriteAt(26, 13, std::string(14, ' '));
  line_.assign("|W");
  line_ += StripChar('L', ' ', title_field);
  WriteAt(26, 10, line_);
  line_.assign("|W");
  // This is the last zero-based index, not the count: an area of 10 entries shows 9, in step with
  // the "9 of 9" its counter ends on.
  line_ += NumberText(entry_count - 1);
  WriteAt(26, 12, line_);
}

void ProgressScreen::ShowCurrentEntry(int32_t index, int32_t entry_count) {
  // The count starts at -1, which no area has, so the first call always builds the tail. Areas of
  // equal size in a row share it.
  if (entry_count != counted_entries_) {
    counted_entries_ = entry_count;
    const CodedPiece tail[] = {
        CodedPiece::Color(kCounterLabelColor),
        CodedPiece::Plain("of "),
        CodedPiece::Color(kCounterColor),
        CodedPiece::Plain(NumberText(entry_count - 1, last_index_digits_)),
    };
    counter_.SetTail(tail);
  }
  // The index and the blank after it are one run of plain bytes, as in the text.
  const CodedPiece head[] = {CodedPiece::Color(kCounterColor),
                             CodedPiece::Plain(index_digits_.Show(index))};
  counter_.SetHead(head);
  kit_.output().DoorWriteRepeated(counter_);
}

void ProgressScreen::UpdateProgress(int32_t areas_done, int32_t area_total) {
  int32_t percent = PercentDone(areas_done, area_total);
  for (const BarCell& cell : kBar) {
    // Cells are drawn but not erased here, so a lower percentage would leave the longer bar
    // standing.
    if (percent > cell.threshold) WriteAt(cell.column, 18, cell.text);
  }
  kit_.output().DoorWriteLn("|W");
  // The field is four columns wide. More areas done than counted can pass 100: 30 of 2 gives
  // "1500%", which is cut to "1500" and leaves column 72 alone.
  WriteAt(68, 18, PadLeft(NumberText(percent) + "%", 4, ' '));
  WriteAt(32, 16, NumberText(areas_done));
}

bool ProgressScreen::LocalKeyPressed() { return kit_.console().KeyPressed(); }

}  // namespace folio
