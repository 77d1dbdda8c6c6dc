// Connection: the object behind a connection handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/values.h"
#include "connection/history_row.h"
#include "connection/node.h"
#include "connection/table_columns.h"
#include "connection/tag_ref.h"
#include "database/orsel_odbc_utl.h"
#include "database/session_pool.h"
#include "logging/ilogger.h"

namespace dalvex {

class Configuration;
class Connection;
struct NodeSource;

// Builds the node that one source asks for; throws when it cannot. The node classes lie above
// this layer, so whoever opens a connection hands their factory in (nodes/node_factory.h).
using NodeFactory = std::unique_ptr<Node> (*)(Connection& connection, const NodeSource& source);

// Opening loads the data source's configuration, fills its session pool, proves that the
// database answers and creates the configured nodes; afterwards the connection only serves and
// is read by any number of threads at once. Its data operations hand each node the TagRefs of
// its own tags, calling each node that owns one of them exactly once.
class Connection {
 public:
  // Throws when the configuration cannot be loaded or the database cannot be reached; a node
  // that cannot be built is logged and left out.
  Connection(std::string_view data_source, NodeFactory make_node);
  ~Connection();  // the nodes in list order, then the sessions, then the configuration and log
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::size_t NodeCount() const { return nodes_.size(); }
  // index < NodeCount()
  Node& NodeAt(std::size_t index) const { return *nodes_[index]; }

  Configuration& configuration() const { return *configuration_; }

  // The data source's log, which every node of the connection writes to.
  ILogger& Logger() const;

  // A session connected with the configured DSN and stored credentials. Raises orsel_error
  // when connecting fails with an error.
  SessionLease AcquireSession(
      OrselODBCUtl::Reconnect reconnect = OrselODBCUtl::Reconnect::kIfClosed) const;

  // Tells the sessions that `session`, lent by AcquireSession, lost its server
  // (OrselODBCUtl::ServerLost).
  void ServerLost(const Session& session) const;
  // Whether the data source names more than one connection string.
  bool HasFallbacks() const { return sessions_.HasFallbacks(); }

  // While the nodes are being created: the catalog's columns of the direct-mode tables, asked
  // for all of them at once where that pays (PrefetchedTableColumns). Afterwards it knows no
  // table.
  const PrefetchedTableColumns& ListedColumns() const { return listed_columns_; }

  // True, with a Warning, when a node of that name (same bytes) is already in the list.
  bool IsDuplicateNodeName(std::string_view name) const;

  // The dispatch of the data calls. Results are created by the caller with every element null;
  // an exception from a node passes on, and the caller then drops the results.
  void ReadCurrentData(orsel2_vector_object& result, const TagRefList& tags) const;
  void ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                          const SampleGrid& grid) const;
  void ReadBatchData(orsel2_vector_object& result, const TagRefList& tags, std::string_view batch,
                     std::int64_t time) const;
  void ReadDiscreteData(ValueMatrix& result, const TagRefList& tags, std::string_view batch,
                        std::int64_t time) const;
  // The rows of one call in one HistoryWrite: one session, one transaction where the dialect
  // allows (history_write.h).
  void WriteHistoricalData(const TagRefList& tags, HistoryRows rows) const;
  void WriteBatchData(const TagRefList& tags, std::string_view batch, std::int64_t time,
                      const orsel2_vector_object& values) const;

 private:
  void LogDriverInformation();
  // One node per NodeSource unless its name is taken; a node that throws is logged and left
  // out.
  void CreateNodes(NodeFactory make_node);
  // Fills listed_columns_ for the direct-mode nodes among `sources`; a failure leaves it empty.
  void ListDirectModeColumns(const std::vector<NodeSource>& sources);

  std::unique_ptr<Configuration> configuration_;
  // Lends sessions to any thread, so a const operation may borrow one.
  mutable OrselODBCUtl sessions_;
  std::vector<std::unique_ptr<Node>> nodes_;
  PrefetchedTableColumns listed_columns_;
};

// The TagRefs grouped by the node that owns their tag, nodes in order of first appearance and
// each group in the host's order.
std::vector<std::pair<Node*, TagRefList>> GroupByNode(const TagRefList& tags);

}  // namespace dalvex
