// ContinuousTag: one column of a time-stamped table.
#pragma once

#include <string>
#include <utility>

#include "connection/tag.h"

namespace dalvex {

// Where a continuous tag's values live.
struct ContinuousTagRecord {
  std::string process_table;  // most recent values
  std::string process_column;
  bool writeable = false;     // historical writes may insert values for it
  std::string history_table;  // time-stamped history
  std::string history_column;
  bool history_only = false;  // no process table: current values come from the history
};

class ContinuousTag : public Tag {
 public:
  ContinuousTag(std::string name, Node& node, ContinuousTagRecord record)
      : Tag(std::move(name), node), record_(std::move(record)) {}

  const ContinuousTagRecord& Record() const { return record_; }
  bool IsWriteable() const { return record_.writeable; }
  bool IsHistoryOnly() const { return record_.history_only; }

  // What a current read selects: the process pair, or the history pair of a history-only tag.
  const std::string& CurrentTable() const {
    return record_.history_only ? record_.history_table : record_.process_table;
  }
  const std::string& CurrentColumn() const {
    return record_.history_only ? record_.history_column : record_.process_column;
  }

 private:
  const ContinuousTagRecord record_;
};

}  // namespace dalvex
