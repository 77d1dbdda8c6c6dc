/*
 * Tests the text form of batches, with no plug-in involved. ParseActiveBatch splits a
 * NUL-separated entry of name, start and stop into a BatchPeriod. FromBatchTimes turns the
 * plug-in's unsigned times into a BatchPeriod. BatchTable with WriteTable renders a list of
 * BatchPeriods in each output format. A malformed entry must throw Failure, and the message shows
 * the entry's NULs as \0.
 */
#include "batch_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "errors.h"

namespace orsel_cli {
namespace {

using namespace std::string_literals;

TEST(BatchTextTest, ActiveBatchEntriesAreNameStartAndStop) {
  const struct {
    std::string entry;
    // Each entry is built from adjacent literals, so a digit after "\0" is not read into an octal
    // escape. Only a stop of -1 becomes nullopt: -2 stays -2. An empty name and zero times are
    // accepted.
    BatchPeriod batch;
  } cases[] = {
      {"B2403-01\0"s
       "1709251800\0"s
       "1709258400",
       {"B2403-01", 1709251800, 1709258400}},
      {"B2403-20\0"s
       "1709332800\0"s
       "-1",
       {"B2403-20", 1709332800, std::nullopt}},
      // Before 1970 and after 2038: the entry has room for either.
      {"Old\0"s
       "-86400\0"s
       "4102444800",
       {"Old", -86400, 4102444800}},
      {"\0"s
       "0\0"s
       "0",
       {"", 0, 0}},
      {"Lot 7/a\0"s
       "10\0"s
       "-2",
       {"Lot 7/a", 10, -2}},
  };
  // BatchPeriod's operator== compares all three fields, and the batch name labels a failing case.
  for (const auto& c : cases) EXPECT_EQ(ParseActiveBatch(c.entry), c.batch) << c.batch.name;
}

// Exactly three fields are taken, so one, two or four fields are refused, including a fourth empty
// field after a trailing NUL. A time must be plain digits, optionally after a minus sign. An empty
// value, a plus sign, a fraction, a leading space and a value too large to hold are each refused.
TEST(BatchTextTest, MalformedEntriesAreRefusedAndShownWithTheirNuls) {
  const struct {
    std::string entry;
    const char* message;
  } cases[] = {
      {"B1", "entry \"B1\" is not NAME\\0START\\0STOP"},
      {"B1\0"s
       "10",
       "entry \"B1\\010\" is not NAME\\0START\\0STOP"},
      {"B1\0"s
       "10\0"s
       "20\0"s
       "",
       "is not NAME\\0START\\0STOP"},
      {"B1\0"s
       "\0"s
       "20",
       "START \"\" is not a whole number of seconds"},
      {"B1\0"s
       "+10\0"s
       "20",
       "START \"+10\" is not"},
      {"B1\0"s
       "10\0"s
       "20.5",
       "STOP \"20.5\" is not"},
      {"B1\0"s
       "10\0"s
       " 20",
       "STOP \" 20\" is not"},
      {"B1\0"s
       "99999999999999999999\0"s
       "-1",
       "START \"99999999999999999999\" is not"},
  };
  for (const auto& c : cases) {
    try {
      ParseActiveBatch(c.entry);
      // This runs only when nothing was thrown. An exception of another type would leave the loop
      // and fail the test.
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// kUnknownBatchTime in either place gives nullopt. Values from 2147483648 upwards stay positive,
// because the times are read as unsigned.
TEST(BatchTextTest, BatchTimesOfAllOnesAreUnknown) {
  EXPECT_EQ(FromBatchTimes("B", 1709251800, 1709258400),
            (BatchPeriod{"B", 1709251800, 1709258400}));
  EXPECT_EQ(FromBatchTimes("B", 1709332800, kUnknownBatchTime),
            (BatchPeriod{"B", 1709332800, std::nullopt}));
  EXPECT_EQ(FromBatchTimes("B", kUnknownBatchTime, kUnknownBatchTime),
            (BatchPeriod{"B", std::nullopt, std::nullopt}));
  // Beyond 2038 the plug-in still hands out the time, as an unsigned number.
  EXPECT_EQ(FromBatchTimes("B", 2147483648u, 4294967294u),
            (BatchPeriod{"B", 2147483648, 4294967294}));
}

// Only aligned columns say "running"; a batch that lacks its start too shows null everywhere.
TEST(BatchTextTest, ARunningBatchReadsRunningOnlyInAlignedColumns) {
  // The third batch lacks both times, so it shows how a missing start is printed.
  const std::vector<BatchPeriod> batches = {{"B2403-19", 1709329500, 1709336400},
                                            {"B2403-20", 1709332800, std::nullopt},
                                            {"Odd", std::nullopt, std::nullopt}};
  const struct {
    Format format;
    const char* text;
  } cases[] = {
      {Format::kTable,
       "Batch     Start                Stop\n"
       "B2403-19  2024-03-01 21:45:00  2024-03-01 23:40:00\n"
       "B2403-20  2024-03-01 22:40:00  running\n"
       "Odd       null                 null\n"},
      {Format::kCsv,
       "Batch,Start,Stop\n"
       "B2403-19,2024-03-01 21:45:00,2024-03-01 23:40:00\n"
       "B2403-20,2024-03-01 22:40:00,\n"
       "Odd,,\n"},
      {Format::kJson,
       R"([
  {
    "Batch": "B2403-19",
    "Start": "2024-03-01T21:45:00Z",
    "Stop": "2024-03-01T23:40:00Z"
  },
  {
    "Batch": "B2403-20",
    "Start": "2024-03-01T22:40:00Z",
    "Stop": null
  },
  {
    "Batch": "Odd",
    "Start": null,
    "Stop": null
  }
]
)"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    // Zone::kUtc gives JSON times the Z suffix. kKeep leaves control characters as they are, and
    // none occur here. Only the table pads its columns and says "running", while CSV leaves the
    // field empty and JSON writes null.
    WriteTable(out, BatchTable(batches, Zone::kUtc, c.format), c.format, CsvControls::kKeep);
    EXPECT_EQ(out.str(), c.text);
  }
}

}  // namespace
}  // namespace orsel_cli
