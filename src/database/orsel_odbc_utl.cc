/*
 * Lends pooled database sessions already connected, reconnecting them when asked or when stale,
 * and connects through the DSN and its fallback connection strings. OpenDBConnection borrows a
 * session, decides whether its open connection may be kept, and otherwise calls Connect, which
 * tries the strings starting at preferred_. Connect stores the index that opened in preferred_,
 * and ServerLost moves it one place past a lost server with a compare-exchange, so that concurrent
 * reports move it once. Failed attempts are gathered into a single orsel_error.
 */
#include "database/orsel_odbc_utl.h"

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "common/orsel_error.h"
#include "common/password_mask.h"
#include "database/connection_health.h"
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
  // A round trip is asked for only when the session waited at least kRoundTripAfterIdle; a session
  // idle for 0.4 s is judged by the driver alone.
  if (lease->IsOpen() && reconnect == Reconnect::kIfStale &&
      !StillConnected(*lease, lease.idle() >= kRoundTripAfterIdle)) {
    logger_.Log(
        kLogWarning,
        fmt::format("A session that waited {:.1f} s in the pool no longer reaches the database; "
                    "it is connected anew.",
                    std::chrono::duration<double>(lease.idle()).count()),
        kOpenContext, "");
    // The sessions beside it are bound to have lost the same server.
    ServerLost(*lease, dsn, user, password);
    // Closed after ServerLost, so that the connect below starts from the string ServerLost may
    // have just made preferred.
    lease->Close();
  }
  if (lease->IsOpen()) {
    lease.set_reused(true);
    return lease;
  }
  logger_.Log(kLogDebug, "Connecting...", kOpenContext, "");
  Connect(lease, dsn, user, password);
  logger_.Log(kLogDebug, "Connected to database.", kOpenContext, "");
  return lease;
}

void OrselODBCUtl::Connect(SessionLease& lease, std::string_view dsn, std::string_view user,
                           std::string_view password) {
  const std::size_t count = fallbacks_.size() + 1;
  // The min keeps the starting index inside the current list even when preferred_ holds an index
  // past its end.
  const std::size_t first = std::min(preferred_.load(std::memory_order_relaxed), count - 1);
  std::string failures;
  bool declined = false;
  // With two fallbacks and first = 2, attempts 0, 1, 2 try indices 2, 0, 1; with first = 0 they
  // try 0, 1, 2.
  for (std::size_t attempt = 0; attempt < count; ++attempt) {
    // The one that connected last, then the others in their order.
    const std::size_t index = attempt == 0 ? first : attempt - (attempt <= first ? 1 : 0);
    const ConnectionStrings strings =
        ComposeConnectionString(index == 0 ? dsn : fallbacks_[index - 1], user, password);
    const bool last = attempt + 1 == count;
    std::string failure;
    try {
      if (lease->Open(strings.full)) {
        lease->set_route(index);
        preferred_.store(index, std::memory_order_relaxed);
        // Logged only when a string other than the one tried first connected, that is, when the
        // preference changed.
        if (index != first) {
          logger_.Log(kLogInformation,
                      fmt::format("Connected with the connection string {}; it is tried first "
                                  "from now on.",
                                  strings.printable),
                      kOpenContext, "");
        }
        return;
      }
      // The driver gave neither a connection nor an error. A lease on an unopened session
      // would let reads return nothing and writes store nothing, both reported as success.
      declined = true;
      logger_.Log(kLogError,
                  fmt::format("Unable to open database connection with connection string: {}",
                              strings.printable),
                  kOpenContext, "");
    } catch (const DatabaseError& error) {
      failure =
          fmt::format("Unable to open database connection with connection string: {}\n{}",
                      strings.printable, HidePasswordAttributes(TrimWhiteSpace(error.what())));
      // The last attempt's failure is not logged here; it reaches the caller in the thrown error.
      if (!last) {
        logger_.Log(kLogWarning, fmt::format("{}\nThe next connection string is tried.", failure),
                    kOpenContext, "");
      }
      if (!failures.empty()) failures += '\n';
      failures += failure;
    }
  }
  // Driver errors take precedence: when any attempt raised, their texts are thrown even if other
  // attempts were declined silently.
  if (!failures.empty()) throw orsel_error(failures);
  if (declined) throw orsel_error("Could not connect to data source.");
}

void OrselODBCUtl::ServerLost(const Session& session, std::string_view dsn, std::string_view user,
                              std::string_view password) {
  const std::size_t route = session.route();
  pool_.CutOffIdle(route);
  // With only the DSN there is nothing to switch to, but the idle sessions on it have already been
  // cut off.
  if (fallbacks_.empty()) return;
  // Wraps around: route 2 with two fallbacks gives 0, the DSN.
  const std::size_t next = (route + 1) % (fallbacks_.size() + 1);
  std::size_t expected = route;
  // Only a caller whose route is still the preferred one moves it; when preferred_ already
  // changed, nothing is moved or logged.
  if (!preferred_.compare_exchange_strong(expected, next, std::memory_order_relaxed)) return;
  const auto printable = [&](std::size_t index) {
    return ComposeConnectionString(index == 0 ? dsn : fallbacks_[index - 1], user, password)
        .printable;
  };
  logger_.Log(kLogWarning,
              fmt::format("The server of the connection string {} was lost; the connection "
                          "string {} is tried first from now on.",
                          printable(route), printable(next)),
              kOpenContext, "");
}

}  // namespace dalvex
