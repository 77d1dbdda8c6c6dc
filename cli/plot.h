// history --plot: the values of a history read drawn as a chart, one line per tag, into a PNG
// or SVG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "time_text.h"
#include "value_text.h"

namespace orsel_cli {

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 600;

enum class PlotFormat { kPng, kSvg };

// The format that the file name's extension (".png" or ".svg", in any case) names. Throws
// UsageError for any other name.
PlotFormat PlotFormatOf(const std::string& path);

struct PlotData {
  std::string title;
  std::int64_t start = 0;
  std::int32_t step = 0;
  std::vector<std::string> names;        // one per tag
  std::vector<std::vector<Value>> rows;  // row i: the value of each tag at start + i * step
};

// Draws `data` into `path`, kPlotWidth by kPlotHeight: a line per tag in the legend's colour,
// the time axis labelled in `zone`. A value holds until the next sample, so lines are steps;
// a null or a float that is not finite leaves a gap, and texts are left out as gaps too.
// Returns the names of the tags that held texts. Throws Failure when the file cannot be
// written.
std::vector<std::string> WritePlot(const std::string& path, PlotFormat format, const PlotData& data,
                                   Zone zone);

}  // namespace orsel_cli
