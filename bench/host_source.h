// A data source opened through the library's C interface as a host opens it, for any node:
// tags found by node and tag name, current and historical reads, history writes, and the
// node and tag names it offers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "orsel2.h"

namespace dalvex::bench {

// What one call handed to the host: its result code and its elements as ElementText shows
// them, row after row.
struct CallValues {
  orsel2_result result = ORSEL2_OK;
  std::vector<std::string> elements;
};

class HostSource {
 public:
  // Opens the data source NAME, whose file is written already; raises when it does not open.
  explicit HostSource(const std::string& name);
  ~HostSource();
  HostSource(const HostSource&) = delete;
  HostSource& operator=(const HostSource&) = delete;

  // The tags of `node` with these names, in this order; raises when one is missing.
  std::vector<orsel2_tag> Tags(const std::string& node,
                               const std::vector<std::string>& names) const;
  // Every node as "NAME: TAG,TAG,...", in the library's order.
  std::vector<std::string> Listing() const;
  // The names of the tags of `node`, in the library's order; none when there is no such node.
  std::vector<std::string> TagNames(const std::string& node) const;

  // orsel2_connectionReadCurrentData; the elements are read out when `keep` is set.
  CallValues ReadCurrent(const std::vector<orsel2_tag>& tags, bool keep) const;
  // orsel2_connectionReadHistoricalDataEx; the same.
  CallValues ReadHistory(const std::vector<orsel2_tag>& tags, std::int64_t start, std::int64_t step,
                         std::uint32_t count, bool keep) const;
  // orsel2_connectionWriteHistoricalDataEx of one vector per time point.
  orsel2_result WriteHistory(const std::vector<orsel2_tag>& tags, std::int64_t start,
                             std::int64_t step, const std::vector<orsel2_vector>& rows) const;

  const std::string& Name() const { return name_; }

 private:
  void Browse() const;

  std::string name_;
  orsel2_connection connection_ = nullptr;
  // node name -> tag name -> tag; filled on first use
  mutable std::map<std::string, std::map<std::string, orsel2_tag>> tags_;
  mutable std::vector<std::string> listing_;
  mutable std::map<std::string, std::vector<std::string>> tag_names_;
};

// The library's log of data source NAME: the message of its last Error or Critical entry.
std::string LastLoggedError(const std::string& name);

// Vectors of floats and nulls (NaN stands for null), freed with the object: the values of a
// history write.
class ValueRows {
 public:
  explicit ValueRows(const std::vector<std::vector<float>>& rows);
  ~ValueRows();
  ValueRows(const ValueRows&) = delete;
  ValueRows& operator=(const ValueRows&) = delete;
  const std::vector<orsel2_vector>& rows() const { return rows_; }

 private:
  std::vector<orsel2_vector> rows_;
};

}  // namespace dalvex::bench
