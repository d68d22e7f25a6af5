#include "platform/line/terminal_type_query.h"

#include "platform/line/caller_charset.h"

namespace folio {

TerminalTypeQuery::Step TerminalTypeQuery::Next(const TelnetInputFilter& filter) {
  using Offer = TelnetInputFilter::TerminalTypeOffer;
  if (filter.has_terminal_type() || filter.terminal_type_offer() == Offer::kWont) {
    return Step::kDone;
  }
  if (filter.terminal_type_offer() == Offer::kWill && !asked_name_) {
    asked_name_ = true;
    return Step::kSend;
  }
  return Step::kWait;
}

bool TerminalTypeQuery::ChoosesUtf8(const TelnetInputFilter& filter) {
  const std::string_view type = filter.terminal_type();
  return !type.empty() && !IsCp437TerminalType(type);
}

}  // namespace folio
