/*
 * Writes a Table in one of three forms, chosen by WriteTable: aligned columns for a person, CSV,
 * or a JSON array with one object per row. All three turn cells into text through CellText and
 * FloatText, so a float reads the same in each. The aligned and CSV writers share EscapeControls
 * to show control bytes as escapes. WriteAligned makes two passes over the rows before it writes
 * anything: the first measures the parts of each number before and after its point, and the second
 * builds the padded texts. Every row must have at least as many cells as there are columns.
 */
#include "table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "value_text.h"

namespace orsel_cli {
namespace {

bool IsNumber(const Cell& cell) {
  return std::holds_alternative<float>(cell) || std::holds_alternative<std::int64_t>(cell);
}

// Characters on screen, counting each UTF-8 sequence once.
std::size_t DisplayWidth(std::string_view text) {
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so the two-byte "é" counts
  // as one.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // Zero at the last byte, so a lone 0xC2 at the end falls through and is copied as it is.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      // Other C0 bytes and DEL are shown as two hex digits, so ESC becomes "\x1b".
      out += fmt::format("\\x{:02x}", u);
    } else if (u == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080 to U+009F: terminals may take U+009B as the start of an escape sequence.
      out += fmt::format("\\u{:04x}", next);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string CsvField(const Cell& cell, CsvControls controls) {
  // A null becomes an empty field, while an empty text is quoted below, so the two read apart.
  if (std::holds_alternative<std::monostate>(cell)) return "";
  // A number holds no comma, quote or line end, so it goes out unquoted, as CellText shows it.
  if (!std::holds_alternative<std::string>(cell)) return CellText(cell);
  const std::string text = controls == CsvControls::kEscape
                               ? EscapeControls(std::get<std::string>(cell))
                               : std::get<std::string>(cell);
  // With kEscape, "\r" and "\n" are already two-character escapes here, so only a comma or a quote
  // forces quoting; an empty text is always quoted.
  if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside the text is doubled, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

nlohmann::ordered_json JsonValue(const Cell& cell) {
  if (const float* value = std::get_if<float>(&cell)) {
    // Parsed back from the shortest text, so that 48.3f shows as 48.3 and not as the double
    // nearest to the float.
    if (!std::isfinite(*value)) return FloatText(*value);
    // Reached only for finite values, because JSON numbers have no infinity or NaN; those went out
    // above as FloatText's text.
    return std::stod(FloatText(*value));
  }
  if (const auto* value = std::get_if<std::int64_t>(&cell)) return *value;
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  // A monostate becomes JSON null.
  return nullptr;
}

}  // namespace

std::string CellText(const Cell& cell) {
  if (const float* value = std::get_if<float>(&cell)) return FloatText(*value);
  if (const auto* value = std::get_if<std::int64_t>(&cell)) return std::to_string(*value);
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  // WriteAligned escapes this like any text; a null in a column that holds numbers is
  // right-aligned there.
  return "null";
}

void WriteAligned(std::ostream& out, const Table& table) {
  const std::size_t columns = table.columns.size();
  // Numbers line up on their decimal points: the part before the point is padded on the left,
  // the point and what follows on the right, to the widest of the column.
  std::vector<std::size_t> whole_width(columns, 0), fraction_width(columns, 0);
  const auto split = [](const std::string& number) {
    const std::size_t point = number.find('.');
    return point == std::string::npos ? std::pair(number, std::string())
                                      : std::pair(number.substr(0, point), number.substr(point));
  };
  // The first pass lets only number cells set the widths, so text in a column never widens its
  // numbers. With 3.25 and 12 in one column, whole_width is 2 and fraction_width is 3 (".25").
  for (const auto& row : table.rows) {
    for (std::size_t c = 0; c < columns; ++c) {
      if (!IsNumber(row[c])) continue;
      const auto [whole, fraction] = split(CellText(row[c]));
      whole_width[c] = std::max(whole_width[c], whole.size());
      fraction_width[c] = std::max(fraction_width[c], fraction.size());
    }
  }
  std::vector<std::vector<std::string>> texts;
  std::vector<std::size_t> widths(columns);
  for (std::size_t c = 0; c < columns; ++c)
    widths[c] = DisplayWidth(EscapeControls(table.columns[c]));
  for (const auto& row : table.rows) {
    auto& line = texts.emplace_back();
    for (std::size_t c = 0; c < columns; ++c) {
      if (IsNumber(row[c])) {
        const auto [whole, fraction] = split(CellText(row[c]));
        // In that example, 12 becomes "12   " and 3.25 becomes " 3.25", so the points line up. The
        // subtractions cannot underflow, because the widths are maxima over these same cells.
        line.push_back(std::string(whole_width[c] - whole.size(), ' ') + whole + fraction +
                       std::string(fraction_width[c] - fraction.size(), ' '));
      } else {
        line.push_back(EscapeControls(CellText(row[c])));
      }
      // widths ends as the widest of the header and every cell, which keeps the pad below from
      // going negative.
      widths[c] = std::max(widths[c], DisplayWidth(line.back()));
    }
  }
  const auto write_line = [&](const std::vector<std::string>& cells, const std::vector<Cell>* row) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::string pad(widths[c] - DisplayWidth(cells[c]), ' ');
      if (c > 0) line += "  ";
      // A null among numbers stands where they stand.
      const bool right =
          row != nullptr &&
          (IsNumber((*row)[c]) ||
           (whole_width[c] > 0 && std::holds_alternative<std::monostate>((*row)[c])));
      // The header passes no row, so it is always left-aligned. whole_width is above zero only in
      // a column where a number was measured.
      line += right ? pad + cells[c] : cells[c] + pad;
    }
    // Drops the blanks that padding leaves after the last column. A line of blanks alone becomes
    // empty, since npos + 1 wraps to 0.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  };
  std::vector<std::string> header;
  for (const auto& column : table.columns) header.push_back(EscapeControls(column));
  write_line(header, nullptr);
  // texts[r] was built from rows[r] in this same order, so each row passed matches its texts.
  for (std::size_t r = 0; r < table.rows.size(); ++r) write_line(texts[r], &table.rows[r]);
}

void WriteCsv(std::ostream& out, const Table& table, CsvControls controls) {
  const auto write_line = [&](const std::vector<Cell>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c)
      out << (c > 0 ? "," : "") << CsvField(cells[c], controls);
    out << '\n';
  };
  // The column names are passed as string Cells, so the header gets the same escaping and quoting
  // as text cells.
  write_line(std::vector<Cell>(table.columns.begin(), table.columns.end()));
  for (const auto& row : table.rows) write_line(row);
}

nlohmann::ordered_json ToJson(const Table& table) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& row : table.rows) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // ordered_json keeps keys in insertion order, so the keys follow the columns; a repeated
    // column name stays one key, holding the later cell.
    for (std::size_t c = 0; c < row.size(); ++c) object[table.columns[c]] = JsonValue(row[c]);
    rows.push_back(std::move(object));
  }
  return rows;
}

std::string DumpJson(const nlohmann::ordered_json& json) {
  // Indents by 2 and does not force ASCII, so UTF-8 text is written as it is; invalid bytes are
  // replaced instead of making dump throw.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

void WriteTable(std::ostream& out, const Table& table, Format format, CsvControls controls) {
  switch (format) {
    case Format::kTable:
      WriteAligned(out, table);
      break;
    case Format::kCsv:
      WriteCsv(out, table, controls);
      break;
    case Format::kJson:
      out << DumpJson(ToJson(table));
      break;
  }
}

}  // namespace orsel_cli
