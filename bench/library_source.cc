/*
 * Opens a direct-mode data source through the library's C interface and reads whole tables
 * historically into HistoryRows, which own the returned vectors and free them. The constructor
 * writes the data source file, opens the connection and maps each table node to its tags v0, v1,
 * ... in column order, so Read only looks tags up. Helpers turn library strings and vector
 * elements into text, so two reads can be compared element by element. Other helpers split the
 * library's log into entries to sum the rows fetched and find the last error; ClearLog before a
 * read makes Log show only what follows.
 */
#include "library_source.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace dalvex::bench {

// The first call only asks for the size; text is copied only when that call reports
// BUFFER_TOO_SMALL, otherwise the result is empty. The string is freed either way.
std::string TakeString(orsel2_string string) {
  std::uint32_t size = 0;
  std::string text;
  if (orsel2_stringCopy(string, nullptr, &size) == ORSEL2_BUFFER_TOO_SMALL) {
    text.resize(size);
    orsel2_stringCopy(string, text.data(), &size);
  }
  orsel2_stringFree(string);
  return text;
}

std::string NodeName(orsel2_node node) {
  orsel2_string name = nullptr;
  orsel2_nodeGetName(node, &name);
  return TakeString(name);
}

std::string TagName(orsel2_tag tag) {
  orsel2_string name = nullptr;
  orsel2_tagGetName(tag, &name);
  return TakeString(name);
}

// The type starts as NULL, so any type other than float or string shows as "null".
std::string ElementText(orsel2_vector row, std::uint32_t index) {
  std::uint32_t type = ORSEL2_TYPE_NULL;
  orsel2_vectorGetType(row, index, &type);
  if (type == ORSEL2_TYPE_FLOAT) {
    float value = 0;
    orsel2_vectorGetFloat(row, index, &value);
    return fmt::format("{}", value);
  }
  if (type == ORSEL2_TYPE_STRING) {
    orsel2_string text = nullptr;
    orsel2_vectorGetString(row, index, &text);
    return "\"" + TakeString(text) + "\"";
  }
  return "null";
}

namespace {

std::uint32_t Length(orsel2_vector row) {
  std::uint32_t length = 0;
  orsel2_vectorGetLength(row, &length);
  return length;
}

// The entries of a log: a line "[time] [TID:n] [Level] ..." and the message up to an empty
// line.
struct Entry {
  std::string head;
  std::string message;
};

// A head line with no newline after it is dropped. Example: "H1\nmsg\n\nH2\nm2" gives {H1, "msg"}
// and {H2, "m2"}, the last message running to the end of the log.
std::vector<Entry> Entries(const std::string& log) {
  std::vector<Entry> entries;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t head_end = log.find('\n', at);
    if (head_end == std::string::npos) break;
    std::size_t end = log.find("\n\n", head_end);
    if (end == std::string::npos) end = log.size();
    // When a blank line follows the head at once, as in "H\n\nX", end is 1 and head_end + 1 is 2,
    // so the minimum keeps body at 1 and the message empty.
    const std::size_t body = std::min(head_end + 1, end);
    entries.push_back({log.substr(at, head_end - at), log.substr(body, end - body)});
    at = end + 2;
  }
  return entries;
}

}  // namespace

HistoryRows::~HistoryRows() {
  for (orsel2_vector row : rows_) orsel2_vectorFree(row);
}

// Own rows are freed before taking the other's, and the other is cleared so that its destructor
// frees nothing a second time.
HistoryRows& HistoryRows::operator=(HistoryRows&& other) noexcept {
  if (this != &other) {
    for (orsel2_vector row : rows_) orsel2_vectorFree(row);
    rows_ = std::move(other.rows_);
    other.rows_.clear();
  }
  return *this;
}

float HistoryRows::LastFirstValue() const {
  float value = NAN;
  // An empty read or a null last row leaves the result NaN.
  if (!rows_.empty() && rows_.back() != nullptr) orsel2_vectorGetFloat(rows_.back(), 0, &value);
  return value;
}

