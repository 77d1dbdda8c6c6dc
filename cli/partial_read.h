// A read of many tags that goes on without the tags that fail. The plug-in fails a whole call
// for one bad tag (a lookup row naming a column that is not there, say); the administrator
// still wants the values of the others, and to know which tags failed and why.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "plugin.h"

namespace orsel_cli {

// Tags whose read failed for one reason, by their index among the addresses read.
struct FailedTags {
  std::string reason;
  std::vector<std::size_t> tags;
};

// The addresses at `indices`, in that order.
std::vector<TagAddress> Pick(const std::vector<TagAddress>& addresses,
                             const std::vector<std::size_t>& indices);

// Reads all tags with `read(indices)`, which stores the values of the tags at `indices` wherever
// the caller keeps them. When that fails, the tags of each node are read apart, and those of a
// node that still fails each alone. Returns the tags that fail, grouped by the plug-in's reason
// (CallFailure::Reason) in the order of their first tag; none when the first read worked.
// Rethrows the first failure when splitting cannot help: one tag only, a read that timed out
// (each part would wait as long), or every tag failing for one reason.
std::vector<FailedTags> ReadInParts(
    const std::vector<TagAddress>& addresses,
    const std::function<void(const std::vector<std::size_t>&)>& read);

// The failed tags, one line per reason, and where the log is, for a person on standard error.
void PrintFailedTags(std::ostream& err, const std::vector<TagAddress>& addresses,
                     const std::vector<FailedTags>& failed, const std::string& log_path);

// The values read, in the command's format, and the failed tags: on standard error, or under
// --json with the rows in one object with an "error" object, so that the output still parses
// and says what failed. Returns the exit status: a failure when any tag failed.
int WriteReadResult(CommandContext& context, const Table& values,
                    const std::vector<TagAddress>& addresses, const std::vector<FailedTags>& failed,
                    const std::string& log_path);

}  // namespace orsel_cli
