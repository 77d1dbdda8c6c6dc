/*
 * Connection owns a data source's Configuration and session pool. At construction it fills the
 * pool, logs what the driver reports about itself and builds one Node per node source. Reads and
 * writes split their TagRefList by owning node with GroupByNode and hand each group to its node;
 * historical writes go through HistoryWrite instead. AcquireSession lends pool sessions with the
 * configured DSN and credentials, and ServerLost reports a dropped one.
 */
#include "connection/connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <variant>

#include "common/orsel_error.h"
#include "config/configuration.h"
#include "connection/history_write.h"
#include "connection/node_sources.h"
#include "database/database_error.h"
#include "logging/ilogger.h"
#include "logging/kept_log_texts.h"

namespace dalvex {
namespace {

constexpr std::string_view kConstructorContext = "Connection::Connection";
constexpr std::string_view kNodeContext = kept_log_texts::kNodeBuildContext;

// What the driver reports about itself at open, in this order, each under its ODBC name.
struct DriverInformation {
  std::string_view name;
  std::uint16_t info_type;  // SQLGetInfo information type
};
// The array order is the order of the lines in the "Connected to server." entry.
constexpr std::array<DriverInformation, 8> kDriverInformation{{
    {"SQL_DBMS_NAME", 17},
    {"SQL_DBMS_VER", 18},
    {"SQL_DRIVER_NAME", 6},
    {"SQL_DRIVER_VER", 7},
    {"SQL_DRIVER_ODBC_VER", 77},
    {"SQL_ODBC_VER", 10},
    {"SQL_SERVER_NAME", 13},
    {"SQL_DATABASE_NAME", 16},
}};

}  // namespace

Connection::Connection(std::string_view data_source, NodeFactory make_node)
    : configuration_(std::make_unique<Configuration>(data_source)),
      sessions_(configuration_->Logger()) {
  Configuration& config = *configuration_;
  // A negative timeout means no limit, as 0 does.
  sessions_.FillPool(config.PoolSize(),
                     static_cast<std::uint32_t>(std::max(config.QueryTimeout(), 0)));
  sessions_.SetFallbackConnections(config.FallbackConnections());
  // A configuration without a data source opens with no nodes and never touches a database.
  if (config.Dsn().empty()) return;
  try {
    LogDriverInformation();
    CreateNodes(make_node);
  } catch (const std::exception& error) {
    config.Log(kLogError, fmt::format("Exception caught: {}", error.what()), kConstructorContext);
    // The constructor fails after the error is logged, so no Connection exists for the caller.
    throw;
  }
}

Connection::~Connection() {
  // Nodes are destroyed front to back, while the configuration and the session pool are still
  // alive.
  for (std::unique_ptr<Node>& node : nodes_) node.reset();
  nodes_.clear();
}

ILogger& Connection::Logger() const { return configuration_->Logger(); }

SessionLease Connection::AcquireSession(OrselODBCUtl::Reconnect reconnect) const {
  const Configuration& config = *configuration_;
  return sessions_.OpenDBConnection(config.Dsn(), config.UserName(), config.Password(), reconnect);
}

void Connection::ServerLost(const Session& session) const {
  const Configuration& config = *configuration_;
  sessions_.ServerLost(session, config.Dsn(), config.UserName(), config.Password());
}

void Connection::LogDriverInformation() {
  SessionLease lease = AcquireSession();
  // The exception reaches the constructor, which logs and throws it again.
  if (!lease.IsUsable()) throw orsel_error("Could not connect to data source.");
  std::string information;
  for (const DriverInformation& entry : kDriverInformation) {
    try {
      information += fmt::format("\n{}: {}", entry.name, lease->GetInfoText(entry.info_type));
    } catch (const DatabaseError&) {
      // A driver that cannot answer one type just leaves its line out.
    }
  }
  configuration_->Log(kLogInformation, fmt::format("Connected to server.\n{}", information),
                      kConstructorContext);
}

bool Connection::IsDuplicateNodeName(std::string_view name) const {
  // A linear scan of the nodes built so far. The first node of a name is kept, and every later one
  // logs this warning.
  const bool taken =
      std::any_of(nodes_.begin(), nodes_.end(),
                  [&](const std::unique_ptr<Node>& node) { return node->Name() == name; });
  if (taken) {
    configuration_->Log(
        kLogWarning,
        fmt::format(
            "Duplicate node name {} found. Only the first node will be exposed by the Orsel.",
            name),
        "Connection::IsDuplicateNodeName");
  }
  return taken;
}

void Connection::CreateNodes(NodeFactory make_node) {
  const std::vector<NodeSource> sources = NodeSources(*configuration_);
  ListDirectModeColumns(sources);
  for (const NodeSource& source : sources) {
    // A source with check_duplicate false is built even when its name is taken.
    if (source.check_duplicate && IsDuplicateNodeName(source.name)) continue;
    try {
      nodes_.push_back(make_node(*this, source));
    } catch (const std::exception& error) {
      // One node that cannot be built never keeps the others from the host.
      configuration_->Log(kLogError, fmt::format("Exception caught: {}", error.what()),
                          kNodeContext);
    }
  }
  // Once every node is built, the prefetched listing is replaced by an empty one.
  listed_columns_ = PrefetchedTableColumns();
}

void Connection::ListDirectModeColumns(const std::vector<NodeSource>& sources) {
  std::vector<std::string> tables;
  for (const NodeSource& source : sources) {
    if (const auto* direct = std::get_if<DirectModeNodeDefinition>(&source.definition)) {
      tables.push_back(direct->table);
    }
  }
  // Below that, no session is borrowed at all: the Debug entries of the open stay as they were.
  if (tables.size() < PrefetchedTableColumns::kFewestTables) return;
  try {
    SessionLease lease = AcquireSession();
    // An unusable lease leaves listed_columns_ as it was.
    if (lease.IsUsable()) listed_columns_ = PrefetchedTableColumns::Ask(*lease, tables);
  } catch (const std::exception&) {
    // Nothing is logged here: each node then asks for its own table, and logs what goes wrong
    // as it always has. The lease has given back its session closed.
    listed_columns_ = PrefetchedTableColumns();
  }
}

// Groups come in the order their node is first seen, and each keeps its tags in their given order,
// e.g. tags A1, B1, A2 of nodes A and B give (A: A1, A2) and (B: B1). try_emplace gives a new node
// the next group index and an old one its existing index.
std::vector<std::pair<Node*, TagRefList>> GroupByNode(const TagRefList& tags) {
  std::vector<std::pair<Node*, TagRefList>> groups;
  std::unordered_map<const Node*, std::size_t> group_of;
  for (const TagRef& ref : tags) {
    Node* node = &ref.tag->OwningNode();
    const auto [found, inserted] = group_of.try_emplace(node, groups.size());
    if (inserted) groups.emplace_back(node, TagRefList{});
    groups[found->second].second.push_back(ref);
  }
  return groups;
}

void Connection::ReadCurrentData(orsel2_vector_object& result, const TagRefList& tags) const {
  for (auto& [node, refs] : GroupByNode(tags)) node->ReadCurrentData(result, refs);
}

void Connection::ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                                    const SampleGrid& grid) const {
  for (auto& [node, refs] : GroupByNode(tags)) node->ReadHistoricalData(result, refs, grid);
}

void Connection::ReadBatchData(orsel2_vector_object& result, const TagRefList& tags,
                               std::string_view batch, std::int64_t time) const {
  for (auto& [node, refs] : GroupByNode(tags)) node->ReadBatchData(result, refs, batch, time);
}

void Connection::ReadDiscreteData(ValueMatrix& result, const TagRefList& tags,
                                  std::string_view batch, std::int64_t time) const {
  for (auto& [node, refs] : GroupByNode(tags)) node->ReadDiscreteData(result, refs, batch, time);
}

void Connection::WriteHistoricalData(const TagRefList& tags, HistoryRows rows) const {
  // Unlike the other calls, the write receives every group at once.
  HistoryWrite(*this).Run(GroupByNode(tags), rows);
}

void Connection::WriteBatchData(const TagRefList& tags, std::string_view batch, std::int64_t time,
                                const orsel2_vector_object& values) const {
  for (auto& [node, refs] : GroupByNode(tags)) node->WriteBatchData(refs, batch, time, values);
}

}  // namespace dalvex
