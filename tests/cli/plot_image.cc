#include "plot_image.h"

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>

#include "support/temp_folder.h"

namespace orsel_cli::testing {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

// The pixel is `line` drawn over white with some coverage: each channel lies on the way from
// white to the line's colour, at the same fraction of the way, and at least a third of it.
bool IsLine(int red, int green, int blue, Rgb line) {
  const int spans[] = {255 - line.red, 255 - line.green, 255 - line.blue};
  const int pixel[] = {red, green, blue};
  int widest = 0;
  for (int k = 1; k < 3; ++k)
    if (spans[k] > spans[widest]) widest = k;
  const double coverage = (255.0 - pixel[widest]) / spans[widest];
  if (coverage < 0.35) return false;
  for (int k = 0; k < 3; ++k) {
    if (std::abs(pixel[k] - (255 - coverage * spans[k])) > 20) return false;
  }
  return true;
}

}  // namespace

std::optional<PngFacts> ReadPng(const std::string& path, Rgb line) {
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> image(
      cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  PngFacts facts;
  facts.width = cairo_image_surface_get_width(image.get());
  facts.height = cairo_image_surface_get_height(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const unsigned char* data = cairo_image_surface_get_data(image.get());
  std::set<std::uint32_t> colours;
  int last = -1, gap = 0;
  for (int x = 0; x < facts.width; ++x) {
    bool has_line = false;
    for (int y = 0; y < facts.height; ++y) {
      // ARGB32 or RGB24: one native 32-bit word per pixel, red in bits 16 to 23.
      const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      colours.insert(pixel & 0xFFFFFF);
      has_line = has_line || IsLine((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF, line);
    }
    if (!has_line) continue;
    if (last >= 0) gap = std::max(gap, x - last - 1);
    if (last < 0) facts.first_line_column = x;
    last = x;
  }
  facts.last_line_column = last;
  facts.colours = colours.size();
  facts.widest_gap = gap;
  return facts;
}

std::pair<std::string, std::string> SvgSize(const std::string& path) {
  const std::string svg = dalvex::testing::ReadFile(path);
  std::smatch root;
  if (!std::regex_search(svg, root, std::regex("<svg\\b[^>]*>"))) return {};
  const std::string element = root.str();
  const auto attribute = [&](const char* name) {
    std::smatch value;
    return std::regex_search(element, value, std::regex(std::string(" ") + name + "=\"([^\"]*)\""))
               ? value[1].str()
               : std::string();
  };
  return {attribute("width"), attribute("height")};
}

}  // namespace orsel_cli::testing
