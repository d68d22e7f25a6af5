#ifndef FOLIO_PLATFORM_PROCESSES_FAKE_PROGRAM_RUNNER_H_
#define FOLIO_PLATFORM_PROCESSES_FAKE_PROGRAM_RUNNER_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes/program_runner.h"

namespace folio {

/// Program execution for tests: records every run and the signal exchanges, and runs a
/// test's callback in place of the child (in-process, so it can look at the door's state
/// while "the child" runs).
class FakeProgramRunner : public ProgramRunner {
 public:
  struct Call {
    std::string path;
    std::string tail;
    bool signals_exchanged;  // whether the dispositions were exchanged at the time
  };
  using Child = std::function<int(const std::string& path, const std::string& tail)>;

  /// What runs in place of the child; its value is the result. Default: 0, or 2 for an
  /// empty path, as the host runner gives.
  void set_child(Child child) { child_ = std::move(child); }

  /// How the child of every run that gives 0 ends (default: exit status 0).
  void set_child_end(ChildEnd end) { child_end_ = end; }

  int Run(const std::string& path, const std::string& tail) override {
    calls_.push_back({path, tail, exchanged_});
    const int result = child_ ? child_(path, tail) : (path.empty() ? kDosFileNotFound : 0);
    if (result == 0) last_end_ = child_end_;
    return result;
  }
  std::optional<ChildEnd> last_end() const override { return last_end_; }
  int end_request() const override { return end_request_; }
  /// The request to end that the next runs report (0: none).
  void set_end_request(int sig) { end_request_ = sig; }
  void ExchangeSignals() override {
    exchanged_ = !exchanged_;
    ++exchanges_;
  }

  const std::vector<Call>& calls() const { return calls_; }
  bool exchanged() const { return exchanged_; }
  int exchanges() const { return exchanges_; }

 private:
  Child child_;
  ChildEnd child_end_;
  std::optional<ChildEnd> last_end_;
  std::vector<Call> calls_;
  bool exchanged_ = false;
  int exchanges_ = 0;
  int end_request_ = 0;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_PROCESSES_FAKE_PROGRAM_RUNNER_H_
