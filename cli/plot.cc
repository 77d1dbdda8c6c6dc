/*
 * Renders a history read into a fixed-size chart with cairo. Draw takes the value axis from the
 * finite floats, measures value labels and legend names to size the plot area, and only then
 * builds the time axis for the width that is left. It then paints the grid, ticks, captions, frame
 * and title, each tag's step line clipped to the area, and the legend beside it. WritePlot creates
 * a PNG image surface or an SVG surface bound to the path, checks cairo's status after creating,
 * drawing and writing, and turns any error into Failure. The names of tags that held texts travel
 * back from Draw to the caller.
 */
#include "plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "errors.h"

namespace orsel_cli {
namespace {

// Let unique_ptr release the cairo surface and context however the function ends, including when
// CheckStatus throws.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

struct Rgb {
  double red, green, blue;
};

// Ten colours that stay apart from each other on white; an eleventh tag starts again.
constexpr Rgb kPalette[] = {{0.12, 0.47, 0.71}, {1.00, 0.50, 0.05}, {0.17, 0.63, 0.17},
                            {0.84, 0.15, 0.16}, {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29},
                            {0.89, 0.47, 0.76}, {0.50, 0.50, 0.50}, {0.74, 0.74, 0.13},
                            {0.09, 0.75, 0.81}};

// Font sizes are in user units, the same as the pixel size of the plot.
constexpr double kFontSize = 12;
constexpr double kTitleSize = 14;
// Time labels such as "03-01 12:00:00" need this much room each.
constexpr double kTimeLabelRoom = 120;
// A target count of value intervals; NiceStep may give a few more or fewer.
constexpr int kValueTicks = 6;

// cairo_status_to_string gives cairo's own text for the error, added after the file name.
void CheckStatus(cairo_status_t status, const std::string& path) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw Failure(
        fmt::format("cannot write the plot {}: {}", path, cairo_status_to_string(status)));
  }
}

struct Area {
  double left, top, right, bottom;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

struct ValueAxis {
  double low, high, step;
  int decimals;

  // Maps low to the bottom edge and high to the top, because cairo's y grows downwards.
  double Y(const Area& area, double value) const {
    return area.bottom - (value - low) / (high - low) * area.height();
  }
  std::string Label(double value) const {
    // A value within half a step of zero is printed as 0, so a sum such as 0.2 - 0.2 that lands at
    // -1e-17 does not print as "-0.0".
    if (std::abs(value) < step / 2) value = 0;  // no "-0"
    // From ten million up, the fixed form grows long, so %g is used instead.
    if (std::abs(value) >= 1e7) return fmt::format("{:g}", value);
    return fmt::format("{:.{}f}", value, decimals);
  }
};

// 1, 2 or 5 times a power of ten: about `target` steps over `range`.
double NiceStep(double range, int target) {
  // For a range of 37 over 6 steps: raw 6.17, magnitude 1, fraction 6.17, so the step is 10. For a
  // range of 0.9: raw 0.15, magnitude 0.1, fraction 1.5, step 0.2.
  const double raw = range / target;
  const double magnitude = std::pow(10, std::floor(std::log10(raw)));
  const double fraction = raw / magnitude;
  const double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
  return nice * magnitude;
}

ValueAxis MakeValueAxis(const PlotData& data) {
  std::optional<double> min, max;
  for (const auto& row : data.rows) {
    for (const Value& value : row) {
      const float* number = std::get_if<float>(&value);
      // Nulls, texts, NaN and infinities do not set the range.
      if (number == nullptr || !std::isfinite(*number)) continue;
      min = std::min<double>(min.value_or(*number), *number);
      max = std::max<double>(max.value_or(*number), *number);
    }
  }
  // With no number at all, an axis from 0 to 1 still gives a frame to draw.
  if (!min) {
    min = 0;
    max = 1;
  }
  // For a flat 50 the pad is 5, giving 45 to 55; a flat 0 gets -1 to 1, since a tenth of zero
  // would leave no range.
  if (*min == *max) {
    // A flat line sits in the middle rather than on the frame.
    const double pad = *min == 0 ? 1 : std::abs(*min) * 0.1;
    *min -= pad;
    *max += pad;
  }
  ValueAxis axis{};
  axis.step = NiceStep(*max - *min, kValueTicks);
  // Both ends snap outward to whole steps, so the first and last grid lines lie on the frame: min
  // 3.2, max 41 and step 10 give 0 to 50.
  axis.low = std::floor(*min / axis.step) * axis.step;
  axis.high = std::ceil(*max / axis.step) * axis.step;
  // Step 0.2 gives 1 decimal, step 10 gives 0. The 1e-9 keeps a step of 0.1, whose logarithm may
  // come out just above 1 in floating point, at 1 decimal rather than 2.
  axis.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(axis.step) - 1e-9)));
  return axis;
}

