// history --plot on the demo plant in SQLite: the file is an image of the promised size with
// the tags drawn, a gap where the meter missed its 12:00 reading, and texts left out.
#include <fmt/format.h>

#include <filesystem>

#include "demo_plant_fixture.h"
#include "plot_image.h"

namespace orsel_cli::testing {
namespace {

using HistoryPlotTest = SqlitePlantTest;

TEST_F(HistoryPlotTest, DrawsTheTagsWithAGapWhereAValueIsNull) {
  const struct {
    const char* what;
    const char* from;
    std::size_t times;
    bool gap;  // the first tag's line has one
  } cases[] = {
      {"the null at 12:00", "2024-03-01 11:00", 9, true},
      {"no null after 12:15", "2024-03-01 12:15", 4, false},
  };
  for (const auto& c : cases) {
    const std::string path = plant_.common() + "/day.png";
    const ProcessResult run = plant_.Cli(
        {"history", "DemoPlant", "--from", c.from, "--to", "2024-03-01 13:00", "--step", "15m",
         "UtilityMeter/Water_m3", "ODBCProcess/TK103.Level", "UtilityMeter/Time", "--plot", path});
    ASSERT_EQ(run.exit_code, 0) << Describe(run);
    // No table: only where the plot went, and that the texts of UtilityMeter/Time are not in it.
    EXPECT_EQ(run.out,
              fmt::format("Plot of 3 tags at {} times written to {} (1200x600)\n", c.times, path));
    EXPECT_EQ(run.err, "orsel-cli: text values are not drawn (tags: UtilityMeter/Time)\n");

    const std::optional<PngFacts> png = ReadPng(path, kFirstTagColour);
    ASSERT_TRUE(png) << c.what << ": no PNG at " << path;
    EXPECT_EQ(png->width, 1200);
    EXPECT_EQ(png->height, 600);
    EXPECT_GT(png->colours, 10u) << c.what;
    // A quarter hour of eight is about a hundred pixels; the legend stands some 15 apart.
    if (c.gap) {
      EXPECT_GT(png->widest_gap, 60) << c.what;
      // Only the null's quarter hour is missing: the value before it is held up to 12:00. The
      // line's columns span the eight quarter hours and the legend.
      const int quarter = (png->last_line_column - png->first_line_column) / 8;
      EXPECT_LT(png->widest_gap, quarter * 3 / 2) << c.what;
    } else {
      EXPECT_LT(png->widest_gap, 30) << c.what;
    }
  }
}

TEST_F(HistoryPlotTest, SvgHasThePromisedSize) {
  const std::string path = plant_.common() + "/day.SVG";
  const ProcessResult run = plant_.Cli({"history", "DemoPlant", "--from", "2024-03-01", "--to",
                                        "2024-03-01 23:59", "--step", "1m", "UtilityMeter/Water_m3",
                                        "ODBCProcess/TK101.Level", "--plot", path, "--json"});
  ASSERT_EQ(run.exit_code, 0) << Describe(run);
  EXPECT_EQ(run.out, "Plot of 2 tags at 1440 times written to " + path + " (1200x600)\n");
  EXPECT_EQ(run.err, "");
  const auto [width, height] = SvgSize(path);
  EXPECT_EQ(width, "1200px");
  EXPECT_EQ(height, "600px");
}

// A file that cannot be written is reported as such, after the read.
TEST_F(HistoryPlotTest, AFileThatCannotBeWrittenFails) {
  const std::string folder = plant_.common() + "/day.png";
  std::filesystem::create_directory(folder);
  const ProcessResult run =
      plant_.Cli({"history", "DemoPlant", "--from", "2024-03-01", "--step", "1h", "--count", "2",
                  "UtilityMeter/Water_m3", "--plot", folder});
  EXPECT_EQ(run.exit_code, 1) << Describe(run);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot write the plot " + folder), std::string::npos) << run.err;
}

}  // namespace
}  // namespace orsel_cli::testing
