#include "harness.h"

#include <stdexcept>

namespace folio::e2e {

SessionOptions DoorOptions(const HostDir& host, std::vector<std::string> args, bool with_caller) {
  SessionOptions options;
  options.program = BinPath("folioscope").string();
  options.args = std::move(args);
  options.env = host.Env();
  options.env.push_back("COMSPEC=" + BinPath("doscmd").string());
  if (!with_caller) options.env.push_back("FOSSIL_COM1=idle");
  options.cwd = host.Path().string();
  options.with_caller = with_caller;
  return options;
}

Session::Session(const SessionOptions& options) {
  LaunchOptions launch;
  launch.program = options.program.empty() ? BinPath("folioscope").string() : options.program;
  launch.args = options.args;
  launch.env = options.env;
  launch.cwd = options.cwd;
  if (options.with_caller) {
    port_ = Caller::PickFreePort();
    launch.env.push_back(options.fossil_variable + "=" + Caller::ListenSetting(port_) +
                         options.fossil_suffix);
    caller_ = std::make_unique<Caller>(port_);
  }
  door_ = std::make_unique<DoorProcess>(launch);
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
  if (e2e::WaitUntil(Sources(), done, limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "condition not met within " << limit.count() << " ms\n"
                                       << Dump();
}

::testing::AssertionResult Session::WaitForLocalText(std::string_view text,
                                                     std::chrono::milliseconds limit) {
  auto result = WaitUntil([&] { return door_->LocalScreen().Contains(text); }, limit);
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
