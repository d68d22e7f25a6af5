#include "platform/memory/expanded_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/memory/fake_expanded_memory.h"

namespace folio {
namespace {

EnvironmentLookup Env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(HostExpandedMemoryTest, PresentOnlyWithAValidPageCount) {
  struct Case {
    std::map<std::string, std::string> env;
    bool present;
  } cases[] = {{{}, false},
               {{
                    {"EMS_PAGES", ""},
                },
                false},
               {{{"EMS_PAGES", "x"}}, false},
               {{{"EMS_PAGES", "4k"}}, false},
               {{{"EMS_PAGES", "-1"}}, false},
               {{{"EMS_PAGES", "65536"}}, false},
               {{{"EMS_PAGES", "0"}}, true},
               {{{"EMS_PAGES", "12"}}, true}};
  for (const Case& c : cases) {
    HostExpandedMemory ems(Env(c.env));
    EXPECT_EQ(ems.Present(), c.present) << (c.env.empty() ? "unset" : c.env.begin()->second);
    EXPECT_EQ(ems.PageFrame() != nullptr, c.present);
  }
  HostExpandedMemory absent(Env({}));
  EXPECT_FALSE(absent.AllocatePages(1));
}

TEST(HostExpandedMemoryTest, AllocatesFromTheFreePages) {
  HostExpandedMemory ems(Env({{"EMS_PAGES", "5"}}));
  EXPECT_FALSE(ems.AllocatePages(0));
  EXPECT_FALSE(ems.AllocatePages(6));
  std::optional<uint16_t> a = ems.AllocatePages(3);
  ASSERT_TRUE(a);
  EXPECT_NE(*a, 0);
  EXPECT_EQ(ems.free_pages(), 2u);
  EXPECT_FALSE(ems.AllocatePages(3));
  std::optional<uint16_t> b = ems.AllocatePages(2);
  ASSERT_TRUE(b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(ems.FreePages(*a));
  EXPECT_FALSE(ems.FreePages(*a));
  EXPECT_EQ(ems.free_pages(), 3u);
  EXPECT_FALSE(ems.MapPage(*a, 0));
}

TEST(HostExpandedMemoryTest, PagesKeepWhatWasWrittenThroughTheFrame) {
  HostExpandedMemory ems(Env({{"EMS_PAGES", "3"}}));
  std::optional<uint16_t> handle = ems.AllocatePages(3);
  ASSERT_TRUE(handle);
  uint8_t* frame = ems.PageFrame();
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(ems.MapPage(*handle, page));
    std::memset(frame, 'a' + page, kEmsPageSize);
  }
  EXPECT_FALSE(ems.MapPage(*handle, 3));
  EXPECT_FALSE(ems.MapPage(*handle, -1));
  for (int page : {1, 0, 2}) {
    ASSERT_TRUE(ems.MapPage(*handle, page));
    EXPECT_EQ(frame[0], 'a' + page);
    EXPECT_EQ(frame[kEmsPageSize - 1], 'a' + page);
  }
}

// The context calls of both implementations behave alike: one save per handle, restore
// brings the saved mapping back.
template <typename Ems>
void CheckContext(Ems& ems) {
  std::optional<uint16_t> handle = ems.AllocatePages(2);
  ASSERT_TRUE(handle);
  uint8_t* frame = ems.PageFrame();
  ASSERT_TRUE(ems.MapPage(*handle, 1));
  std::memset(frame, 'B', kEmsPageSize);
  ASSERT_TRUE(ems.MapPage(*handle, 0));
  std::memset(frame, 'A', kEmsPageSize);
  ASSERT_TRUE(ems.MapPage(*handle, 1));
  EXPECT_FALSE(ems.RestoreContext(*handle));
  ASSERT_TRUE(ems.SaveContext(*handle));
  EXPECT_FALSE(ems.SaveContext(*handle));
  ASSERT_TRUE(ems.MapPage(*handle, 0));
  EXPECT_EQ(frame[100], 'A');
  ASSERT_TRUE(ems.RestoreContext(*handle));
  EXPECT_EQ(frame[100], 'B');
  EXPECT_FALSE(ems.RestoreContext(*handle));
}

TEST(HostExpandedMemoryTest, SavesAndRestoresTheMappingContext) {
  HostExpandedMemory ems(Env({{"EMS_PAGES", "2"}}));
  CheckContext(ems);
}

TEST(FakeExpandedMemoryTest, BehavesLikeTheHostOne) {
  FakeExpandedMemory ems(2);
  CheckContext(ems);
}

TEST(FakeExpandedMemoryTest, InjectedMappingFailure) {
  FakeExpandedMemory ems(4);
  std::optional<uint16_t> handle = ems.AllocatePages(4);
  ASSERT_TRUE(handle);
  ems.FailMappingAt(2);
  EXPECT_TRUE(ems.MapPage(*handle, 1));
  EXPECT_FALSE(ems.MapPage(*handle, 2));
  EXPECT_TRUE(ems.MapPage(*handle, 3));
}

}  // namespace
}  // namespace folio
