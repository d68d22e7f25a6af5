#ifndef FOLIO_TESTS_E2E_ZMODEM_CALLER_H_
#define FOLIO_TESTS_E2E_ZMODEM_CALLER_H_

// The caller's side of a ZMODEM download: lrzsz's rz, run in a folder of the test's and
// joined to the caller's end of the line, as a caller's terminal program starts it when
// the sender's ZMODEM start arrives. On a telnet line the test's own telnet layer stands
// between them: the line's telnet commands are taken out (IAC IAC is one FFh), FFh is
// doubled towards the line, and telnet commands go into the middle of each block rz sends,
// as a client's negotiation or keep-alive may come at any time.
//
//   folio::e2e::ZmodemCaller receiver(caller.Release(), folder, {});
//   ASSERT_TRUE(receiver.Run(std::chrono::seconds(60)));
//   EXPECT_EQ(receiver.rz_status().code, 0);

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "spawn_plan.h"

namespace folio::e2e {

class ZmodemCaller {
 public:
  enum class Behaviour {
    kReceive,      ///< rz receives the files
    kNeverAnswer,  ///< a terminal without ZMODEM: it reads the line and never answers
    kCancel,       ///< rz starts; after `after_bytes` the caller types Ctrl-X eight times
    kHangUp,       ///< rz starts; after `after_bytes` the caller hangs up
  };
  struct Options {
    bool telnet = false;
    Behaviour behaviour = Behaviour::kReceive;
    size_t after_bytes = 64 * 1024;
  };

  /// Takes the caller's end of the line, `line`.
  ZmodemCaller(int line, std::filesystem::path folder, Options options);
  ~ZmodemCaller();
  ZmodemCaller(const ZmodemCaller&) = delete;
  ZmodemCaller& operator=(const ZmodemCaller&) = delete;

  /// Runs until the sender's side has closed the line (or this caller hung up) and rz has
  /// ended; false when that has not come within `limit`.
  bool Run(std::chrono::milliseconds limit);

  /// rz's end (kReceive, kCancel and kHangUp).
  const ExitStatus& rz_status() const { return rz_.status(); }
  /// Every byte that came down the line, telnet commands taken out.
  const std::string& received() const { return received_; }

 private:
  void StartRz();
  void FromLine();
  void FromRz();
  void Flush(int fd, std::string& pending);
  void StopRz();
  void CloseLine();

  int line_;
  std::filesystem::path folder_;
  Options options_;
  ChildProcess rz_;
  int rz_in_ = -1;
  int rz_out_ = -1;
  bool line_ended_ = false;
  bool acted_ = false;  // the cancel or hang-up has been done
  std::string received_;
  std::string to_rz_;
  std::string to_line_;
  enum class Telnet { kData, kIac, kOption, kSub, kSubIac } telnet_ = Telnet::kData;
};

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_ZMODEM_CALLER_H_
