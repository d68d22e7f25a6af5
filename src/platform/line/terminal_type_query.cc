/*
 * Leads the telnet exchange that asks a client for its terminal type. Run alternates between Next,
 * which judges what the filter holds, and Await, which brings more bytes, until an answer, a
 * refusal, the deadline or a failed wait; ChoosesUtf8 then decides in each case.
 */
#include "platform/line/terminal_type_query.h"

#include <chrono>

#include "platform/line/caller_charset.h"

namespace folio {

TerminalTypeQuery::Step TerminalTypeQuery::Next(const TelnetInputFilter& filter) {
  using Offer = TelnetInputFilter::TerminalTypeOffer;
  if (filter.has_terminal_type() || filter.terminal_type_offer() == Offer::kWont) {
    return Step::kDone;
  }
  if (filter.terminal_type_offer() == Offer::kWill && !asked_name_) {
    // The offer stays kWill, so without this flag each pass would send the request again.
    asked_name_ = true;
    return Step::kSend;
  }
  return Step::kWait;
}

bool TerminalTypeQuery::Run(Line& line) {
  line.Send(kAsk);
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  TerminalTypeQuery query;
  for (;;) {
    const Step step = query.Next(line.filter());
    if (step == Step::kDone) break;
    if (step == Step::kSend) line.Send(kRequest);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast cuts 499.6 ms to 499; adding one keeps the wait from ending early.
    if (left.count() <= 0 || !line.Await(static_cast<int>(left.count()) + 1)) break;
  }
  return ChoosesUtf8(line.filter());
}

bool TerminalTypeQuery::ChoosesUtf8(const TelnetInputFilter& filter) {
  const std::string_view type = filter.terminal_type();
  return !type.empty() && !IsCp437TerminalType(type);
}

}  // namespace folio
