#include "database/orsel_odbc_utl.h"

#include <fmt/format.h>

#include <string>

#include "common/orsel_error.h"
#include "common/password_mask.h"
#include "database/connection_string.h"
#include "database/database_error.h"
#include "platform/lenient_text.h"

namespace dalvex {
namespace {

constexpr std::string_view kOpenContext = "OrselODBCUtl::OpenDBConnection";

}  // namespace

OrselODBCUtl::~OrselODBCUtl() = default;

void OrselODBCUtl::FillPool(std::int32_t pool_size, std::uint32_t query_timeout) {
  // The configuration raises sizes below 1 (and says so in the log); an empty pool refuses to
  // lend instead of letting a borrower wait for ever.
  pool_.Fill(pool_size > 0 ? static_cast<std::size_t>(pool_size) : 0, query_timeout);
}

SessionLease OrselODBCUtl::OpenDBConnection(std::string_view dsn, std::string_view user,
                                            std::string_view password, Reconnect reconnect) {
  SessionLease lease = pool_.Borrow();
  if (lease->IsOpen() && reconnect == Reconnect::kAlways) lease->Close();
  if (lease->IsOpen()) {
    lease.set_reused(true);
    return lease;
  }
  logger_.Log(kLogDebug, "Connecting...", kOpenContext, "");
  const ConnectionStrings strings = ComposeConnectionString(dsn, user, password);
  bool opened = false;
  try {
    opened = lease->Open(strings.full);
  } catch (const DatabaseError& error) {
    throw orsel_error(
        fmt::format("Unable to open database connection with connection string: {}\n{}",
                    strings.printable, HidePasswordAttributes(TrimWhiteSpace(error.what()))));
  }
  if (!opened) {
    // The driver gave neither a connection nor an error. A lease on an unopened session would
    // let reads return nothing and writes store nothing, both reported as success.
    logger_.Log(kLogError,
                fmt::format("Unable to open database connection with connection string: {}",
                            strings.printable),
                kOpenContext, "");
    throw orsel_error("Could not connect to data source.");
  }
  logger_.Log(kLogDebug, "Connected to database.", kOpenContext, "");
  return lease;
}

}  // namespace dalvex
