/*
 * Carries one send from the hand-off to its final status. RunSend makes its preparations in order,
 * each returning with its own failure, and starts sz only once the hand-off, the archive files,
 * the channel's port, the caller's line and an sz program have been found. Transfer then runs the
 * relay between that line and the child, and turns the relay's end, sz's wait status and its error
 * text into one status and reason. TakeHandOff is reached only after kSent.
 */
#include "send_run.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "archive_files.h"
#include "caller_line.h"
#include "hand_off.h"
#include "platform/line/line_mode.h"
#include "relay.h"
#include "run/host_config.h"
#include "sz_child.h"

namespace folio::send {
namespace {

// Added to the signal's number as shells do: SIGTERM, 15, gives status 143.
constexpr int kSignalBase = 128;
// How long sz has to end by itself once its output has ended.
constexpr int kSzEndMs = 2000;

// A descriptor that fstat fails on counts as no socket.
bool IsSocket(int fd) {
  struct stat file {};
  return fstat(fd, &file) == 0 && S_ISSOCK(file.st_mode);
}

std::string Seconds(std::chrono::seconds wait) { return std::to_string(wait.count()) + " seconds"; }

// The last line sz wrote to its standard error, for the reason of its failure.
std::string LastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Trailing line ends are already gone, so "a\r\nb\n" gives "b" and not an empty line; a bare
  // carriage return separates lines too.
  const size_t start = text.find_last_of("\r\n");
  return start == std::string::npos ? text : text.substr(start + 1);
}

std::string WaitText(int status) {
  if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(WEXITSTATUS(status));
}

// What sz's end says, once its output has ended.
Failure JudgeSz(int status, const SzChild& sz, const Relay& relay, const SendOptions& options) {
  const std::string& errors = sz.error_text();
  // Status 0 alone does not prove that every file went: one "skipped" in the kept error text is
  // enough to make the send refused.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (errors.find("skipped") != std::string::npos) {
      return {kRefused, "the caller's terminal skipped the file (" + LastLine(errors) + ")"};
    }
    return {kSent, ""};
  }
  // Asked before answered(), so that a caller who cancels without ever starting a download is not
  // reported as a timeout.
  if (relay.watch().cancelled()) return {kRefused, "the caller cancelled the transfer"};
  if (!relay.watch().answered()) {
    return {kRefused, "the caller's terminal did not start a ZMODEM download within " +
                          Seconds(options.wait)};
  }
  std::string reason = "sz " + WaitText(status);
  if (!LastLine(errors).empty()) reason += ": " + LastLine(errors);
  return {kRefused, reason};
}

// Relays sz's transfer and says how it ended; sz has ended when this returns.
Failure Transfer(const CallerLine& line, SzChild& sz, const SendOptions& options,
                 const std::function<int()>& end_signal) {
  // Declared before the relay, whose hang-up callback refers to it, and so destroyed after it.
  LineMode mode(line.in_fd, {.device = isatty(line.in_fd) == 1 ? LineMode::Device::kTerminal
                                                               : LineMode::Device::kKept,
                             .hangup = IsSocket(line.in_fd) ? LineMode::Hangup::kNotWatched
                                                            : LineMode::Hangup::kWhenControlling});
  Relay relay(
      line, sz, options.wait, [&] { return end_signal() != 0; },
      [&] { return mode.HangupSignalled(); });
  const Relay::End end = relay.Run();
  // Stop has returned before JudgeSz's body runs, so the error text read there includes what sz
  // wrote just before its end.
  if (relay.sz_finished()) {
    // sz has had its say; a line lost after that lost nothing sz still had to send.
    Failure judged = JudgeSz(sz.Stop(kSzEndMs), sz, relay, options);
    // If the relay ended for another reason, only sz's success outweighs it; a failure of sz is
    // then explained by the relay's end below.
    if (judged.status == kSent || end == Relay::End::kSzFinished) return judged;
  }
  if (end != Relay::End::kHungUp) relay.CancelCaller();
  // No waiting here: an sz still running gets SIGTERM at once, and one already reaped makes this
  // return immediately.
  sz.Stop(0);
  switch (end) {
    case Relay::End::kSignal:
      // The callback is asked again here, so it must go on giving the signal after the relay has
      // seen it.
      return {kSignalBase + end_signal(), "ended by signal " + std::to_string(end_signal())};
    case Relay::End::kNoAnswer:
      return {kRefused, "the caller's terminal did not start a ZMODEM download within " +
                            Seconds(options.wait)};
    case Relay::End::kStalled:
      return {kLineLost, "the line stalled: nothing moved for " + Seconds(options.wait)};
    case Relay::End::kHungUp:
    case Relay::End::kSzFinished:
      break;
  }
  return {kLineLost, relay.watch().answered() ? "the caller hung up during the transfer"
                                              : "the caller hung up before the transfer"};
}

}  // namespace

Failure RunSend(const SendOptions& options, const DosPaths& paths, const EnvironmentLookup& env,
                ClosedStandardDescriptors closed, const std::function<int()>& end_signal) {
  HandOff hand_off;
  Failure failure{kCannotSend, ""};
  if (!ReadHandOff(paths, options.list_number, &hand_off, &failure)) return failure;
  ArchiveFiles files;
  if (!files.Open(paths, hand_off.dos_paths, &failure)) return failure;
  std::optional<uint16_t> port = ReadChannelPort(paths, options.channel);
  if (!port) {
    return {kCannotSend,
            "CHANNELS.CFG: no readable record for channel " + std::to_string(options.channel)};
  }
  CallerLine line;
  if (!FindCallerLine(env, *port, closed, &line, &failure)) return failure;
  // With PATH unset, FindSz gets null and falls back on its default path.
  const std::optional<std::string> path_variable = env("PATH");
  const std::string sz_path = FindSz(path_variable ? path_variable->c_str() : nullptr);
  if (sz_path.empty()) return {kCannotSend, "sz not found: install the Debian package lrzsz"};
  SzChild sz;
  if (!sz.Start(sz_path, files, &failure)) return failure;
  Failure result = Transfer(line, sz, options, end_signal);
  if (result.status != kSent) return result;
  std::string error;
  // The files have gone by now, so a failure here changes the status to kCannotSend while its
  // reason still begins with "sent".
  if (!TakeHandOff(hand_off, &error)) {
    return {kCannotSend, "sent, but " + hand_off.host_path + " could not be removed: " + error};
  }
  return result;
}

}  // namespace folio::send
