// Whether a node's historical read lets the server do the sampling ("ServerSideSampling"), and
// what the node says when it cannot. One per node; any number of reads may use it at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "database/sample_grid.h"
#include "database/sampled_statement.h"

namespace dalvex {

class Session;
struct SqlSettings;

class ServerSampling {
 public:
  // An entry of the node's log, at `level`.
  using Log = std::function<void(std::int32_t level, const std::string& message)>;

  // Runs `run` with the statement that lets the server sample the read when `enabled` and the
  // server can (Statement, then Run below), else with `every_row`.
  void Read(bool enabled, Session& session, const SqlSettings& sql, const SampledQuery& query,
            const SampleGrid& grid, const std::string& every_row, const std::string& table,
            const std::function<void(const std::string& statement)>& run, const Log& log);

 private:
  // The main statement that lets the server of `session` sample the read over `grid` of the
  // rows `query` names (its start, end and step are filled in here); empty when there is
  // nothing to thin out (step 0, one sample) or the server cannot: one it does not know, or
  // local times across a change of the UTC offset. Each reason is logged at Information the
  // first time, at Debug after.
  std::string Statement(Session& session, const SqlSettings& sql, SampledQuery query,
                        const SampleGrid& grid, const Log& log);

  // Runs `run(sampled)`; when the server refuses that statement, says why (as above) and runs
  // `run(every_row)` instead. A lost connection and a timeout pass on: they would only repeat,
  // slower.
  void Run(const std::string& sampled, const std::string& every_row, const std::string& table,
           const std::function<void(const std::string& statement)>& run, const Log& log);

  enum class Reason { kUnknownServer, kLocalOffsetChange, kRefused, kCount };
  void Note(Reason reason, const std::string& message, const Log& log);
  // Whether the time column leads an index the server can look intervals up in; asked once per
  // table while the node lives.
  bool TimeIndexed(Session& session, SamplingServer server, const std::string& table,
                   const std::string& time_column, const Log& log);

  std::array<std::atomic<bool>, static_cast<std::size_t>(Reason::kCount)> noted_{};
  std::mutex indexed_mutex_;
  std::map<std::string, bool> indexed_;  // by qualified table
};

}  // namespace dalvex
