// One open connection to a data source, with the browsing and data calls the commands use.
// Every call that fails throws CallFailure with the plug-in's text of its error and the entries
// it added to the data source's log.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "batch_text.h"
#include "data_source_log.h"
#include "plugin.h"
#include "tag_address.h"
#include "value_text.h"

namespace orsel_cli {

struct NodeInfo {
  std::string name;
  orsel2_node handle = nullptr;
  std::uint32_t tag_count = 0;
};

class Session {
 public:
  // Opens `data_source`; throws CallFailure when the open fails.
  Session(const Plugin& plugin, std::string data_source);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const DataSourceFiles& files() const { return files_; }
  // False when the open found no configuration file and the plug-in wrote a default one.
  bool had_configuration() const { return had_configuration_; }
  // What the open wrote to the log.
  const std::vector<LogEntry>& open_entries() const { return open_entries_; }

  // Throws Failure when the data source had no configuration file before this open: it holds
  // nothing yet, and the command would only show an empty plant.
  void RequireConfiguration() const;

  // Every node, in the plug-in's order, with its tag count.
  const std::vector<NodeInfo>& Nodes();
  // Throws Failure naming the nodes there are.
  const NodeInfo& FindNode(std::string_view name);
  std::vector<std::string> TagNames(const NodeInfo& node);
  // What a write stores for each tag of `node`, in the node's order: an ORSEL2_WRITE_ code.
  std::vector<std::uint32_t> WriteAccess(const NodeInfo& node);
  // The same for `addresses`, in order; throws Failure for an unknown node or tag.
  std::vector<std::uint32_t> WriteAccess(const std::vector<TagAddress>& addresses);
  // The handles of `addresses`, in order; throws Failure for an unknown node or tag.
  std::vector<orsel2_tag> Resolve(const std::vector<TagAddress>& addresses);

  std::vector<Value> ReadCurrent(const std::vector<TagAddress>& addresses);
  // Row i holds the values at start + i * step.
  std::vector<std::vector<Value>> ReadHistory(const std::vector<TagAddress>& addresses,
                                              std::int32_t start, std::int32_t step,
                                              std::uint32_t count);
  void WriteHistory(const std::vector<TagAddress>& addresses, std::int32_t time,
                    const std::vector<Value>& values);

  // The batches of `node` active between `from` and `to`, in the plug-in's order. Throws Failure
  // for an entry that is not a batch as orsel2_nodeGetActiveBatches describes one.
  std::vector<BatchPeriod> ActiveBatches(const NodeInfo& node, std::int32_t from, std::int32_t to);
  // `time` is the host's current time, which the plug-in may use to choose among batches.
  BatchPeriod BatchTimes(const NodeInfo& node, const std::string& batch, std::int32_t time);
  std::vector<Value> ReadBatch(const std::vector<TagAddress>& addresses, const std::string& batch,
                               std::int32_t time);
  void WriteBatch(const std::vector<TagAddress>& addresses, const std::string& batch,
                  std::int32_t time, const std::vector<Value>& values);
  // Series i holds the samples of tag i in `batch`, one per time point; batch-age tags count
  // from `origin`. The series are handed on as they came, of whatever lengths.
  std::vector<std::vector<Value>> ReadDiscrete(const std::vector<TagAddress>& addresses,
                                               const std::string& batch, std::int32_t origin);

  // What the database's catalog says of the tables and lookup rows of the configuration
  // (orsel2_connectionCheckCatalog).
  struct CatalogProblems {
    // One line each, naming the setting or the lookup row to fix.
    std::vector<std::string> problems;
    // Per node name: why its reads may fail although its tables are there.
    std::map<std::string, std::string> read_hints;
  };
  CatalogProblems CheckCatalog();

 private:
  std::vector<std::uint32_t> AccessOf(const std::vector<orsel2_tag>& tags);
  // Adds to a failure whose call logged nothing why the log is silent, when that is known.
  void ExplainSilence(CallFailure& failure) const;

  struct TagEntry {
    std::string name;
    orsel2_tag handle;
  };

  // Throws CallFailure unless `code` is ORSEL2_OK.
  void Call(orsel2_result code, std::string_view call);
  const std::vector<TagEntry>& Tags(const NodeInfo& node);

  const Plugin& plugin_;
  const PluginApi& api_;
  DataSourceFiles files_;
  std::string folder_problem_;  // DataFolderProblem before the open
  LogWatch log_;
  bool had_configuration_ = false;
  std::vector<LogEntry> open_entries_;
  orsel2_connection connection_ = nullptr;
  bool nodes_read_ = false;
  std::vector<NodeInfo> nodes_;
  std::map<orsel2_node, std::vector<TagEntry>> tags_;
};

}  // namespace orsel_cli