// Elements are compared by their ElementText, so floats match when they print alike; row counts
// are checked first, then each row's length.
std::string HistoryRows::FirstDifference(const HistoryRows& other) const {
  if (size() != other.size()) return fmt::format("{} rows against {}", size(), other.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::uint32_t length = Length(rows_[i]);
    if (length != Length(other.rows_[i]))
      return fmt::format("row {}: {} elements against {}", i, length, Length(other.rows_[i]));
    for (std::uint32_t k = 0; k < length; ++k) {
      const std::string mine = ElementText(rows_[i], k), theirs = ElementText(other.rows_[i], k);
      if (mine != theirs)
        return fmt::format("row {}, element {}: {} against {}", i, k, mine, theirs);
    }
  }
  return "";
}

// The file is written in the member initializer, so it exists before the open.
LibrarySource::LibrarySource(const std::string& name, const Settings& settings,
                             const std::vector<std::string>& tables, int columns)
    : log_path_(WriteDataSourceFile(name, settings)) {
  if (orsel2_connectionOpen(name.c_str(), &connection_) != ORSEL2_OK)
    throw std::runtime_error(
        fmt::format("cannot open the data source {}; see {}", name, log_path_));
  std::uint32_t nodes = 0;
  orsel2_connectionGetNumNodes(connection_, &nodes);
  for (std::uint32_t n = 0; n < nodes; ++n) {
    orsel2_node node = nullptr;
    orsel2_connectionGetNode(connection_, n, &node);
    std::map<std::string, orsel2_tag> by_name;
    std::uint32_t count = 0;
    orsel2_nodeGetNumTags(node, &count);
    for (std::uint32_t t = 0; t < count; ++t) {
      orsel2_tag tag = nullptr;
      orsel2_nodeGetTag(node, t, &tag);
      by_name[TagName(tag)] = tag;
    }
    // Every node gets an entry, even one with no v tags. A missing v column is skipped, so the
    // later tags move up; the check below then rejects any listed table with fewer than `columns`
    // tags.
    std::vector<orsel2_tag>& tags = tags_[NodeName(node)];
    for (int k = 0; k < columns; ++k) {
      const auto found = by_name.find(fmt::format("v{}", k));
      if (found != by_name.end()) tags.push_back(found->second);
    }
  }
  for (const std::string& table : tables) {
    const auto found = tags_.find(table);
    if (found == tags_.end() || found->second.size() != static_cast<std::size_t>(columns))
      throw std::runtime_error(
          fmt::format("the data source {} lacks the tags of {}; see {}", name, table, log_path_));
  }
}

LibrarySource::~LibrarySource() { orsel2_connectionClose(connection_); }

HistoryRows LibrarySource::Read(const std::string& table, std::int64_t start, std::int64_t step,
                                std::uint32_t count, orsel2_result& result) const {
  const std::vector<orsel2_tag>& tags = tags_.at(table);
  // The rows start as `count` nulls so that the library can fill rows.data() in place.
  HistoryRows rows(count);
  result = orsel2_connectionReadHistoricalDataEx(
      connection_, tags.data(), static_cast<std::uint32_t>(tags.size()),
      static_cast<std::int32_t>(start), static_cast<std::int32_t>(step), count, rows.data());
  return rows;
}

// The temporary stream truncates the file and closes at once.
void LibrarySource::ClearLog() const { std::ofstream(log_path_, std::ios::trunc); }

std::string LibrarySource::Log() const {
  std::ifstream file(log_path_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The rows stay empty when no entry matches, so a log without counts differs from one that counts
// zero.
std::optional<std::uint64_t> LoggedRowsFetched(const std::string& log) {
  static const std::regex kFetched(R"(^RetrieveMatData: (\d+) rows fetched in all\.$)");
  std::optional<std::uint64_t> rows;
  for (const Entry& entry : Entries(log)) {
    std::smatch match;
    if (std::regex_match(entry.message, match, kFetched))
      rows = rows.value_or(0) + std::stoull(match[1].str());
  }
  return rows;
}

std::string LastError(const std::string& log) {
  std::string last;
  for (const Entry& entry : Entries(log)) {
    if (entry.head.find("[Error]") != std::string::npos ||
        entry.head.find("[Critical]") != std::string::npos)
      last = entry.message;
  }
  return last;
}

}  // namespace dalvex::bench
