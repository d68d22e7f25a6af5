/*
 * Checks PercentDone against a table of counts and expected percentages.
 */
#include "listing/progress_view.h"

#include <gtest/gtest.h>

namespace folio {
namespace {

// In the last row 30000000 * 100 exceeds 32 bits, so it needs the 64-bit product.
TEST(ProgressViewTest, PercentDone) {
  struct Case {
    int32_t done, total, percent;
  } cases[] = {{1, 4, 25},  {4, 4, 100}, {1, 3, 33},
               {2, 3, 66},  {1, 200, 0}, {3, 2, 150},
               {1, 0, 100}, {5, 0, 100}, {30000000, 1000, 3000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(PercentDone(c.done, c.total), c.percent) << c.done << "/" << c.total;
  }
}

}  // namespace
}  // namespace folio
