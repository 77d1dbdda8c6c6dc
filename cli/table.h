// The results of a command as a table, written as aligned columns, CSV or JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace orsel_cli {

enum class Format { kTable, kCsv, kJson };

// A null, a value read from a tag, a count, or text (times are text already).
using Cell = std::variant<std::monostate, float, std::int64_t, std::string>;

struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;  // each as long as `columns`
};

// Columns two blanks apart, under a header line; numbers to the right, text to the left, null
// as "null". Control characters in texts are shown escaped, so that every row stays one line.
void WriteAligned(std::ostream& out, const Table& table);

// RFC 4180 with "\n" line ends: a header, then one line per row. Null is an empty field and
// an empty text is "", so the two stay apart.
void WriteCsv(std::ostream& out, const Table& table);

// An array with one object per row, keyed by column name in column order. Floats are numbers
// written as FloatText writes them (non-finite ones as strings), null is null.
nlohmann::ordered_json ToJson(const Table& table);

// Indented, with a final line end; text that is not UTF-8 is shown with replacement characters
// rather than failing the command.
std::string DumpJson(const nlohmann::ordered_json& json);

// The table in `format`; JSON as ToJson, then DumpJson.
void WriteTable(std::ostream& out, const Table& table, Format format);

// How a cell reads in aligned columns and in messages.
std::string CellText(const Cell& cell);

}  // namespace orsel_cli
