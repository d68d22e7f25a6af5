/*
 * Joins a program on its local terminal with a caller at the other end of its line, and lets a
 * test wait on both. The Session constructor picks the way the line is made, puts the matching
 * setting in the program's environment and starts it. ConnectCaller then places the call, first
 * finding the port in the program's log if the program chose it. The waits pump program and caller
 * together, so neither stalls on output the other side has not read, and their failures carry a
 * dump of the screens.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <tuple>

#include "file_text.h"
#include "loopback.h"

namespace folio::e2e {

SessionOptions DoorOptions(const HostDir& host, std::vector<std::string> args,
                           CallerLine caller_line) {
  SessionOptions options;
  options.program = BinPath("folioscope").string();
  options.args = std::move(args);
  options.env = host.Env();
  options.env.push_back("COMSPEC=" + BinPath("doscmd").string());
  // The other kinds of line get their setting from the Session constructor, which has the
  // descriptor to hand over.
  if (caller_line == CallerLine::kNone) options.env.push_back("FOSSIL_COM1=idle");
  options.cwd = host.Path().string();
  options.caller_line = caller_line;
  return options;
}

int ReportedListenPort(std::string_view log) {
  constexpr std::string_view kReport = "waiting for a call on port ";
  size_t at = log.find(kReport);
  if (at == std::string_view::npos) return 0;
  int port = 0;
  size_t digits = 0;
  // The log may be read halfway through a number: "port 40" at its end gives 0 for now, and "port
  // 4012" with a line end after it gives 4012. A result of 0 therefore means not reported yet.
  for (size_t i = at + kReport.size(); i < log.size() && log[i] >= '0' && log[i] <= '9'; ++i) {
    port = port * 10 + (log[i] - '0');
    ++digits;
  }
  // The number is whole once something follows it (the line's end).
  return at + kReport.size() + digits < log.size() ? port : 0;
}

Session::Session(const SessionOptions& options) {
  LaunchOptions launch;
  launch.program = options.program.empty() ? BinPath("folioscope").string() : options.program;
  launch.args = options.args;
  launch.env = options.env;
  launch.cwd = options.cwd;
  launch.error_file = options.error_file;
  error_file_ = options.error_file;
  if (options.caller_line == CallerLine::kConnectedDescriptor) {
    auto [door_end, caller_end] = LoopbackConnection(options.line_buffer_bytes);
    launch.line_fd = door_end;
    launch.env.push_back(options.fossil_variable + "=fd:3" + options.fossil_suffix);
    // The port is 0 because this caller does not dial: it adopts its end of a connection that
    // already exists.
    caller_ = std::make_unique<Caller>(0, options.caller_input);
    caller_->set_telnet(options.fossil_suffix.find(",telnet") != std::string::npos);
    caller_->Adopt(caller_end);
    connected_ = true;
    door_ = std::make_unique<DoorProcess>(launch);
    // The program has its own copy. Were this one left open, the caller would not see the line
    // drop when the program ends.
    close(door_end);
    return;
  }
  // No caller is created, so caller() throws for such a session and the waits pump the program
  // alone.
  if (options.caller_line == CallerLine::kNone) {
    door_ = std::make_unique<DoorProcess>(launch);
    return;
  }
  int listener = -1;
  if (options.caller_line == CallerLine::kProgramListens) {
    // Port 0 lets the system choose a free one; ConnectCaller later reads the choice from the log.
    launch.env.push_back(options.fossil_variable + "=listen:127.0.0.1:0" + options.fossil_suffix);
  } else {
    // Here the harness listens itself, so the port is known before the program starts and need not
    // be looked up in the log.
    std::tie(listener, port_) = LoopbackListener();
    LimitBuffer(listener, SO_SNDBUF, options.line_buffer_bytes);  // the call accepted keeps it
    launch.line_fd = listener;
    launch.env.push_back(options.fossil_variable + "=fd:3" + options.fossil_suffix);
  }
  caller_ = std::make_unique<Caller>(port_, options.caller_input);
  caller_->set_telnet(options.fossil_suffix.find(",telnet") != std::string::npos);
  caller_->set_receive_buffer(options.line_buffer_bytes);
  try {
    door_ = std::make_unique<DoorProcess>(launch);
  } catch (...) {
    if (listener >= 0) close(listener);
    throw;
  }
  if (listener >= 0) close(listener);  // the program holds it now
}

std::string Session::Log() const {
  // Without an error file, standard error goes to the terminal and is part of its output.
  if (error_file_.empty()) return door_->Output();
  return FileBytes(error_file_);
}

Caller& Session::caller() {
  if (!caller_) throw std::logic_error("this session has no caller");
  return *caller_;
}

const Caller& Session::caller() const {
  if (!caller_) throw std::logic_error("this session has no caller");
  return *caller_;
}

std::vector<PumpSource*> Session::Sources() {
  std::vector<PumpSource*> sources = {door_.get()};
  if (caller_) sources.push_back(caller_.get());
  return sources;
}

::testing::AssertionResult Session::ConnectCaller(std::chrono::milliseconds limit) {
  if (connected_) return ::testing::AssertionSuccess();
  if (port_ == 0) {
    auto running = [this] { return door_->Running(); };
    // Also stops when the program ends, so that an early exit fails at once instead of using up
    // `limit`. The test after it rejects a program that reported a port and then ended.
    if (!WaitUntil([&] { return ReportedListenPort(Log()) != 0 || !running(); }, limit) ||
        !running()) {
      return ::testing::AssertionFailure() << "the program reported no port to call\n" << Dump();
    }
    port_ = ReportedListenPort(Log());
    caller().set_port(port_);
  }
  if (caller().Connect(limit, {door_.get()}, [this] { return !door_->Running(); })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the caller could not connect to port " << port_ << " ("
         << (door_->Running() ? "still running" : door_->Status().ToString()) << ")\n"
         << Dump();
}

::testing::AssertionResult Session::WaitUntil(const std::function<bool()>& done,
                                              std::chrono::milliseconds limit) {
  // Qualified, because the plain name would find this member function instead of the free one.
  if (e2e::WaitUntil(Sources(), done, limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "condition not met within " << limit.count() << " ms\n"
                                       << Dump();
}

::testing::AssertionResult Session::WaitForLocalText(std::string_view text,
                                                     std::chrono::milliseconds limit) {
  auto result = WaitUntil([&] { return door_->LocalScreen().Contains(text); }, limit);
  // `text` is in code page 437, as the screen is searched, and is converted to UTF-8 just for the
  // message.
  if (!result) result << "(waited for local text \"" << Cp437ToUtf8(text) << "\")";
  return result;
}

::testing::AssertionResult Session::WaitForCallerText(std::string_view text,
                                                      std::chrono::milliseconds limit) {
  auto result = WaitUntil([&] { return caller().CallerScreen().Contains(text); }, limit);
  if (!result) result << "(waited for caller text \"" << Cp437ToUtf8(text) << "\")";
  return result;
}

ExitStatus Session::WaitForExit(std::chrono::milliseconds limit) {
  std::vector<PumpSource*> also;
  // The caller is pumped too, since a program still sending to it could block on a full line and
  // not reach its end.
  if (caller_) also.push_back(caller_.get());
  return door_->WaitForExit(limit, also);
}

std::string Session::Dump() const {
  std::string out = "local screen:\n" + door_->LocalScreen().Dump(true);
  if (caller_) {
    out += "caller screen (" + std::to_string(caller_->Received().size()) + " bytes received):\n" +
           caller_->CallerScreen().Dump(true);
  }
  return out;
}

}  // namespace folio::e2e
