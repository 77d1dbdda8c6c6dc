/*
 * Turns the write access codes from orsel2_tagGetWriteAccess into the words that the write
 * commands and tags print. AddWriteRows fills a report table with one row per tag, pairing
 * addresses, values and access codes by index, and reports whether any value was actually stored.
 */
#include "write_report.h"

#include <variant>

#include "orsel2.h"

namespace orsel_cli {

std::string WriteOutcome(std::uint32_t access, WriteKind kind) {
  switch (access) {
    case ORSEL2_WRITE_VALUE:
      return "written";
    case ORSEL2_WRITE_KEY_COLUMN:
      // The given value for a key column is not stored, and the reason depends on the kind: a
      // history write puts its own time there, a batch write puts the batch name.
      return kind == WriteKind::kHistory
                 ? "skipped: the time column (the row gets the time of the write)"
                 : "skipped: the batch identifier column (the row gets the batch name)";
    // ORSEL2_WRITE_NONE and any code not listed above end up here.
    default:
      return "skipped: not writeable";
  }
}

std::string WriteAccessText(std::uint32_t access) {
  switch (access) {
    case ORSEL2_WRITE_VALUE:
      return "yes";
    case ORSEL2_WRITE_KEY_COLUMN:
      return "no (key column)";
    default:
      return "no";
  }
}

bool AddWriteRows(Table& table, const Cell& first, const std::vector<TagAddress>& addresses,
                  const std::vector<Value>& values, const std::vector<std::uint32_t>& access,
                  WriteKind kind) {
  bool any_written = false;
  // values and access are read at each index of addresses, so they must be at least that long.
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // Converts whichever alternative the Value variant holds into a Cell.
    const Cell value = std::visit([](const auto& held) -> Cell { return held; }, values[i]);
    table.rows.push_back(
        {first, addresses[i].node, addresses[i].tag, value, WriteOutcome(access[i], kind)});
    // Only ORSEL2_WRITE_VALUE counts. Tags with access 2 and 0 give false.
    any_written = any_written || access[i] == ORSEL2_WRITE_VALUE;
  }
  return any_written;
}

}  // namespace orsel_cli
