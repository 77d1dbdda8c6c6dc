/*
 * Tests the three table writers on fixed tables: aligned text for people, CSV and JSON. Cells are
 * texts, floats, 64-bit integers, or std::monostate for null. Each test writes into an
 * ostringstream and compares the whole output, so spacing, quoting and line ends are all checked.
 */
#include "table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace orsel_cli {
namespace {

// Each row holds one empty cell (monostate) or one text with a newline, comma or quote, so both
// null display and escaping are exercised.
const Table kSample{
    {"Time", "TK101.Level", "Note"},
    {
        {std::string("2024-03-01 06:00:00"), 79.8f, std::string("ok")},
        {std::string("2024-03-01 06:01:00"), 80.0f, std::monostate{}},
        {std::string("2024-03-01 06:02:00"), 123.25f, std::string("Tür\nzu")},
        {std::string("2024-03-01 06:03:00"), std::monostate{}, std::string("a, \"b\"")},
    }};

// Null shows to the left among texts and to the right among numbers.
TEST(TableTest, AlignedColumnsLineUpOnTheDecimalPoint) {
  std::ostringstream out;
  WriteAligned(out, kSample);
  // The number column is right-aligned on the integer part: "79.8", "80" and "123.25" end their
  // integer digits in the same column, and "80" gets blanks where a fraction would be. The columns
  // are two blanks apart, and the newline inside a text is shown as backslash-n.
  EXPECT_EQ(out.str(),
            "Time                 TK101.Level  Note\n"
            "2024-03-01 06:00:00        79.8   ok\n"
            "2024-03-01 06:01:00        80     null\n"
            "2024-03-01 06:02:00       123.25  Tür\\nzu\n"
            "2024-03-01 06:03:00         null  a, \"b\"\n");
}

// A null cell writes nothing between the commas while an empty text writes "". Only fields with a
// comma, quote or newline are quoted, inner quotes are doubled, and with kKeep the newline stays
// raw inside the quotes.
TEST(TableTest, CsvQuotesOnlyWhatNeedsItAndKeepsNullApartFromEmptyText) {
  std::ostringstream out;
  WriteCsv(out,
           Table{{"A", "B,C"},
                 {{std::monostate{}, std::string()},
                  {std::string("x\"y"), std::int64_t{9}},
                  {std::string("line\nbreak"), 0.5f}}},
           CsvControls::kKeep);
  EXPECT_EQ(out.str(),
            "A,\"B,C\"\n"
            ",\"\"\n"
            "\"x\"\"y\",9\n"
            "\"line\nbreak\",0.5\n");
}

// Texts from the database may hold escape sequences (here OSC 52, which sets the clipboard, and
// a CSI in its one-character form U+009B): a terminal gets them escaped, a file or pipe as they
// are.
TEST(TableTest, ControlCharactersAreEscapedForATerminal) {
  // Controls sit in a header and in cells, and one cell also needs CSV quoting, so escaping and
  // quoting must work together.
  const Table table{{"Tag\x1b[2J", "Note"},
                    {{std::string("Evil\x1b]52;c;SGk=\x07"), std::string("a\xC2\x9B"
                                                                         "31mb\tc\x7f")},
                     {std::string("x,\"y\r\nz"), std::string("T\xC3\xBCr")}}};
  std::ostringstream kept, escaped, aligned;
  WriteCsv(kept, table, CsvControls::kKeep);
  WriteCsv(escaped, table, CsvControls::kEscape);
  WriteAligned(aligned, table);
  EXPECT_EQ(kept.str(),
            "Tag\x1b[2J,Note\n"
            "Evil\x1b]52;c;SGk=\x07,a\xC2\x9B"
            "31mb\tc\x7f\n"
            "\"x,\"\"y\r\nz\",T\xC3\xBCr\n");
  EXPECT_EQ(escaped.str(),
            "Tag\\x1b[2J,Note\n"
            "Evil\\x1b]52;c;SGk=\\x07,a\\u009b31mb\\tc\\x7f\n"
            "\"x,\"\"y\\r\\nz\",T\xC3\xBCr\n");
  // The aligned form escapes like kEscape but never quotes, so the quote character is shown as it
  // is. Widths are counted on the escaped text.
  EXPECT_EQ(aligned.str(),
            "Tag\\x1b[2J              Note\n"
            "Evil\\x1b]52;c;SGk=\\x07  a\\u009b31mb\\tc\\x7f\n"
            "x,\"y\\r\\nz               T\xC3\xBCr\n");
}

// Keys follow the header order, not alphabetical order, and rows keep their order. Null becomes
// JSON null, integers stay integers, and the infinite float becomes the string "inf", since JSON
// has no number for it.
TEST(TableTest, JsonKeepsColumnOrderAndTypes) {
  const Table table{{"Tag", "Value", "Count"},
                    {{std::string("b"), 48.3f, std::int64_t{3}},
                     {std::string("a"), std::monostate{}, std::int64_t{0}},
                     {std::string("c"), std::numeric_limits<float>::infinity(), std::int64_t{1}}}};
  EXPECT_EQ(ToJson(table).dump(),
            R"([{"Tag":"b","Value":48.3,"Count":3},{"Tag":"a","Value":null,"Count":0},)"
            R"({"Tag":"c","Value":"inf","Count":1}])");
}

TEST(TableTest, JsonShowsTextThatIsNotUtf8InsteadOfFailing) {
  const Table table{{"Value"}, {{std::string("\xff")}}};
  // A byte that is not valid UTF-8 comes out replaced instead of making the dump throw. DumpJson
  // indents by two spaces and ends with a newline.
  EXPECT_EQ(DumpJson(ToJson(table)), "[\n  {\n    \"Value\": \"\xEF\xBF\xBD\"\n  }\n]\n");
}

TEST(TableTest, EmptyTableIsItsHeader) {
  // A table with no rows writes only its header line as table or CSV, and an empty array as JSON.
  for (const auto& [format, text] :
       {std::pair{Format::kTable, "Node  Tags\n"}, std::pair{Format::kCsv, "Node,Tags\n"},
        std::pair{Format::kJson, "[]\n"}}) {
    std::ostringstream out;
    WriteTable(out, Table{{"Node", "Tags"}, {}}, format, CsvControls::kKeep);
    EXPECT_EQ(out.str(), text);
  }
}

}  // namespace
}  // namespace orsel_cli
