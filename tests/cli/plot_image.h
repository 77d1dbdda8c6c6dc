// What the plot tests read back from a file that history --plot wrote.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orsel_cli::testing {

struct Rgb {
  int red, green, blue;
};

// The first tag's colour in a plot.
inline constexpr Rgb kFirstTagColour = {31, 120, 181};

struct PngFacts {
  int width = 0;
  int height = 0;
  std::size_t colours = 0;  // distinct pixel colours
  // The widest run of pixel columns without `line` in them, between the first and the last
  // column that has it: where the line has a gap.
  int widest_gap = 0;
  // The first and the last column that has `line` in it; -1 when none has.
  int first_line_column = -1;
  int last_line_column = -1;
};

// The PNG at `path`, read with cairo; nothing when it is no PNG. A pixel counts as `line` when
// it is that colour, also blended with the white background by antialiasing.
std::optional<PngFacts> ReadPng(const std::string& path, Rgb line);

// The width and height attributes of the SVG's root element, as written ("1200px"); empty
// when there are none.
std::pair<std::string, std::string> SvgSize(const std::string& path);

}  // namespace orsel_cli::testing
