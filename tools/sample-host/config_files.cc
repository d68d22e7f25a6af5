/*
 * Builds the host's small configuration files from constant tables and the caller's board name.
 * One ConfigWriter lives for a single call and uses one BufferedFile for each file in turn, so a
 * file must be closed before the next step counts as done. Records start zeroed, which leaves
 * fields that are not set at 0. Users and usable channels are noted in the summary as they are
 * written, in file order.
 */
#include "config_files.h"

#include <cstdio>
#include <string>

#include "buffered_file.h"
#include "record_writer.h"

namespace folio::host {
namespace {

// Number, level and name. The numbers must run from 1 without gaps, since WriteUsers() takes them
// as places in its list of towns.
const SampleUser kUsers[] = {
    {1, 255, "Sysop"},     {2, 10, "Regular Caller"}, {3, 0, "New User"},
    {4, -1, "Locked Out"}, {5, 100, "Co-Sysop"},
};

class ConfigWriter {
 public:
  ConfigWriter(const HostOptions& options, std::string_view board, HostSummary& summary)
      : options_(options), board_(board), summary_(summary) {}

  void Run() {
    WriteMainConfig();
    WriteChannels();
    WriteSysPaths();
    WriteUsers();
    WriteZipText();
  }

 private:
  void WriteSmallFile(const std::string& path, const void* data, size_t size) {
    file_.Open(path);
    file_.Write(data, size);
    file_.Close();
  }

  void WriteMainConfig() {
    uint8_t record[kMainConfigSize] = {};
    PutText(record, 0, kBoardNameWidth, board_);
    WriteSmallFile(options_.out + "/MAIN.CFG", record, sizeof(record));
  }

  void WriteChannels() {
    int count = options_.awkward ? 5 : 4;
    file_.Open(options_.out + "/CHANNELS.CFG");
    for (int channel = 1; channel <= count; ++channel) {
      uint8_t record[kChannelSize] = {};
      // The awkward fifth channel carries a port that is not valid (negative).
      bool bad = channel == 5;
      // Channel n gets port n, and the fifth gets -1. Leaving that one out of the summary keeps
      // the listed channels at 1 to 4, with or without `awkward`.
      PutInt16(record, kChannelPort, static_cast<int16_t>(bad ? -1 : channel));
      file_.Write(record, sizeof(record));
      if (!bad) summary_.channels.push_back(channel);
    }
    file_.Close();
  }

  void WriteSysPaths() {
    static constexpr std::string_view kPaths[9] = {"C:\\FILES",   "C:\\MSGS",  "C:\\DATA",
                                                   "C:\\TEMP",    "C:\\DOORS", "C:\\TEXT",
                                                   "C:\\UPLOADS", "C:\\AREAS", "C:\\MENUS"};
    uint8_t record[kSysPathsSize] = {};
    // The paths lie at multiples of the field width: the third, C:\DATA, starts at 2 *
    // kSysPathWidth.
    for (size_t k = 0; k < 9; ++k) PutText(record, k * kSysPathWidth, kSysPathWidth, kPaths[k]);
    WriteSmallFile(options_.out + "/SYSPATHS.CFG", record, sizeof(record));
  }

  void WriteUsers() {
    static constexpr std::string_view kStatus2[] = {"Springfield", "Riverside", "Fairview",
                                                    "Lakeside", "Georgetown"};
    file_.Open(options_.out + "/" + kDataDir + "/USERFILE.DAT");
    for (const SampleUser& user : kUsers) {
      uint8_t record[kUserSize] = {};
      char phone[16];
      // User 1 gets 555-0101 and user 5 gets 555-0105.
      std::snprintf(phone, sizeof(phone), "555-%04d", 100 + user.number);
      PutText(record, kUserStatus1, kUserStatus1Width, user.name);
      // Levels 255 and 100 give "SYS"; 10, 0 and -1 give "ANS".
      PutText(record, kUserStatus4, kUserStatus4Width, user.level >= 100 ? "SYS" : "ANS");
      PutText(record, kUserStatus2, kUserStatus2Width, kStatus2[user.number - 1]);
      PutText(record, kUserStatus3, kUserStatus3Width, phone);
      PutInt16(record, kUserLevel, static_cast<int16_t>(user.level));
      file_.Write(record, sizeof(record));
      summary_.users.push_back(user);
    }
    file_.Close();
  }

  void WriteZipText() {
    file_.Open(options_.out + "/" + kFilesDir + "/ZIP.TXT");
    file_.Write("Thank you for calling ");
    file_.Write(board_);
    file_.Write("!\r\nThis list was packed for you by the file list door.\r\nCall again soon.\r\n");
    if (options_.awkward) {
      file_.Write("\r\nA line of 300 characters follows:\r\n");
      // 30 times 10 digits make the line of 300 characters.
      for (int i = 0; i < 30; ++i) file_.Write("0123456789");
      // The literal is split after \x1A because a hex escape takes in every hex digit that
      // follows: the "Af" of "After" would become part of it.
      file_.Write(
          "\r\n\x1A"
          "After the end-of-file mark: never copied\r\n");
    }
    file_.Close();
  }

  const HostOptions& options_;
  std::string_view board_;
  HostSummary& summary_;
  BufferedFile file_;
};

}  // namespace

void WriteConfigFiles(const HostOptions& options, std::string_view board, HostSummary& summary) {
  ConfigWriter(options, board, summary).Run();
}

}  // namespace folio::host