struct TimeAxis {
  std::int64_t low, high, step;
  const char* pattern;  // strftime pattern of the tick labels
  std::string caption;

  // Linear in seconds from low at the left edge to high at the right; the caller keeps high above
  // low.
  double X(const Area& area, std::int64_t seconds) const {
    return area.left +
           static_cast<double>(seconds - low) / static_cast<double>(high - low) * area.width();
  }
};

TimeAxis MakeTimeAxis(const PlotData& data, double width, Zone zone) {
  TimeAxis axis{};
  axis.low = data.start;
  // High is the time of the last row; with no rows the max with 1 makes high equal start.
  axis.high =
      data.start + static_cast<std::int64_t>(data.step) *
                       static_cast<std::int64_t>(std::max<std::size_t>(data.rows.size(), 1) - 1);
  if (axis.high == axis.low) {
    // One time point: a minute around it.
    axis.low -= 30;
    axis.high += 30;
  }
  static constexpr std::int64_t kDay = 86400;
  static constexpr std::int64_t kSteps[] = {
      1,          2,          5,           10,          15,         30,
      60,         120,        300,         600,         900,        1800,
      3600,       2 * 3600,   3 * 3600,    6 * 3600,    12 * 3600,  kDay,
      2 * kDay,   7 * kDay,   14 * kDay,   30 * kDay,   91 * kDay,  182 * kDay,
      365 * kDay, 730 * kDay, 1826 * kDay, 3652 * kDay, 7305 * kDay};
  // How many labels fit: an area 900 wide allows 7. At least 2, so a narrow area still gets ticks.
  const auto most = std::max<std::int64_t>(2, static_cast<std::int64_t>(width / kTimeLabelRoom));
  // The largest step is kept when even that gives too many intervals.
  axis.step = kSteps[std::size(kSteps) - 1];
  // Takes the smallest step whose count of whole intervals fits. A 6-hour span with room for 7
  // passes over 1800 s (12 intervals) and takes 3600 s (6).
  for (std::int64_t step : kSteps) {
    if ((axis.high - axis.low) / step <= most) {
      axis.step = step;
      break;
    }
  }
  // Compares the calendar dates of both ends in the zone, so the labels need no date when they
  // match.
  const bool one_day =
      FormatTime(axis.low, zone, "%Y-%m-%d") == FormatTime(axis.high, zone, "%Y-%m-%d");
  const bool seconds = axis.step < 60;
  std::string caption;
  // Day steps show the date alone; shorter steps show the time, and add the month and day when the
  // span crosses midnight. The caption then carries the part of the date the labels leave out.
  if (axis.step >= kDay) {
    axis.pattern = "%Y-%m-%d";
  } else if (one_day) {
    axis.pattern = seconds ? "%H:%M:%S" : "%H:%M";
    caption = FormatTime(axis.low, zone, "%Y-%m-%d") + ", ";
  } else {
    axis.pattern = seconds ? "%m-%d %H:%M:%S" : "%m-%d %H:%M";
    caption = FormatTime(axis.low, zone, "%Y") + ", ";
  }
  if (zone == Zone::kUtc) {
    caption += "UTC";
  } else {
    // The offset can differ between the ends when the span crosses a daylight-saving change; the
    // caption then shows both.
    const std::int64_t first = UtcOffset(axis.low, zone), last = UtcOffset(axis.high, zone);
    caption += first == last ? fmt::format("local time (UTC{})", FormatUtcOffset(first))
                             : fmt::format("local time (UTC{} to UTC{})", FormatUtcOffset(first),
                                           FormatUtcOffset(last));
  }
  axis.caption = std::move(caption);
  return axis;
}

// The times from low to high whose wall-clock reading in `zone` is a whole number of steps,
// so that hours fall on the hour and days on midnight also where the zone is not whole hours
// from UTC.
std::vector<std::int64_t> TimeTicks(const TimeAxis& axis, Zone zone) {
  // Moves t forward to the next wall-clock multiple of the step. With step 3600 and a wall reading
  // of 10:20, past is 1200 and t moves on 2400 s to 11:00. The double modulo keeps past positive
  // for times before 1970.
  const auto align = [&](std::int64_t t) {
    const std::int64_t wall = t + UtcOffset(t, zone);
    const std::int64_t past = ((wall % axis.step) + axis.step) % axis.step;
    return past == 0 ? t : t - past + axis.step;
  };
  std::vector<std::int64_t> ticks;
  // Each tick is aligned again after adding a step, so a change of offset inside the span still
  // lands on whole wall-clock steps.
  for (std::int64_t t = align(axis.low); t <= axis.high; t = align(t + axis.step)) {
    // Only times later than the last tick are kept, since an offset change can align two steps to
    // the same time.
    if (ticks.empty() || t > ticks.back()) ticks.push_back(t);
    if (ticks.size() > 1000) break;  // a zone whose offset jumps by more than a step
  }
  return ticks;
}

