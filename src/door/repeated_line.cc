/*
 * Keeps two ready-made piece lists in step, the whole line and the head with its line end, and
 * works out the cells the tail leaves on the screen. Resize moves the tail when the head's length
 * changes; SetHead then fills in the pieces before it.
 */
#include "door/repeated_line.h"

#include <stdexcept>

namespace folio {

void RepeatedLine::Resize(size_t size) {
  if (size > kMaxHeadPieces) throw std::invalid_argument("RepeatedLine: head too long");
  head_size_ = size;
  // Copied from tail_, since shifting whole_ in place could overwrite pieces not yet moved. Head 2
  // and tail 3 put the line end at index 5.
  for (size_t i = 0; i < tail_size_; ++i) whole_[head_size_ + i] = tail_[i];
  whole_[head_size_ + tail_size_] = CodedPiece::LineEnd();
  short_[head_size_] = CodedPiece::LineEnd();
}

void RepeatedLine::SetTail(std::span<const CodedPiece> tail) {
  if (tail.size() > kMaxTailPieces) throw std::invalid_argument("RepeatedLine: tail too long");
  tail_size_ = tail.size();
  tail_cell_count_ = 0;
  tail_color_ = kNoColor;
  // Plain bytes before the first colour would take the head's colour: such a tail is
  // always written.
  tail_cells_known_ = !tail.empty() && tail.front().kind == CodedPiece::Kind::kColor;
  for (size_t i = 0; i < tail.size(); ++i) {
    const CodedPiece& piece = tail[i];
    tail_[i] = piece;
    whole_[head_size_ + i] = piece;
    if (piece.kind == CodedPiece::Kind::kColor) {
      tail_color_ = piece.value;
      continue;
    }
    // One failure sticks for the rest of the tail, and the room is checked before a cell is
    // stored.
    tail_cells_known_ = tail_cells_known_ && piece.kind == CodedPiece::Kind::kPlain &&
                        AllCells(piece.text) &&
                        tail_cell_count_ + piece.text.size() <= kMaxTailCells;
    if (!tail_cells_known_) continue;
    for (char ch : piece.text) {
      tail_cells_[tail_cell_count_++] =
          Cell{static_cast<uint8_t>(ch), static_cast<uint8_t>(tail_color_)};
    }
  }
  whole_[head_size_ + tail_size_] = CodedPiece::LineEnd();
}

}  // namespace folio
