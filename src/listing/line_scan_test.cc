#include "listing/line_scan.h"

#include <gtest/gtest.h>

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

// Every run length up to three blocks of 16, with a CR, 1Ah, LF or "|" at every place,
// alone and before or after another: the block edges and the overlapping last block included.
TEST(LineScanTest, AgreesWithAByteByByteLookAtEveryPlacement) {
  const uint8_t marks[] = {0x0D, 0x0A, '|', 0x1A, 0x00};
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
            const uint8_t* end = bytes.data() + size;
            const LineScan want = Expected(bytes.data(), end);
            const LineScan got = ScanToLineEnd(bytes.data(), end);
            ASSERT_EQ(got.stop - bytes.data(), want.stop - bytes.data())
                << size << " " << first << " " << second;
            ASSERT_EQ(got.plain, want.plain) << size << " " << first << " " << second;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace folio
