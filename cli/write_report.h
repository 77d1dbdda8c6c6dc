// What a write did with each tag, as the write commands print it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table.h"
#include "tag_address.h"
#include "value_text.h"

namespace orsel_cli {

// The kind of write, for the words of a skipped key column.
enum class WriteKind { kHistory, kBatch };

// "written", or "skipped: " and why, for a tag whose write access is `access`.
std::string WriteOutcome(std::uint32_t access, WriteKind kind);

// How `tags` shows a tag's write access: "yes", "no", or "no (key column)" for the time or
// batch identifier column, which a write fills itself.
std::string WriteAccessText(std::uint32_t access);

// Appends one row per tag to `table` (whose first column the caller fills with `first`), the
// value and the outcome; true when at least one value was written.
bool AddWriteRows(Table& table, const Cell& first, const std::vector<TagAddress>& addresses,
                  const std::vector<Value>& values, const std::vector<std::uint32_t>& access,
                  WriteKind kind);

}  // namespace orsel_cli
