#include "read_reasons.h"

#include <algorithm>
#include <string_view>

namespace orsel_cli {

std::optional<std::string> LoggedReason(const CallFailure& failure) {
  constexpr std::string_view kCaught = "Exception caught: ";
  for (const LogEntry& entry : failure.entries()) {
    if (LevelRank(entry.level) < 0 || LevelRank(entry.level) > LevelRank("Error")) continue;
    std::string_view message = entry.message;
    // A count of repeats names an earlier entry; the entry itself says what failed.
    if (message.starts_with("The entry of ") && message.find(" was repeated ") != message.npos)
      continue;
    if (message.starts_with(kCaught)) message.remove_prefix(kCaught.size());
    std::string reason(message.substr(0, message.find('\n')));
    // psqlODBC ends its first line with a ";" before the statement.
    while (!reason.empty() && (reason.back() == ';' || reason.back() == ' ')) reason.pop_back();
    return reason;
  }
  return std::nullopt;
}

std::string ReadReasons::Of(const CallFailure& failure,
                            const std::function<void(Session&)>& again) {
  if (std::optional<std::string> logged = LoggedReason(failure)) return Seen(*logged);
  if (seen_.size() == 1) return seen_.front();
  if (seen_.empty()) return failure.what();  // nothing logged at all: LogLevel hides errors
  try {
    Session alone(plugin_, data_source_);
    again(alone);
  } catch (const CallFailure& repeated) {
    if (std::optional<std::string> logged = LoggedReason(repeated)) return Seen(*logged);
  }
  return failure.what();
}

const std::string& ReadReasons::Seen(const std::string& reason) {
  auto it = std::find(seen_.begin(), seen_.end(), reason);
  if (it == seen_.end()) it = seen_.insert(seen_.end(), reason);
  return *it;
}

}  // namespace orsel_cli
