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

// What CSV does with control characters in texts: keeps the bytes (for files and pipes, whose
// readers get the data as it is) or escapes them as the aligned table does (for a terminal,
// which would act on escape sequences from the database: move the cursor, retitle the window,
// set the clipboard).
enum class CsvControls { kKeep, kEscape };

// A null, a value read from a tag, a count, or text (times are text already).
using Cell = std::variant<std::monostate, float, std::int64_t, std::string>;

struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;  // each as long as `columns`
};

// Columns two blanks apart, under a header line; numbers to the right, text to the left, null
// as "null". Control characters in texts (C0, DEL and C1) are shown escaped ("\n", "\x1b",
// "\u009b"), so that every row stays one line and no text acts on the terminal.
void WriteAligned(std::ostream& out, const Table& table);

// RFC 4180 with "\n" line ends: a header, then one line per row. Null is an empty field and
// an empty text is "", so the two stay apart. With CsvControls::kEscape, texts have their
// control characters escaped as WriteAligned shows them before they are quoted.
void WriteCsv(std::ostream& out, const Table& table, CsvControls controls);

// An array with one object per row, keyed by column name in column order. Floats are numbers
// written as FloatText writes them (non-finite ones as strings), null is null.
nlohmann::ordered_json ToJson(const Table& table);

// Indented, with a final line end; text that is not UTF-8 is shown with replacement characters
// rather than failing the command.
std::string DumpJson(const nlohmann::ordered_json& json);

// The table in `format`; JSON as ToJson, then DumpJson; `controls` applies to CSV.
void WriteTable(std::ostream& out, const Table& table, Format format, CsvControls controls);

// How a cell reads in aligned columns and in messages.
std::string CellText(const Cell& cell);

}  // namespace orsel_cli
