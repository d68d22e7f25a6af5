// The run sequence's start in process, over fakes: what the local console shows between the
// command line and the opening of the link.
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/console_test_support.h"
#include "console/local_console.h"
#include "door/door_kit.h"
#include "platform/line/fake_fossil_driver.h"
#include "run/run_test_support.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

using console_test::RecordingConsoleDevice;
using run_test::EndCode;
using run_test::ShowsFatalWindow;

// A driver that keeps how many frames the console had published when the link was opened,
// and has no port to open, so that the run ends there.
class DriverWatchingTheOpen : public FakeFossilDriver {
 public:
  explicit DriverWatchingTheOpen(const RecordingConsoleDevice& device) : device_(device) {
    // With no driver present the open fails, which ends the run before the user record is read.
    set_present(false);
  }
  uint16_t Initialise(uint8_t port) override {
    // Counted before the base class is called, so whatever the failed open draws is left out, and
    // only the first open counts.
    if (!frames_at_open) frames_at_open = device_.events.size();
    return FakeFossilDriver::Initialise(port);
  }

  // Empty as long as nothing has tried to open the link.
  std::optional<size_t> frames_at_open;

 private:
  const RecordingConsoleDevice& device_;
};

class FixedClock : public Clock {
 public:
  // Only BuildCatalogue asks for the date, and the runs here end before it.
  CalendarDate Today() override { return {2024, 1, 2}; }
};

std::string RowOf(const RecordingConsoleDevice::Event& frame, int y) {
  std::string row;
  for (int x = 1; x <= kScreenColumns; ++x) {
    // Screen positions count from 1 and cells from 0, row after row: with 80 columns, x 1 of row 2
    // is cell 80.
    row += static_cast<char>(frame.cells[(y - 1) * kScreenColumns + (x - 1)].ch);
  }
  return row;
}

// A host with MAIN.CFG, DATABASE.CFG and one channel: a run gets as far as the link.
class RunSequenceStartTest : public ::testing::Test {
 protected:
  // Static, because it runs as the initialiser of the first member, before the rest of the fixture
  // exists. The random number keeps the directories of separate runs apart.
  static fs::path MakeDir() {
    std::random_device random;
    fs::path dir = fs::temp_directory_path() / ("folio-runsequence-" + std::to_string(random()));
    fs::create_directories(dir);
    std::ofstream(dir / "MAIN.CFG", std::ios::binary) << std::string(host::kMainConfigSize, ' ');
    // An empty database is enough: it only has to open, as its records are not read before the
    // link.
    std::ofstream(dir / "DATABASE.CFG", std::ios::binary);
    std::string channel(host::kChannelSize, '\0');
    channel[host::kChannelPort] = 1;
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before a run reads them.
    std::ofstream(dir / "CHANNELS.CFG", std::ios::binary) << channel;
    return dir;
  }
  ~RunSequenceStartTest() override { fs::remove_all(dir_); }

  std::optional<int> Run(const std::vector<std::string>& parameters) {
    RunSequence sequence(kit_, paths_, clock_, state_, listing_,
                         [](std::string_view) { return ShellRun{}; });
    return EndCode([&] { sequence.Run(parameters); });
  }
  // The frames published before the link was opened.
  std::vector<RecordingConsoleDevice::Event> FramesBeforeOpen() const {
    // No open gives no frames, rather than all of them.
    const size_t count = driver_.frames_at_open.value_or(0);
    return {device_.events.begin(), device_.events.begin() + static_cast<long>(count)};
  }

  // The order of the members matters: the paths use the directory, the console and the driver use
  // the device, and the kit uses both of those.
  fs::path dir_ = MakeDir();
  DosPaths paths_{[this](const std::string& name) -> std::optional<std::string> {
                    if (name == "DOS_DRIVE_C") return dir_.string();
                    return std::nullopt;
                  },
                  dir_.string()};
  RecordingConsoleDevice device_;
  LocalConsole console_{device_};
  DriverWatchingTheOpen driver_{device_};
  DoorKit kit_{console_, driver_};
  FixedClock clock_;
  RunState state_;
  ListingState listing_;
};

TEST_F(RunSequenceStartTest, MLinesThenAClearedConsoleBeforeTheLinkOpens) {
  // The file name follows /P:1, hence MASTER.1 below, and the catalogue is claimed before the link
  // is opened.
  EXPECT_EQ(Run({"/M", "/M", "/P:1"}), 1);  // no driver: the run ends at the open
  ASSERT_TRUE(driver_.frames_at_open.has_value());
  const std::vector<RecordingConsoleDevice::Event> frames = FramesBeforeOpen();
  // Eight letters and 72 blanks fill the 80 columns; two /M options fill rows 1 and 2 and leave
  // the cursor at the start of row 3.
  const std::string m_row = "Shithead" + std::string(72, ' ');
  auto shows_m_lines = [&](const RecordingConsoleDevice::Event& frame) {
    return !frame.break_test && RowOf(frame, 1) == m_row && RowOf(frame, 2) == m_row &&
           frame.x == 1 && frame.y == 3;
  };
  // Any earlier frame will do, since the console is cleared again before the channel is read.
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), shows_m_lines));
  // The channel is read on a cleared console.
  auto last = std::find_if(frames.rbegin(), frames.rend(),
                           [](const RecordingConsoleDevice::Event& e) { return !e.break_test; });
  // Stops the test here if there is no such frame, as the checks below dereference it.
  ASSERT_NE(last, frames.rend());
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(RowOf(*last, y), std::string(80, ' ')) << y;
  EXPECT_EQ(last->x, 1);
  EXPECT_EQ(last->y, 1);
  EXPECT_EQ(state_.channel_number, 1);
  EXPECT_EQ(state_.channel_port, 1);
  EXPECT_TRUE(fs::exists(dir_ / "MASTER.1"));
}

TEST_F(RunSequenceStartTest, ABadOptionShowsItsWindowBeforeAnyFile) {
  // The first bad option decides: "/p:" ends the run with 5 and is shown in capitals, while "/X"
  // after it would have given 1.
  EXPECT_EQ(Run({"/M", "/U:3", "/p:", "/X"}), 5);
  EXPECT_TRUE(ShowsFatalWindow(console_, "Error in Parameter /P - Please Select",
                               "A Channel Number that you use.. Example /P:1",
                               "Parameter Given was \xFA /P:", 5))
      << device_.ScreenText();
  const std::string m_row = "Shithead" + std::string(72, ' ');
  // The window is drawn later, so the /M line is looked for in all recorded frames instead of on
  // the final screen.
  EXPECT_TRUE(std::any_of(device_.events.begin(), device_.events.end(),
                          [&](const RecordingConsoleDevice::Event& e) {
                            return !e.break_test && RowOf(e, 1) == m_row;
                          }));
  EXPECT_FALSE(driver_.frames_at_open.has_value());
  EXPECT_FALSE(fs::exists(dir_ / "MASTER.0"));
  EXPECT_EQ(driver_.total_calls(), 0);
}

TEST_F(RunSequenceStartTest, HelpScreenBeforeAnything) {
  // Help ends the run with 0 although a valid channel follows it. Both possible catalogue names
  // are checked, with and without /P:1 taken into account.
  EXPECT_EQ(Run({"/?", "/P:1"}), 0);
  EXPECT_EQ(device_.TextAt(30, 2, 24), "\xFA\xFA Folioscope Creator \xFA\xFA");
  EXPECT_EQ(driver_.total_calls(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "MASTER.0"));
  EXPECT_FALSE(fs::exists(dir_ / "MASTER.1"));
}

}  // namespace
}  // namespace folio
