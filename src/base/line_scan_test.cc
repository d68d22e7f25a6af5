#include "base/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace folio {
namespace {

// The answer byte by byte, for comparison.
LineScan Expected(const uint8_t* from, const uint8_t* end) {
  bool plain = true;
  for (; from < end && *from != 0x0D && *from != 0x1A; ++from) {
    if (*from == 0x0A || *from == '|') plain = false;
  }
  return {from, plain};
}

constexpr char kUntouched = '\x7E';

// Scans [from, end) into a target with `room` and checks what it finds and what it copies:
// the bytes before the stop up to the room when plain, nothing past the allowed overwrite.
void CheckScan(const uint8_t* from, const uint8_t* end, size_t room) {
  std::vector<char> target(room + kLineScanOverwrite + 8, kUntouched);
  const LineScan want = Expected(from, end);
  const LineScan got = ScanCopyToLineEnd(from, end, target.data(), room);
  ASSERT_EQ(got.stop - from, want.stop - from) << "run " << end - from << ", room " << room;
  ASSERT_EQ(got.plain, want.plain) << "run " << end - from << ", room " << room;
  if (want.plain) {
    const size_t copied = std::min<size_t>(static_cast<size_t>(want.stop - from), room);
    ASSERT_TRUE(std::equal(from, from + copied, reinterpret_cast<const uint8_t*>(target.data())))
        << "run " << end - from << ", room " << room;
  }
  for (size_t i = room + kLineScanOverwrite; i < target.size(); ++i) {
    ASSERT_EQ(target[i], kUntouched) << "run " << end - from << ", room " << room << ", " << i;
  }
}

// Every run length up to three blocks of 16, with a CR, 1Ah, LF or "|" at every place,
// alone and before or after another: the block edges and the overlapping last block included.
TEST(LineScanTest, AgreesWithAByteByByteLookAtEveryPlacement) {
  // Other control characters, and bytes beside the looked-for ones, that must not count.
  const uint8_t marks[] = {0x0D, 0x0A, '|', 0x1A, 0x00, 0x09, 0x1F, 0x20, 0x7B, 0x80, 0xFF};
  for (size_t size = 0; size <= 48; ++size) {
    for (size_t first = 0; first <= size; ++first) {
      for (uint8_t first_mark : marks) {
        for (size_t second = 0; second <= size; ++second) {
          for (uint8_t second_mark : {uint8_t{0x0D}, uint8_t{0x1A}, uint8_t{0x0A}, uint8_t{'|'}}) {
            // A guard byte after the run: the scan must not see it.
            std::vector<uint8_t> bytes(size + 1, 'a');
            bytes[size] = 0x0D;
            if (first < size) bytes[first] = first_mark;
            if (second < size) bytes[second] = second_mark;
            // Rooms from none to more than a line holds, taken in turn.
            CheckScan(bytes.data(), bytes.data() + size, (size + first + 3 * second) % 50);
          }
        }
      }
    }
  }
}

// Plain runs of every length against every room: the copy holds exactly the run's bytes
// as far as the room goes, also where the room ends inside a block of 16 or the run does.
TEST(LineScanTest, CopiesAPlainRunAsFarAsTheRoomGoes) {
  for (size_t size = 0; size <= 70; ++size) {
    std::vector<uint8_t> bytes(size + 1);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>('0' + i % 64);
    bytes[size] = 0x0D;
    for (size_t room = 0; room <= 50; ++room) {
      CheckScan(bytes.data(), bytes.data() + size, room);
      CheckScan(bytes.data(), bytes.data() + size + 1, room);  // the CR inside the run
    }
  }
}

}  // namespace
}  // namespace folio
