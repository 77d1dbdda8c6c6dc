// history's period and --plot on the command line, in-process: each mistake is refused with
// status 2 and a message naming the options, before the plug-in is loaded.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "errors.h"

namespace orsel_cli {
namespace {

TEST(HistoryTimesUsageTest, MistakesInThePeriodOrThePlotFileAreNamed) {
  const struct {
    std::vector<const char*> options;  // besides history X ... N/T
    const char* message;
  } cases[] = {
      {{"--step", "1m", "--from", "2024-03-01 06:00", "--to", "2024-03-01 05:00"},
       "--to \"2024-03-01 05:00\" lies before --from \"2024-03-01 06:00\""},
      {{"--step", "1m", "--from", "2024-03-01 06:00", "--to", "2024-03-01 07:00", "--count", "60"},
       "--count 60 and --to \"2024-03-01 07:00\" disagree: from --from \"2024-03-01 06:00\" up to "
       "--to at --step 60 s there are 61 samples"},
      {{"--step", "1m", "--from", "2024-03-01 06:00"}, "give --count or --to"},
      // --step 0 puts every sample at --from, so --to could only ever say one sample.
      {{"--step", "0", "--from", "2024-03-01", "--to", "now"},
       "--to \"now\": with --step 0 every sample lies at --from"},
      {{"--step", "1m", "--from", "-1h", "--to", "now+1h", "--count", "0"},
       "--count 0: expected 1 or more"},
      {{"--step", "1m", "--from", "2024-03-01", "--count", "999999999999"},
       "--count 999999999999: at most 4294967295"},
      {{"--step", "1m", "--from", "2024-03-01", "--to", "soon"}, "--to \"soon\": expected a date"},
      {{"--step", "1m", "--from", "now-1x", "--count", "2"},
       "--from \"now-1x\": a time relative to now"},
      {{"--step", "1m", "--from", "2024-03-01", "--count", "2", "--plot", "day.jpg"},
       "--plot \"day.jpg\": the file name must end in .png or .svg"},
      {{"--step", "1m", "--from", "2024-03-01", "--count", "2", "--plot", "/nonexistent/day.png"},
       "--plot \"/nonexistent/day.png\": there is no folder /nonexistent"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> arguments = {"orsel-cli", "--plugin", "/nonexistent/libdalvex.so",
                                          "history", "X"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("N/T");
    std::ostringstream out, err;
    const int status = RunOrselCli(static_cast<int>(arguments.size()), arguments.data(), out, err);
    EXPECT_EQ(status, kExitUsage) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace orsel_cli
