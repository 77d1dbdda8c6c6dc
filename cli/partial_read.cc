/*
 * Reads many tags so that one failing tag does not lose the values of the others. ReadInParts
 * tries the whole read, then each node apart, then each tag alone, and gathers the failures by the
 * plug-in's reason. The caller's `read` stores values as it goes, so every part that works keeps
 * its values even when other parts fail. WriteReadResult then writes the values and the failed
 * tags, either on standard error or inside one JSON document.
 */
#include "partial_read.h"

#include <fmt/format.h>

#include <algorithm>

namespace orsel_cli {
namespace {

// The library's own words for a read that ran past QueryTimeout.
bool TimedOut(const std::string& reason) {
  return reason.find("Query timed out") != std::string::npos;
}

// The indices of `addresses` by node, in the order of each node's first tag.
std::vector<std::vector<std::size_t>> ByNode(const std::vector<TagAddress>& addresses) {
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::string> nodes;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // A linear search keeps nodes in the order of their first tag: nodes A, B, A give groups {0,
    // 2} and {1}.
    const auto it = std::find(nodes.begin(), nodes.end(), addresses[i].node);
    if (it == nodes.end()) {
      nodes.push_back(addresses[i].node);
      groups.push_back({i});
    } else {
      groups[static_cast<std::size_t>(it - nodes.begin())].push_back(i);
    }
  }
  return groups;
}

std::string TagList(const std::vector<TagAddress>& addresses,
                    const std::vector<std::size_t>& tags) {
  std::vector<std::string> names;
  for (const std::size_t i : tags) names.push_back(FormatTagAddress(addresses[i]));
  return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

std::vector<TagAddress> Pick(const std::vector<TagAddress>& addresses,
                             const std::vector<std::size_t>& indices) {
  std::vector<TagAddress> picked;
  picked.reserve(indices.size());
  for (const std::size_t i : indices) picked.push_back(addresses[i]);
  return picked;
}

std::vector<FailedTags> ReadInParts(
    const std::vector<TagAddress>& addresses,
    const std::function<void(const std::vector<std::size_t>&)>& read) {
  std::vector<std::size_t> all(addresses.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  try {
    read(all);
    return {};
  } catch (const CallFailure& whole) {
    // A single tag cannot be split, and a timed-out read would time out again in every part.
    if (addresses.size() < 2 || TimedOut(whole.Reason())) throw;

    std::vector<FailedTags> failed;
    // Merges failures that share a Reason into one entry; entries stay in the order their reasons
    // first appeared.
    const auto fail = [&](const CallFailure& failure, const std::vector<std::size_t>& tags) {
      const std::string reason = failure.Reason();
      auto it = std::find_if(failed.begin(), failed.end(),
                             [&](const FailedTags& f) { return f.reason == reason; });
      if (it == failed.end()) it = failed.insert(failed.end(), {reason, {}});
      it->tags.insert(it->tags.end(), tags.begin(), tags.end());
    };
    const std::vector<std::vector<std::size_t>> nodes = ByNode(addresses);
    for (const std::vector<std::size_t>& node : nodes) {
      // With one node, the node read would repeat the whole read that just failed, so its tags are
      // read alone at once.
      if (nodes.size() > 1) {
        try {
          read(node);
          continue;
        } catch (const CallFailure& failure) {
          // A one-tag node that fails already is a single-tag read, so it is not tried again.
          if (node.size() == 1) {
            fail(failure, node);
            continue;
          }
        }
      }
      for (const std::size_t tag : node) {
        try {
          read({tag});
        } catch (const CallFailure& failure) {
          fail(failure, {tag});
        }
      }
    }
    // No part failed on its own: the tags fail only together, which only the whole failure
    // can tell about.
    if (failed.empty()) throw;
    // Every tag failed for the same reason: splitting told nothing beyond the first failure, so
    // that is rethrown.
    if (failed.size() == 1 && failed.front().tags.size() == addresses.size()) throw;
    // Tags are added node by node, so sorting puts each group back in the order of the addresses.
    for (FailedTags& f : failed) std::sort(f.tags.begin(), f.tags.end());
    return failed;
  }
}

void PrintFailedTags(std::ostream& err, const std::vector<TagAddress>& addresses,
                     const std::vector<FailedTags>& failed, const std::string& log_path) {
  std::size_t count = 0;
  // The count is the total of all groups; ReadInParts puts each tag in at most one group.
  for (const FailedTags& f : failed) count += f.tags.size();
  err << fmt::format("orsel-cli: {} of {} tags could not be read; they are shown as null:\n", count,
                     addresses.size());
  for (const FailedTags& f : failed)
    err << fmt::format("  {}: {}\n", TagList(addresses, f.tags), f.reason);
  err << fmt::format("The log {} holds the details.\n", log_path);
}

int WriteReadResult(CommandContext& context, const Table& values,
                    const std::vector<TagAddress>& addresses, const std::vector<FailedTags>& failed,
                    const std::string& log_path) {
  if (failed.empty()) {
    WriteTable(context.out(), values, context.options().format(), context.options().csv_controls());
    return kExitOk;
  }
  // Outside JSON the table stays alone on standard output, so the failures go to standard error.
  if (context.options().format() != Format::kJson) {
    WriteTable(context.out(), values, context.options().format(), context.options().csv_controls());
    PrintFailedTags(context.err(), addresses, failed, log_path);
    return kExitFailure;
  }
  // In the order the tags were asked for.
  std::vector<std::pair<std::size_t, const std::string*>> reasons;
  for (const FailedTags& f : failed)
    for (const std::size_t i : f.tags) reasons.emplace_back(i, &f.reason);
  // Pairs sort by index first, giving the order the tags were asked for across all reasons.
  std::sort(reasons.begin(), reasons.end());
  const std::size_t count = reasons.size();
  nlohmann::ordered_json tags = nlohmann::ordered_json::array();
  for (const auto& [i, reason] : reasons)
    tags.push_back({{"tag", FormatTagAddress(addresses[i])}, {"message", *reason}});
  nlohmann::ordered_json document;
  document["rows"] = ToJson(values);
  // The JSON output keeps the rows and adds the failures, so it still parses as one document.
  document["error"] = {
      {"message", fmt::format("{} of {} tags could not be read", count, addresses.size())},
      {"log", log_path},
      {"failedTags", std::move(tags)}};
  context.out() << DumpJson(document);
  return kExitFailure;
}

}  // namespace orsel_cli
