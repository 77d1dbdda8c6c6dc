// Why a read failed, in one line, from the entries the failed call added to the log.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugin.h"
#include "session.h"

namespace orsel_cli {

// The first error that a failed call logged, in one line; nothing when it logged none.
std::optional<std::string> LoggedReason(const CallFailure& failure);

// Finds the reasons of the failed reads of one command.
class ReadReasons {
 public:
  ReadReasons(const Plugin& plugin, std::string data_source)
      : plugin_(plugin), data_source_(std::move(data_source)) {}

  // The log writes an entry that repeats one of the last seconds (same operation and node) only
  // as a count, later; so a failed read that logged nothing failed as an earlier one did. When
  // the earlier ones failed in more ways than one, `again` runs the read once more on a
  // connection of its own, whose log has seen nothing yet.
  std::string Of(const CallFailure& failure, const std::function<void(Session&)>& again);

 private:
  const std::string& Seen(const std::string& reason);

  const Plugin& plugin_;
  std::string data_source_;
  std::vector<std::string> seen_;
};

}  // namespace orsel_cli
