// A direct-mode data source opened through the library's C interface, as a host opens it, and
// its historical reads of whole tables.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data_source_file.h"
#include "orsel2.h"

namespace dalvex::bench {

// The rows of one historical read, freed with the object.
class HistoryRows {
 public:
  HistoryRows() = default;
  explicit HistoryRows(std::size_t count) : rows_(count, nullptr) {}
  ~HistoryRows();
  HistoryRows(HistoryRows&& other) noexcept : rows_(std::move(other.rows_)) { other.rows_.clear(); }
  HistoryRows& operator=(HistoryRows&& other) noexcept;

  orsel2_vector* data() { return rows_.data(); }
  std::size_t size() const { return rows_.size(); }
  // The first element of the last row, or NaN when it holds no number.
  float LastFirstValue() const;
  // Where the two reads differ ("row 12, element 3: 1.5 against null"), or "" when they are the
  // same element by element.
  std::string FirstDifference(const HistoryRows& other) const;

 private:
  std::vector<orsel2_vector> rows_;
};

class LibrarySource {
 public:
  // Writes the data source NAME with `settings` and opens it; `tables` are the direct-mode
  // tables (the "Tables" setting) whose tags v0, v1, ... reads name.
  LibrarySource(const std::string& name, const Settings& settings,
                const std::vector<std::string>& tables, int columns);
  ~LibrarySource();
  LibrarySource(const LibrarySource&) = delete;
  LibrarySource& operator=(const LibrarySource&) = delete;

  // orsel2_connectionReadHistoricalDataEx of every value tag of `table`; `result` is the
  // call's result code.
  HistoryRows Read(const std::string& table, std::int64_t start, std::int64_t step,
                   std::uint32_t count, orsel2_result& result) const;

  const std::string& LogPath() const { return log_path_; }
  // Empties the log, so that Log() shows only what follows.
  void ClearLog() const;
  std::string Log() const;

 private:
  std::string log_path_;
  orsel2_connection connection_ = nullptr;
  std::map<std::string, std::vector<orsel2_tag>> tags_;  // by table, v0 first
};

// The rows that the historical reads of a log at level Debug fetched, summed over its entries
// "RetrieveMatData: N rows fetched in all."; nothing when it has none.
std::optional<std::uint64_t> LoggedRowsFetched(const std::string& log);

// The text of a string the library handed out, which is then freed.
std::string TakeString(orsel2_string string);

// The name of a node or tag as the library hands it out.
std::string NodeName(orsel2_node node);
std::string TagName(orsel2_tag tag);

// Element `index` of `row` as FirstDifference shows it: "1.5", "null" or the text in quotes.
std::string ElementText(orsel2_vector row, std::uint32_t index);

// The message of the last Error or Critical entry of a log; empty when there is none.
std::string LastError(const std::string& log);

}  // namespace dalvex::bench
