#include "statement_counter.h"

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <vector>

#include "database/session.h"

namespace dalvex::bench {
namespace {

// The start of an entry of the server's log with the default log_line_prefix "%m [%p] ".
const std::regex kEntryStart(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+ \S+ \[\d+\] )");

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The statements of one query string: split at every ";" outside quotes. psqlODBC joins some
// into one string (BEGIN with the DECLARE of a cursor, CLOSE with COMMIT, the rows of an
// array insert), which the server then runs one after the other.
std::vector<std::string> Statements(const std::string& text) {
  std::vector<std::string> statements;
  std::string current;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      statements.push_back(std::move(current));
      current.clear();
      continue;
    }
    current += c;
  }
  statements.push_back(std::move(current));
  std::erase_if(statements, [](const std::string& statement) {
    return statement.find_first_not_of(" \t\r\n") == std::string::npos;
  });
  return statements;
}

void Classify(const std::string& entry, StatementCounts& counts) {
  // Simple-protocol query strings are logged as "statement: ", extended-protocol ones as
  // "execute NAME: "; the rest (errors, DETAIL lines of parameters) are none.
  std::size_t at = entry.find("LOG:  statement: ");
  if (at != std::string::npos) {
    at += 17;
  } else if ((at = entry.find("LOG:  execute ")) != std::string::npos) {
    at = entry.find(": ", at + 14);
    if (at == std::string::npos) return;
    at += 2;
  } else {
    return;
  }
  std::string text = entry.substr(at);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ++counts.messages;
  for (const std::string& statement : Statements(text)) {
    ++counts.total;
    if (Contains(statement, "statement_timeout")) {
      ++counts.timeout_settings;
    } else if (Contains(statement, "pg_catalog.") || Contains(statement, "pg_attribute") ||
               Contains(statement, "pg_class") || Contains(statement, "information_schema.")) {
      ++counts.catalog;
    }
  }
}

}  // namespace

StatementCounter::StatementCounter(Session& admin, const std::string& connection,
                                   const std::string& name, const std::string& password,
                                   const std::string& server_log)
    : credentials_(fmt::format("Uid={};Pwd={};", name, password)), server_log_(server_log) {
  admin.ExecuteSQL(
      fmt::format("DO $$ BEGIN CREATE ROLE {0} LOGIN SUPERUSER PASSWORD '{1}'; EXCEPTION WHEN "
                  "duplicate_object THEN ALTER ROLE {0} LOGIN SUPERUSER PASSWORD '{1}'; END $$",
                  name, password));
  admin.ExecuteSQL(fmt::format("ALTER ROLE {} SET log_statement = 'all'", name));
  marker_ = std::make_unique<Session>();
  // Without declare-fetch, so that a marker is one statement and nothing of it follows it.
  if (!marker_->Open(Connection(connection) + "UseDeclareFetch=0;"))
    throw std::runtime_error("cannot connect as the counted role " + name);
}

StatementCounter::~StatementCounter() = default;

std::string StatementCounter::Connection(const std::string& connection) const {
  return connection + (connection.empty() || connection.back() == ';' ? "" : ";") + credentials_;
}

StatementCounts StatementCounter::Count(const std::function<void()>& call) {
  const int mark = ++marks_;
  const std::string begin = fmt::format("dalvex-scale-mark-{}-begin", mark);
  const std::string end = fmt::format("dalvex-scale-mark-{}-end", mark);
  // What a host's earlier calls would have done: the driver learns a table's columns once per
  // connection, and sets a query timeout only when it changes.
  call();
  const std::uintmax_t offset = std::filesystem::file_size(server_log_);
  marker_->ExecuteSQL(fmt::format("SELECT '{}'", begin));
  call();
  marker_->ExecuteSQL(fmt::format("SELECT '{}'", end));

  std::ifstream log(server_log_);
  log.seekg(static_cast<std::streamoff>(offset));
  StatementCounts counts;
  bool inside = false, ended = false;
  std::string entry, line;
  const auto finish = [&] {
    if (entry.empty()) return;
    if (Contains(entry, begin.c_str())) {
      inside = true;
    } else if (Contains(entry, end.c_str())) {
      ended = inside;
      inside = false;
    } else if (inside) {
      Classify(entry, counts);
    }
    entry.clear();
  };
  while (!ended && std::getline(log, line)) {
    if (std::regex_search(line.substr(0, 64), kEntryStart)) finish();
    entry += line + "\n";
  }
  finish();
  if (!ended)
    throw std::runtime_error(fmt::format("the markers of a count are not in {}", server_log_));
  return counts;
}

}  // namespace dalvex::bench