double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // The advance is how far the pen moves, which places text end to end and lines it up against x.
  return extents.x_advance;
}

// `text` with its left (align 0), middle (0.5) or right (1) at x, its baseline at y.
void ShowText(cairo_t* cr, const std::string& text, double x, double y, double align) {
  cairo_move_to(cr, x - align * TextWidth(cr, text), y);
  cairo_show_text(cr, text.c_str());
}

void SetColour(cairo_t* cr, const Rgb& colour) {
  cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

// The steps of one tag: each value held from its time to the next sample's, broken where a
// sample holds no number. A value with nothing after it (the last sample, after a gap) is a dot.
void DrawSeries(cairo_t* cr, const PlotData& data, std::size_t tag, const Area& area,
                const TimeAxis& time, const ValueAxis& value) {
  // `held` is the value being drawn and `x` the position of the last sample; nullopt in `held`
  // means the path is in a gap.
  std::optional<float> held;
  bool alone = false;  // the value held began at the last sample read
  double x = 0;
  for (std::size_t i = 0; i < data.rows.size(); ++i) {
    const Value& cell = data.rows[i][tag];
    const float* number = std::get_if<float>(&cell);
    std::optional<float> now;
    if (number != nullptr && std::isfinite(*number)) now = *number;
    x = time.X(area,
               data.start + static_cast<std::int64_t>(data.step) * static_cast<std::int64_t>(i));
    // An equal value only extends the step, so no point is added at this sample.
    if (held && now == held) {  // the line goes on
      alone = false;
      continue;
    }
    // Ends the held value with a horizontal run up to this sample's time, then steps up or down to
    // the new value. After a gap, move_to starts a new sub-path, so nothing joins across the gap.
    if (held) cairo_line_to(cr, x, value.Y(area, *held));
    if (now) {
      if (held) {
        cairo_line_to(cr, x, value.Y(area, *now));
      } else {
        cairo_move_to(cr, x, value.Y(area, *now));
      }
    }
    // True only when this sample begins a value after a gap or at the start; a later equal sample
    // clears it.
    alone = now && !held;
    held = now;
  }
  // The last value is drawn out to the last sample. If it began there, the run has no length, so a
  // small circle in its own sub-path marks it.
  if (held) {
    cairo_line_to(cr, x, value.Y(area, *held));
    if (alone) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, value.Y(area, *held), 1.5, 0, 2 * M_PI);
    }
  }
  // One stroke draws every sub-path of the tag at once in the current colour.
  cairo_stroke(cr);
}

std::vector<std::string> Draw(cairo_t* cr, const PlotData& data, Zone zone) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);

  const ValueAxis value = MakeValueAxis(data);
  double label_width = 0;
  // Measures every value label first, so the area leaves room for the widest; the half-step slack
  // lets the floating-point sum still reach high.
  for (double v = value.low; v <= value.high + value.step / 2; v += value.step)
    label_width = std::max(label_width, TextWidth(cr, value.Label(v)));
  std::vector<std::string> legend;
  std::vector<std::string> with_text;
  double legend_width = 0;
  for (std::size_t tag = 0; tag < data.names.size(); ++tag) {
    // A tag with any text is named in the legend and returned, since its texts become gaps in the
    // line.
    const bool text = std::any_of(data.rows.begin(), data.rows.end(), [&](const auto& row) {
      return std::holds_alternative<std::string>(row[tag]);
    });
    if (text) with_text.push_back(data.names[tag]);
    legend.push_back(text ? data.names[tag] + " (texts not drawn)" : data.names[tag]);
    legend_width = std::max(legend_width, TextWidth(cr, legend.back()));
  }
  // Room for the gap, the colour's stroke and its name beside it.
  legend_width = std::min(legend_width + 56, kPlotWidth * 0.35);
  // Left margin for the value labels, 40 above for the title, the legend on the right, and 50
  // below for the tick labels and the caption.
  const Area area{label_width + 20, 40, kPlotWidth - legend_width, kPlotHeight - 50};
  // The time axis needs the area's width to choose how many labels fit, so it follows the layout.
  const TimeAxis time = MakeTimeAxis(data, area.width(), zone);

  // Grid and tick labels.
  cairo_set_line_width(cr, 1);
  for (double v = value.low; v <= value.high + value.step / 2; v += value.step) {
    // Rounding and adding 0.5 puts a one-pixel line on a pixel's centre, so it is drawn sharp
    // rather than blurred over two.
    const double y = std::round(value.Y(area, v)) + 0.5;
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, area.left, y);
    cairo_line_to(cr, area.right, y);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    // Dropping the baseline by about a third of the font size centres the label on its grid line.
    ShowText(cr, value.Label(v), area.left - 8, y + kFontSize * 0.35, 1);
  }
  for (std::int64_t t : TimeTicks(time, zone)) {
    const double x = std::round(time.X(area, t)) + 0.5;
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, x, area.top);
    cairo_line_to(cr, x, area.bottom);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_move_to(cr, x, area.bottom);
    cairo_line_to(cr, x, area.bottom + 5);
    cairo_stroke(cr);
    ShowText(cr, FormatTime(t, zone, time.pattern), x, area.bottom + 18, 0.5);
  }
  ShowText(cr, time.caption, (area.left + area.right) / 2, area.bottom + 38, 0.5);
  cairo_rectangle(cr, std::round(area.left) + 0.5, std::round(area.top) + 0.5,
                  std::round(area.width()), std::round(area.height()));
  cairo_stroke(cr);

  cairo_set_font_size(cr, kTitleSize);
  ShowText(cr, data.title, area.left, 24, 0);
  cairo_set_font_size(cr, kFontSize);

  // The clip reaches 2 beyond the frame, so a line running along the frame is not cut in half; the
  // restore drops the clip and the line width before the legend.
  cairo_save(cr);
  cairo_rectangle(cr, area.left - 2, area.top - 2, area.width() + 4, area.height() + 4);
  cairo_clip(cr);
  cairo_set_line_width(cr, 1.5);
  for (std::size_t tag = 0; tag < data.names.size(); ++tag) {
    SetColour(cr, kPalette[tag % std::size(kPalette)]);
    DrawSeries(cr, data, tag, area, time, value);
  }
  cairo_restore(cr);

  // The legend, beside the plot; names that would run off the bottom are counted instead.
  const double legend_left = area.right + 15;
  constexpr double kLine = 18;
  cairo_set_line_width(cr, 2);
  for (std::size_t tag = 0; tag < data.names.size(); ++tag) {
    const double y = area.top + 10 + kLine * static_cast<double>(tag);
    // The last name is drawn even below the limit, since a line "and 1 more" would take the same
    // room. The count includes the name not drawn on this line.
    if (y > area.bottom - kLine && tag + 1 < data.names.size()) {
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
      ShowText(cr, fmt::format("and {} more", data.names.size() - tag), legend_left, y + 4, 0);
      break;
    }
    SetColour(cr, kPalette[tag % std::size(kPalette)]);
    cairo_move_to(cr, legend_left, y);
    cairo_line_to(cr, legend_left + 20, y);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    ShowText(cr, legend[tag], legend_left + 26, y + 4, 0);
  }
  return with_text;
}

}  // namespace

PlotFormat PlotFormatOf(const std::string& path) {
  // A name with no dot gets an empty extension and so the usage error.
  const std::size_t dot = path.rfind('.');
  std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
  // The unsigned char keeps tolower defined for bytes above 127.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "png") return PlotFormat::kPng;
  if (extension == "svg") return PlotFormat::kSvg;
  throw UsageError(fmt::format(
      "--plot \"{}\": the file name must end in .png or .svg, which says the format", path));
}

std::vector<std::string> WritePlot(const std::string& path, PlotFormat format, const PlotData& data,
                                   Zone zone) {
  // The PNG surface draws in memory and is written at the end; the SVG surface is bound to the
  // file from the start.
  SurfacePtr surface(format == PlotFormat::kPng
                         ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPlotWidth, kPlotHeight)
                         : cairo_svg_surface_create(path.c_str(), kPlotWidth, kPlotHeight));
  CheckStatus(cairo_surface_status(surface.get()), path);
  // Pixels, not points, so that the file's size reads as the image's.
  if (format == PlotFormat::kSvg)
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
  std::vector<std::string> with_text;
  {
    // The context's errors are read from the context, not the surface, so its status is checked
    // before it is destroyed.
    ContextPtr cr(cairo_create(surface.get()));
    with_text = Draw(cr.get(), data, zone);
    CheckStatus(cairo_status(cr.get()), path);
  }
  if (format == PlotFormat::kPng) {
    CheckStatus(cairo_surface_write_to_png(surface.get(), path.c_str()), path);
  } else {
    // Finishing the SVG surface completes its output to the file; an error in that shows in the
    // surface's status afterwards.
    cairo_surface_finish(surface.get());
    CheckStatus(cairo_surface_status(surface.get()), path);
  }
  return with_text;
}

}  // namespace orsel_cli
